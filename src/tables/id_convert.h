#pragma once
// Conversion of numeric identifier fields of a table into ten-character texts with leading
// zeros, keeping the table's records (those that the run shows, in record order). The new
// table is built beside the old one, with its memo file, and takes its place only when
// complete: a failure leaves the table as it was.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/value.h"

namespace tav::tables {

// The identifier text of a number: rounded to a whole number and written with leading
// zeros in ten characters ("0000000123"), when it is above `threshold`; "" otherwise.
std::string idText(double n, double threshold);

// ID_PRZEPISZ: rebuilds the table `folder` + `tableName` + ".dbf" in the structure of the
// template of the same name in `templateDir`, copying values by position; a numeric value of a
// field named in `idFields` is written as its identifier text when above 0.0000001 and not
// at all otherwise. The new table is made beside the table; `tempDir` is not used. False,
// with the table as it was, when a table cannot be opened, the template (and its memo file)
// cannot be copied or the new table cannot be written or put in place.
bool ID_PRZEPISZ(std::string_view templateDir, std::string_view folder, std::string_view tempDir,
                std::string_view tableName, const std::vector<std::string>& idFields);

// ZMIEN_ID: gives every field of the table `folder` + `tableFile` named in `idFields` the type
// C(10) and writes into it the identifier text of its number when above 0.000001 (blank
// otherwise), or its value unchanged when that is not a number; other fields keep their
// values, and a shown deleted record its mark. True when the table does not exist (nothing is done) and when it was rebuilt;
// false, with the table as it was, when anything fails.
bool ZMIEN_ID(std::string_view folder, std::string_view tableFile, const std::vector<std::string>& idFields);

}  // namespace tav::tables

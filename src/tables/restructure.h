#pragma once
// Restructuring a table in place: adding fields through a saved copy (DODAJ_POLA),
// changing field widths (ZMIEN_DL_POLA), testing for fields (SA_POLA) and packing the
// selected table (PACKUJ). The new form of a table is built beside it and takes its place
// only when complete, so a failure leaves the table as it was.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/rewrite.h"

namespace tav::tables {

// DODAJ_POLA: saves the whole table `folder` + `tableFile` (deleted records with their marks)
// into "stary.dbf" of the same folder, which stays there, and gives the table the fields of
// `Tpola` that it lacks (names compared in upper case), after its own, filled from the
// saved copy by field name, deleted records with their marks. True when the table does not
// exist, already has every field, or got them; false when the table or the saved copy
// cannot be opened or written, or the new table cannot be written or put in place (the
// table is then as it was). Deleted records are hidden afterwards, except after the early
// return for a missing table.
bool DODAJ_POLA(std::string_view folder, std::string_view tableFile, const Structure& Tpola);

// ZMIEN_DL_POLA: gives the fields at the positions of `widths` ({position from 1, width})
// their new widths, keeping the records by position; deleted records are dropped, unless
// `keepDeleted`, when they are kept with their marks. True when the table does not exist or
// needs no change (nothing is written) and when it was rebuilt; false, with the table as it
// was, when it cannot be opened or its new form cannot be written or put in place. Deleted
// records are hidden afterwards, except after the early return for a missing table.
bool ZMIEN_DL_POLA(std::string_view folder, std::string_view tableFile,
                 const std::vector<std::pair<int, int>>& widths, bool keepDeleted = false);

// SA_POLA: true when the table has a field of every name of `fieldNames` (any case), and when
// the table does not exist; false at the first name it lacks, and when it cannot be opened.
bool SA_POLA(std::string_view folder, std::string_view tableFile, const std::vector<std::string>& fieldNames);

// PACKUJ: packs the selected table (opened exclusively by the caller): up to 6 attempts,
// with a pause of 20 hundredths after each of the first five failures. Nothing is reported.
void PACKUJ();

}  // namespace tav::tables

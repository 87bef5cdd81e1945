#pragma once
// Bulk record copying between tables: replacing a table's records by another's by position
// (APPENDFROM), bringing a firm's client table (PRZEPISZ_KLI) or any table (PRZEPISZ) into
// the structure of a newer table of the same name, importing a table file into the selected
// one (APPENDALL) and creating a table from a structure text (DBF_CREATE). A table that is
// rewritten is built beside itself and takes its place only when complete, with its memo
// file: a failure leaves it as it was.
#include <optional>
#include <string_view>

#include "platform/dbf/table.h"
#include "tables/rewrite.h"

namespace tav::tables {

// APPENDFROM: the table `targetDir` + `targetFile` keeps its records, all marked deleted, followed
// by the records of `sourceDir` + `sourceFile` that the run shows, their fields copied by
// position (the target needs at least the source's fields, in its order). False, with the
// target as it was, when either table cannot be opened or the copy fails.
bool APPENDFROM(std::string_view targetDir, std::string_view targetFile, std::string_view sourceDir,
                std::string_view sourceFile);

// PRZEPISZ_KLI: rewrites the firm's client table `targetDir` + "klient\klient.dbf" in the
// structure of `sourceDir` + "klient.dbf" (with its "klient.fpt"), keeping the firm's
// clients. The work copy in `targetDir` + "bak\" stays there. False, with the client table as
// it was, when anything fails (no "klient.fpt" in `sourceDir` included).
bool PRZEPISZ_KLI(std::string_view sourceDir, std::string_view targetDir);

// PRZEPISZ: brings the table `tableFile` of `targetDir` into the structure of the table of the
// same name in `sourceDir`: an empty table becomes a copy of the source table; otherwise the
// new table holds the source's records followed by its own (by field name, those the run
// shows). Memo files come with their tables. False, with the table as it was, when it cannot
// be opened or the new table cannot be made or put in place.
bool PRZEPISZ(std::string_view sourceDir, std::string_view targetDir, std::string_view tableFile);

// APPENDALL: appends the records of the table file `tableFile` (full path; opened shared and
// read-only) to the table of the selected work area, filling the fields of the same name.
// False when no work area is selected, the file is missing or cannot be opened (10
// attempts), or the import fails; a failed import is tried again (10 attempts in all) only
// while it has appended nothing, so no record is appended twice.
bool APPENDALL(std::string_view tableFile, const dbf::CopyScope& scope = {});

// The structure of a structure text: records "name|type|length|decimals", each ended by
// the character with code 4, blanks around every part ignored, text after the last code 4
// ignored. nullopt when a record has fewer than three "|".
std::optional<Structure> parseStructureText(std::string_view structureText);

// DBF_CREATE: creates the table `tableFile` (full path) from the structure text, replacing the
// table and memo file of that name. False, with nothing deleted, for a structure text that
// cannot be read; false when the table cannot be created.
bool DBF_CREATE(std::string_view tableFile, std::string_view structureText);

}  // namespace tav::tables

#pragma once
// The firm-folder check of a database folder (SPRAWDZ_KATALOGI).
#include <string_view>

#include "library/progress.h"

namespace tav::tables {

// The number of files directly in `folder` (ending in "\") whose names match "*.dbf".
int countTables(std::string_view folder);

// SPRAWDZ_KATALOGI: brings the firm lists `databaseDir` + "install.dbf" and `databaseDir` +
// "public\firmy.dbf" into line with the firm folders: every record of install.dbf, deleted
// ones included, gets its record number as its firm number `nr`; the folder
// "firma<nr>\" holding fewer than 100 tables is removed with its whole tree and the record
// marked deleted, otherwise a deleted record is recalled; record k of firmy.dbf (when it
// exists) gets the same number and mark. The progress frame is restarted with the number of
// records and "Sprawdzanie katalogów..." and advanced per record. False, with nothing
// changed, when either list cannot be opened exclusively, or when a list cannot be written.
// Deleted records are hidden afterwards.
bool SPRAWDZ_KATALOGI(std::string_view databaseDir, library::Progress& progress);

}  // namespace tav::tables

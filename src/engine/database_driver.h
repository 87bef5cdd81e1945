#pragma once
// The database upgrade driver (UPGRADE_NOWEJ_BAZY): locks a database through its
// str\nazwy.dbf, refreshes its shared dictionaries, runs the database-folder steps, upgrades
// every firm of install.dbf with a failing firm isolated and reported, replaces the version
// table with the kit's, rebuilds the shared indexes and releases the lock.
#include <string>

#include "engine/progress_window.h"
#include "platform/gui/xbp.h"

namespace tav::engine {

// The result: "00" (no firm failed), "01" (some firm failed, listed in .\error.log, or a
// shared table kept no index, named in the database report; the database stays unfinished)
// or an error text for the user (CP852, longer than two characters). The progress window, once
// created, is left to the caller. databaseVersion is the database's version read before the call.
std::string UPGRADE_NOWEJ_BAZY(gui::Xbp* dialog, const std::string& programDir,
                               const std::string& dataDir, const std::string& databaseVersion,
                               ProgressWindow& w);

// The dictionaries and the file refreshed from the kit's str\, in this order (the two CDX
// files of the exchange-rate tables are deleted between them).
inline constexpr const char* kDictionaries[] = {
    "wersja.dbf", "wersje.dbf",  "euro.dbf",    "ebc_euro.dbf", "speed.dbf",   "pity.dbf",
    "pl_min.dbf", "min_zus.dbf", "pl_ulga.dbf", "st_ref.dbf",   "fix_cfg.xml", "p_wolne.dbf"};

// The file that keeps the version a database upgrade started from while the version table
// already carries the kit's, so that a run stopped before its end steps runs them again.
inline constexpr const char* kStartVersionFile = "ins_start.txt";

// The file that keeps the program version the database recorded before an upgrade replaced its
// version table: the template steps that version calls for are owed until the upgrade's
// program part (the program files with those steps, the kit archive, the measured time) is
// done, so that a run stopped before its end runs them again (a first installation renews the
// whole program folder and owes none).
inline constexpr const char* kStartProgramFile = "ins_tav.txt";

// The program version that `dataDir`'s template steps are still owed from: the lower of the
// recorded `programVersion` and the one kStartProgramFile keeps, when there is one.
std::string owedProgramVersion(const std::string& dataDir, const std::string& programVersion);

}  // namespace tav::engine

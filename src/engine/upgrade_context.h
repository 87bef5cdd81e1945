#pragma once
// What one database upgrade hands to the routines it runs: the folders, the versions, the
// upgrade variables and the firm's report lines. The upgrade driver creates an
// UpgradeContext, the per-firm driver a FirmContext for each firm; every release step takes
// its context as its one argument instead of reading globals. A step fails by raising
// tav::RuntimeError; only the per-firm call is guarded.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/version.h"

namespace tav::library {
class Progress;
}

namespace tav::engine {

struct UpgradeContext {
  std::string programDir;          // the program folder being upgraded, ending in "\"
  std::string dataDir;          // the database folder, ending in "\"
  std::string kitDir = ".\\";    // the installer's folder (the installation kit)
  Version databaseVersion;              // the database version read before the upgrade
  Version target;                // the version the kit brings (wersja_b)
  std::string kraje_ue = ",";    // the EU country codes: ",AT,BE,...,"
  std::vector<std::string> tlist;  // firm folders a step changed significantly
  std::string workDir;  // the steps' work folder, ending in "\" (empty: temp\ of the program)
  library::Progress* progress = nullptr;  // the progress frame; none in tests that need none
  // A firm's changes reach the disk while the process goes on with the next firm (a worker
  // process, which reports the firm once they have: see journalCloseLater).
  bool commitLater = false;
  // Told after each firm step that ran: the steps done so far and the steps of the firm's row.
  std::function<void(int done, int steps)> stepEnded;
};

struct FirmContext {
  UpgradeContext& upgrade;
  std::string firmDir;          // the firm folder, ending in "\"
  Version firmVersion;                  // the firm's version read before its first step
  std::vector<std::string> terr; // lines of the firm report (CP852)

  const std::string& programDir() const { return upgrade.programDir; }
  const std::string& dataDir() const { return upgrade.dataDir; }
  std::string workDir() const {
    return upgrade.workDir.empty() ? upgrade.programDir + "temp\\" : upgrade.workDir;
  }
};

// A firm conversion step I_26_01_NNN: returns true on every path; raises on failure. It
// repeats the version guard itself and stamps the firm as its last action.
using FirmStepFn = bool (*)(FirmContext&);

struct FirmStep {
  Version version;                          // the step's own version, 026.01.NNN
  std::string_view name;                    // "I_26_01_007"
  std::span<const std::string_view> tables; // the firm tables (file names without extension)
                                            // whose files the step changes, and the folders
                                            // ("ksef\r\") whose files it removes
  FirmStepFn run;
};

// A database-folder step (STR_26_01_NNN, PUB_26_01_001): run when the database version is
// below the step's own. Raises on failure (nothing guards it).
using DatabaseStepFn = void (*)(UpgradeContext&);

struct DatabaseStep {
  Version version;
  std::string_view name;
  DatabaseStepFn run;
};

}  // namespace tav::engine

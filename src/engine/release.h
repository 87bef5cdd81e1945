#pragma once
// The release that the engine runs: the step tables and the routines of the release steps,
// handed in by src/app (the release libraries sit above the engine).
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/progress_window.h"
#include "engine/upgrade_context.h"
#include "library/fileops.h"
#include "tables/index_catalogue.h"

namespace tav::engine {

// What the shared index rebuild did: the shared tables whose index could not be built
// (folder-relative names such as "public\limity"); empty when every index was built.
struct SharedIndexResult {
  std::vector<std::string> failed;
  bool ok() const { return failed.empty(); }
};

// The KSeF tables of a firm: the index catalogue does not hold them, so a full re-index
// rebuilds them with the release's tag lists.
inline constexpr std::string_view kKsefTables[] = {"ksef_bs",  "ksef_bz",  "ksef_bsa",
                                                   "ksef_bza", "ksef_bzb", "ksef_nip"};

// A shared table of the database folder that a firm step reads through an index, with the
// tags it reads: the database upgrade driver sees that it has them before any firm step runs.
struct SharedIndex {
  std::string_view table;  // below the database folder, without extension ("str\\euro")
  std::vector<tables::IndexTag> tags;
};

struct Release {
  std::span<const FirmStep> firmSteps;          // I_26_01_*, ascending
  std::span<const DatabaseStep> databaseSteps;  // STR_26_01_*, ascending
  std::span<const DatabaseStep> publicSteps;    // PUB_26_01_*, ascending
  // What the firm steps read of the shared tables through an index.
  std::span<const SharedIndex> firmSharedIndexes;
  // NTX_PUB: rebuilds the shared indexes; the PIT repair follows unless indexesOnly.
  SharedIndexResult (*ntxPub)(UpgradeContext& ctx, bool indexesOnly) = nullptr;
  // WIN2WIN: installs the kit's program files into programDir; false when the folder did not
  // get every program file (the caller reports the failure). A folder of the program that it
  // could not make, a program file of the kit that it could not copy, or else the templates
  // that it could not copy, are noted in `notCopied`.
  bool (*win2win)(gui::Dialog* dialog, const std::string& programDir, const std::string& dataDir,
                  ProgressWindow& w, const std::string& programVersion,
                  library::CopyFailures* notCopied) = nullptr;
  // The tables the firm steps build in their work folder (UpgradeContext::workDir), each with
  // its .dbf, .fpt and .cdx: the work files removeFirmWorkFiles removes (firm_workers.h).
  std::span<const std::string_view> firmWorkTables;
  // The tag list of a KSeF table (kKsefTables); nullptr for another table.
  const std::vector<tables::IndexTag>* (*ksefTags)(std::string_view table) = nullptr;
  // The progress frame that an upgrade's context hands to the steps (UpgradeContext::progress);
  // none: the shared steps show no progress.
  library::Progress* progress = nullptr;
};

// The release of this run; src/app installs it before MAIN runs. Empty until then.
void installRelease(const Release& release);
const Release& release();

}  // namespace tav::engine

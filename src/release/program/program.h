#pragma once
// Release 26.01 for the program folder and the shared part of a database: the database-folder
// steps (STR_26_01_*, PUB_26_01_001), the shared index rebuild with the repair of the shared
// PIT payment tables (NTX_PUB), the program-file installer (WIN2WIN) with its template steps
// (L26_01_*), the font removal and the update stamp. src/app hands the step tables and the two
// routines to the engine through engine::Release.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/release.h"
#include "engine/upgrade_context.h"
#include "engine/version.h"
#include "tables/index_catalogue.h"

namespace tav::release::program {

// ---------------------------------------------------------------- database-folder steps
std::span<const engine::DatabaseStep> databaseSteps();  // STR_26_01_*, ascending
std::span<const engine::DatabaseStep> publicSteps();    // PUB_26_01_*, ascending

// ---------------------------------------------------------------- shared index rebuild
// One entry of the shared index catalogue.
struct SharedIndexEntry {
  std::string_view folder;  // "str\" or "public\"
  std::string_view table;   // file name without extension
  std::vector<tables::IndexTag> tags;
  bool onlyWhenPresent = false;  // built only when the table file exists
  int advances = 0;              // progress advances after the entry
};
// The 43 entries in rebuild order.
const std::vector<SharedIndexEntry>& sharedIndexCatalogue();

// NTX_PUB: deletes the .cdx files of public\, str\ and pit\ and builds the catalogue's
// indexes. Indexes that were built stay; the entries that could not be built are returned.
// Unless `indexesOnly`, the PIT repair follows when the four PIT tables got their indexes.
engine::SharedIndexResult NTX_PUB(engine::UpgradeContext& ctx, bool indexesOnly);

// The repair of public\fpit, wpit, pit_zap and wf (runs inside NTX_PUB); false when one of
// the tables could not be opened exclusively with its tags (the passes before stay done).
bool repairPitPayments(const std::string& dataDir, library::Progress* progress);

// ---------------------------------------------------------------- program folder
// WIN2WIN: installs the kit's (the current folder's) program files into `programDir`, records
// the new version in the program folder and the database and runs the template steps. False,
// with the program folder's previous program files and every version record unchanged, when
// a program file could not be put in place; what could not be put back at once, the next
// start puts back (library::finishExchanges). An exception leaves the previous program files
// too. A folder of the program that cannot be made, or a program file of the kit that cannot be
// copied beside the program folder, is noted in `notCopied` (false, before any change). A
// template that a template step could not copy is noted there too (true all the same: the
// program files are in place); the steps from the version recorded before stay owed.
bool WIN2WIN(gui::Dialog* dialog, const std::string& programDir, const std::string& dataDir,
             engine::ProgressWindow& w, const std::string& programVersion,
             library::CopyFailures* notCopied = nullptr);

// USUN_FONTY: unregisters and deletes the fonts of `folder` with every other file of it; a
// folder without fonts is left alone.
void USUN_FONTY(const std::string& folder);
// The fonts of `folder` out of the font table, as USUN_FONTY takes them out before it deletes
// them; true when the folder holds any. The fonts that the table held are added to `held`.
bool releaseFonts(const std::string& folder, std::vector<std::string>* held = nullptr);
void USUN_STARE_FONTY();

// DATA_AKTUALIZACJI: stamps public\pub_dat.dbf with "Zainstalowano: " + `versionText`.
void DATA_AKTUALIZACJI(const std::string& dataDir, std::string_view versionText);

// ---------------------------------------------------------------- template steps
// Which half of a template step runs: the program folder's (templates copied into its txt\,
// obsolete program files erased) and the database's (its own template copies, the template
// list and the text logs). Each half runs once: the program half for every program folder
// below the step, the database half for a database whose recorded program version is below it.
struct TemplateParts {
  bool program = true;
  bool database = true;
};

enum class Cleanup { None, TemplateList, Logs, Obsolete };

struct TemplateStep {
  engine::Version version;              // 26.01.NNN
  std::string_view name;                // "L26_01_005"
  std::span<const std::string_view> templates;  // renewed from the kit's txt\, in order
  Cleanup cleanup = Cleanup::None;
};
std::span<const TemplateStep> templateSteps();

// Runs one step with the kit in the current folder. A template that could not be copied into
// the program folder is noted in `failures`; the step goes on with the rest.
void runTemplateStep(const TemplateStep& step, const std::string& programDir,
                     const std::string& dataDir, TemplateParts parts = {},
                     library::CopyFailures* failures = nullptr);
// Runs every step above the versions: the program half when `programFolder` is below the
// step, the database half when `database` is. The templates not copied are noted in `failures`.
void runTemplateSteps(const std::string& programDir, const std::string& dataDir,
                      engine::Version programFolder, engine::Version database,
                      library::CopyFailures* failures = nullptr);

// L26_01_001's name lists.
std::span<const std::string_view> forcedTemplates();      // 10 names copied into txt\ by force
std::span<const std::string_view> obsoleteProgramFiles();  // 148 paths below the program folder

}  // namespace tav::release::program

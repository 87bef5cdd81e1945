#include "library/texts.h"
#include "engine/firm_driver.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "engine/module_values.h"
#include "engine/release.h"
#include "engine/reports.h"
#include "engine/journal.h"
#include "library/fileops.h"
#include "platform/core/error.h"
#include "platform/dbf/table_swap_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "tables/index_rebuild.h"
#include "tables/table_access.h"

namespace tav::engine {

namespace {

const Version kLiftBelow{23, 1, 1};
const Version kReindexBelow{14, 1, 15};

using library::trim;

// Opens the firm's wersja.dbf exclusively as "wer"; raises when it cannot.
dbf::Table& openVersion(const std::string& firmDir) {
  if (!tables::OTWORZ(firmDir, "wersja.dbf", "wer")) {
    RuntimeError e("Cannot open the firm's version table", "USE", firmDir + "wersja.dbf", 21, 32,
                   "DBFCDX");
    e.args = std::vector<ErrorArg>{{'C', firmDir + "wersja.dbf"}};
    throw e;
  }
  return dbf::workspace().table();
}

// Empties bak\k\ and then bak\ (files only) unless bak\w51.txt exists.
void cleanBak(const std::string& firmDir) {
  if (win::exists(firmDir + "bak\\w51.txt")) return;
  library::DEL_KAT(firmDir + "bak\\k\\");
  library::DEL_KAT(firmDir + "bak\\");
}

// Runs one step under a journal of its own, dropped once the step is done; a failed step's
// tables go back to what they were.
void runAlone(FirmContext& fc, const FirmStep& step) {
  const std::string before = firmStamp(fc.firmDir);
  const bool journal = Version::parseOrLowest(before) < step.version;
  if (journal) journalBegin(fc.firmDir, step, before);
  try {
    step.run(fc);
  } catch (...) {
    if (journal) {
      tables::CLOSEALL();
      try {
        journalRecover(fc.firmDir, before);
      } catch (const RuntimeError&) {
        // Left for the next start.
      }
    }
    throw;
  }
  if (journal) journalEnd(fc.firmDir);
}

// Puts back what a stopped run left in the firm folder: a swap of the stamp table cut short
// (finished or undone, as its open would), the journal of unfinished steps (with the work
// files of the swaps of the tables it holds), then any other swap cut short.
void putBackStopped(const std::string& firmDir) {
  const std::string stampTable = firmDir + std::string(kStampTable) + ".dbf";
  if (!dbf::swap::recover(dbf::swap::filesOf(stampTable)))
    throw RuntimeError("Cannot put back the firm's version table", "RECOVER", stampTable, 21, 0, "TAV");
  // Without a manifest there is nothing to put back (a journal without one is only dropped).
  const std::optional<std::string> before = journalStampBefore(firmDir);
  journalRecover(firmDir, before && win::exists(stampTable) ? firmStamp(firmDir) : before.value_or(""));
  dbf::swap::recoverFolder(firmDir);
}

}  // namespace

std::string firmStamp(const std::string& firmDir) {
  dbf::Table& t = openVersion(firmDir);
  std::string baza = trim(t.get("baza").text());
  tables::ZAMKNIJ("wer");
  return baza;
}

void fullReindex(const std::string& firmDir) {
  markReindex(firmDir);
  for (const char* mask : {"*.cdx", "*.ntx", "rob*.*", "a*.*"}) library::DEL_KAT(firmDir, mask);
  tables::INDEKSUJ(firmDir);
  // The KSeF tables lie outside the catalogue: their tags come from the release.
  if (const auto ksef = release().ksefTags) {
    for (std::string_view table : kKsefTables) {
      const std::string path = firmDir + std::string(table);
      const auto* tags = ksef(table);
      if (tags && win::exists(path + ".dbf") && tables::INDEXON(path, *tags) != 0)
        throw RuntimeError("Cannot rebuild the index of " + std::string(table), "INDEXON",
                           path + ".cdx", 20, 0, "DBFCDX");
    }
  }
  clearReindex(firmDir);
  if (moduleValues().nWskaznik < 5) moduleValues().nWskaznik = 5;
}

void MAKE_WINFIR(UpgradeContext& ctx, const std::string& firmDir) {
  MAKE_WINFIR(ctx, firmDir, release().firmSteps);
}

void MAKE_WINFIR(UpgradeContext& ctx, const std::string& firmDir,
                 std::span<const FirmStep> steps) {
  FirmContext fc{ctx, firmDir, Version(), {}};
  // What a run stopped in the middle of a step left is put back before the folder is judged
  // a firm: a stop inside a swap of one of the tables looked for leaves it under a work name.
  putBackStopped(firmDir);
  for (const char* marker : {"wersja.dbf", "firma.dbf", "ks_dok.dbf"})
    if (!win::exists(firmDir + marker)) return;

  // A copy a stopped run left under a temporary name goes (the steps copy into the firm
  // folder and into bak\).
  library::removeTemporaryCopies(firmDir);
  if (win::isFolder(firmDir + "bak")) library::removeTemporaryCopies(firmDir + "bak\\");

  {
    dbf::Table& wer = openVersion(firmDir);
    fc.firmVersion = Version::parseOrLowest(wer.get("baza").text());
    if (ctx.databaseVersion >= kLiftBelow && fc.firmVersion < kLiftBelow) {
      fc.firmVersion = ctx.databaseVersion;
      wer.put("baza", dbf::Value(ctx.databaseVersion.database()));
      wer.commit();
    }
    tables::ZAMKNIJ("wer");
  }
  // A full re-index stopped in the middle is finished before anything else.
  if (reindexPending(firmDir)) fullReindex(firmDir);
  if (fc.firmVersion >= ctx.target) return;

  library::DEL_FILE(firmDir + "ins_raport.txt");
  library::MKDIR(firmDir + "bak");
  library::MKDIR(firmDir + "bak\\k");
  cleanBak(firmDir);

  // The steps run under one journal: a table that several of them change is saved once,
  // and a stop anywhere puts the firm back where this call found it. The first step saves
  // the tables of all the steps to come, so that the journal is written once: a table a
  // later step changes is as it was when the row began until that step comes.
  // With each table of the row, the last step that changes it: once that step is done, the
  // table's files start going to the disk while the rest of the row runs.
  std::vector<std::string_view> rowTables;
  std::vector<const FirmStep*> lastChange;
  for (const FirmStep& step : steps)
    if (fc.firmVersion < step.version)
      for (std::string_view t : step.tables) {
        const auto at = std::find(rowTables.begin(), rowTables.end(), t);
        if (at == rowTables.end()) {
          rowTables.push_back(t);
          lastChange.push_back(&step);
        } else {
          lastChange[static_cast<std::size_t>(at - rowTables.begin())] = &step;
        }
      }
  const int rowSteps = static_cast<int>(
      std::count_if(steps.begin(), steps.end(), [&](const FirmStep& s) { return fc.firmVersion < s.version; }));
  bool rowBegun = false;
  const std::vector<std::string> terrBefore = fc.terr;
  const std::size_t tlistBefore = ctx.tlist.size();
  std::vector<const FirmStep*> done;  // the steps run so far under the journal
  for (const FirmStep& step : steps) {
    if (!(fc.firmVersion < step.version)) continue;
    const std::string before = firmStamp(firmDir);
    // A step whose version the stamp has reached finds it and does nothing: no journal.
    const bool journal = Version::parseOrLowest(before) < step.version;
    try {
      if (journal && !rowBegun) {
        const FirmStep row{step.version, step.name, rowTables, step.run};
        journalBegin(firmDir, row, before, true);
        rowBegun = true;
      } else if (journal) {
        journalBegin(firmDir, step, before, true);
      }
      step.run(fc);
    } catch (...) {
      // The firm goes back to where this call found it, and the steps that finished are run
      // again one by one, each under a journal of its own: the stamp stays at the last step
      // done and the failed step leaves nothing behind.
      const std::exception_ptr failure = std::current_exception();
      tables::CLOSEALL();
      bool back = false;
      try {
        back = !journalRecover(firmDir, before).empty() || done.empty();
      } catch (const RuntimeError&) {
        // Left for the next start.
      }
      if (back && !done.empty()) {
        fc.terr = terrBefore;
        ctx.tlist.resize(tlistBefore);
        for (const FirmStep* again : done) runAlone(fc, *again);
        journalClose(firmDir);
      }
      std::rethrow_exception(failure);
    }
    done.push_back(&step);
    if (ctx.stepEnded) ctx.stepEnded(static_cast<int>(done.size()), rowSteps);
    for (std::size_t t = 0; t < rowTables.size(); ++t)
      if (lastChange[t] == &step && rowTables[t].back() != '\\')
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) win::startWriteback(firmDir + std::string(rowTables[t]) + ext);
  }
  // The firm's report is one of its changes: a stop before the commit puts the firm back
  // without it, after the commit the firm has it.
  if (!fc.terr.empty()) writeFirmReport(firmDir, fc.terr);
  if (ctx.commitLater) journalCloseLater(firmDir);
  else journalClose(firmDir, true);

  cleanBak(firmDir);
  if (fc.firmVersion < kReindexBelow) {
    journalCommitted(firmDir);
    fullReindex(firmDir);
  }
}

}  // namespace tav::engine

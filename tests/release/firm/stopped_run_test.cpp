// A firm whose upgrade ends abruptly at a change of its folder (the process killed there, as a
// power cut or a killed installer leaves it) and is run again ends as one run that nothing
// stopped: its stamp, tables, their tags, its files and its report. The stops fall on every
// change of a swap of the tables the driver looks for before it takes a folder for a firm
// (firma.dbf in step 006, ks_dok.dbf in step 030, and the stamp table wersja.dbf swapped by a
// step of the test) and around the commit of the firm's journal, the commit made here and on
// the journal's worker thread (as in a worker process). The killed run is a fork of this
// process; the run again is made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/firm_driver.h"
#include "engine/journal.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "readers.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "support/child_process.h"
#include "support/kill_name.h"
#include "support/recording_time.h"
#include "tables/table_swap.h"
#include "tables/table_access.h"

using namespace tav;
using namespace tav::release::firm;
using namespace tav::test::firm;

namespace {

constexpr long kRecords = 120;

// The firm before its upgrade; its first OSS document in a currency without rates, which
// the firm's report names.
void prepare(World& w, bool commitLater) {
  w.upgrade.databaseVersion = engine::Version::parseOrLowest("025.12.010");
  w.upgrade.target = stepVersion(40);
  w.upgrade.commitLater = commitLater;
  edit(w.firmDir() + "v_oss.dbf", [](dbf::Table& t) {
    t.goTop();
    t.put("wal_kwb", dbf::Value("XYZ"));
  });
}

// The driver on firm 1 to its end, its journal committed and freed.
void upgrade(World& w, std::span<const engine::FirmStep> steps) {
  engine::MAKE_WINFIR(w.upgrade, w.firmDir(), steps);
  engine::journalCommitted(w.firmDir());
  engine::journalDrain();
  tables::CLOSEALL();
}

// The firm as a run leaves it: its stamp, tables (deleted records included) with their tags,
// the names of its files and its report after its date line (bak\ left aside: the driver
// empties it after the last step).
std::string firmState(World& w) {
  std::string s = "stamp ";
  try {
    s += engine::firmStamp(w.firmDir()) + "\n";
  } catch (const RuntimeError& e) {
    s += std::string("none: ") + e.what() + "\n";
  }
  for (const std::string& t : fixtures::oracle::tablesUnder(w.firmDir())) {
    if (ascii::lower(t).find("\\bak\\") != std::string::npos) continue;
    s += t + "\n";
    // The dump's lines, but the one naming the table's host file.
    std::istringstream dump(fixtures::oracle::tableLayerDump(t));
    for (std::string line; std::getline(dump, line);)
      if (line.rfind("# ", 0) != 0) s += line + "\n";
    for (const auto& tag : tagList(t)) s += tag + "\n";
  }
  for (const auto& [rel, bytes] : snapshot(w.hostFirm())) {
    if (rel.rfind("bak/", 0) == 0) continue;
    s += rel + "\n";
    if (rel == "ins_raport.txt") s += bytes.substr(std::min(bytes.size(), bytes.find('\n') + 1));
  }
  return s;
}

// A stop: the process dies just before the `nth` change of the file `rel` of the firm folder.
struct Stop {
  std::string rel;
  long nth = 0;
  std::string label;
};

// The changes of the firm folder in one uninterrupted run, in order (paths relative to it,
// "\" separated).
std::vector<std::string> changesOfARun(bool commitLater, std::span<const engine::FirmStep> steps) {
  World w(kRecords, 1);
  prepare(w, commitLater);
  std::vector<std::string> out;
  {
    win::testhooks::ChangeCounter counter(w.firmDir(), 0, true);
    upgrade(w, steps);
    const std::string root = std::filesystem::path(w.hostFirm()).string() + "/";
    for (std::string host : counter.paths()) {
      EXPECT_EQ(host.rfind(root, 0), 0u) << host;
      std::string rel = host.substr(std::min(host.size(), root.size()));
      std::replace(rel.begin(), rel.end(), '/', '\\');
      out.push_back(rel);
    }
  }
  return out;
}

std::string nameOf(const std::string& rel) { return ascii::lower(rel.substr(rel.find_last_of('\\') + 1)); }

// The stop at change `n` (from 0) of a run's changes, named by its file and the file's count.
Stop stopAt(const std::vector<std::string>& changes, std::size_t n, const std::string& what) {
  const std::string rel = test::killName(changes[n]);
  long nth = 0;
  for (std::size_t k = 0; k <= n; ++k) nth += test::killName(changes[k]) == rel;
  return Stop{rel, nth, what + ": " + rel + " #" + std::to_string(nth)};
}

// Every change of a swap of `table` (its lock taken, the old files to their backup names, the
// fresh ones in, the backups deleted, the lock dropped), each swap of it in the run.
std::vector<Stop> swapStops(const std::vector<std::string>& changes, const std::string& table) {
  std::vector<Stop> out;
  const std::string lock = "~s_" + table + ".lck";
  bool inSwap = false;
  for (std::size_t n = 0; n < changes.size(); ++n) {
    const std::string name = nameOf(changes[n]);
    if (name == lock) {
      inSwap = !inSwap;
      if (inSwap) continue;  // taking the lock changes nothing of the table
    }
    if (inSwap || name == lock) out.push_back(stopAt(changes, n, "swap of " + table));
  }
  return out;
}

// The commit of the journal: the last change of its manifest (its deletion); none: the
// number of changes.
std::size_t commitAt(const std::vector<std::string>& changes) {
  std::size_t commit = changes.size();
  for (std::size_t n = 0; n < changes.size(); ++n)
    if (nameOf(changes[n]) == "krok.txt") commit = n;
  return commit;
}

// The changes around the commit of the journal: the last changes before it (the firm's report
// among them) and the first ones after it.
std::vector<Stop> commitStops(const std::vector<std::string>& changes) {
  const std::size_t commit = commitAt(changes);
  std::vector<Stop> out;
  if (commit == changes.size()) return out;
  for (std::size_t n = commit > 4 ? commit - 4 : 0; n <= commit + 2 && n < changes.size(); ++n)
    out.push_back(stopAt(changes, n, "commit"));
  return out;
}

// Runs the driver on `w` in a child process that dies at `stop`; how the child ended (137:
// killed).
int runKilled(World& w, const Stop& stop, std::span<const engine::FirmStep> steps) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      win::testhooks::ChangeCounter die(w.firmDir() + stop.rel, stop.nth);
      upgrade(w, steps);
    } catch (...) {
      code = 2;
    }
    ::_exit(code);  // the drive belongs to the parent
  }
  return test::waitChild(pid);
}

// The firm of one run of `steps` that nothing stopped.
std::string referenceState(bool commitLater, std::span<const engine::FirmStep> steps) {
  World w(kRecords, 1);
  prepare(w, commitLater);
  upgrade(w, steps);
  return firmState(w);
}

// A fresh firm killed at `stop`, then run again to its end: the firm of the uninterrupted run.
// `stopped`, when given, looks at the firm as the stop left it.
void stopAndRerun(const Stop& stop, const std::string& reference, bool commitLater,
                  std::span<const engine::FirmStep> steps, const std::function<void(World&)>& stopped = {}) {
  SCOPED_TRACE(stop.label);
  World w(kRecords, 1);
  prepare(w, commitLater);
  ASSERT_EQ(runKilled(w, stop, steps), 137);
  if (stopped) stopped(w);
  upgrade(w, steps);
  EXPECT_EQ(firmState(w), reference);
  EXPECT_FALSE(w.drive.has("baza/firma1/dziennik"));
}

class StoppedRun : public ::testing::TestWithParam<bool> {
 protected:
  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
};

TEST_P(StoppedRun, AtEveryMoveOfASwapOfTheTablesThatMakeAFirm) {
  const std::vector<std::string> changes = changesOfARun(GetParam(), firmSteps());
  const std::string reference = referenceState(GetParam(), firmSteps());
  ASSERT_NE(reference.find("\nks_dok.dbf\n"), std::string::npos);
  for (const std::string table : {"firma", "ks_dok"}) {
    const std::vector<Stop> stops = swapStops(changes, table);
    // The old .fpt (or its marker) and .dbf aside, the fresh .dbf in, the backups gone, the
    // lock dropped.
    EXPECT_GE(stops.size(), 6u) << table;
    for (const Stop& s : stops) stopAndRerun(s, reference, GetParam(), firmSteps());
  }
}

TEST_P(StoppedRun, AroundTheCommitOfTheFirmsJournal) {
  const std::vector<std::string> changes = changesOfARun(GetParam(), firmSteps());
  const std::string reference = referenceState(GetParam(), firmSteps());
  // The firm has a report to lose: OSS documents without a rate.
  ASSERT_NE(reference.find("\nins_raport.txt\n"), std::string::npos);
  const std::vector<Stop> stops = commitStops(changes);
  ASSERT_GE(stops.size(), 5u);
  // The report is written before the commit, so a stop after the commit finds it.
  EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [](const Stop& s) { return s.rel == "ins_raport.txt"; }));
  // It is written under the journal, whichever thread commits: a stop at the commit finds the
  // journal holding it (absent before the steps). Written after the hand-over of the journal,
  // it would race with the commit on the journal's thread and could come after it.
  const Stop commit = stopAt(changes, commitAt(changes), "commit");
  const std::function<void(World&)> holdsTheReport = [](World& w) {
    ASSERT_TRUE(w.drive.has("baza/firma1/dziennik/krok.txt"));
    const std::string manifest = w.drive.read("baza/firma1/dziennik/krok.txt");
    EXPECT_NE(manifest.find("\nins_raport.txt|0"), std::string::npos) << manifest;
  };
  EXPECT_TRUE(std::any_of(stops.begin(), stops.end(), [&](const Stop& s) { return s.label == commit.label; }));
  for (const Stop& s : stops)
    stopAndRerun(s, reference, GetParam(), firmSteps(),
                 s.label == commit.label ? holdsTheReport : std::function<void(World&)>());
}

// The stamp table itself replaced as a whole: a stop inside its swap leaves the firm without
// wersja.dbf, whose stamp decides whether the journal goes back (it always does: the journal
// holds the table).
bool swapStampTable(engine::FirmContext& c) {
  if (isDone(c, stepVersion(1))) return true;
  const tables::TablePath t = firmTable(c, "wersja");
  win::copy(t.dbf(), tables::freshTable(t).dbf());
  if (!tables::commitFresh(t)) fail("Rename error", "RENAME", t.dbf());
  stamp(c, stepVersion(1));
  return true;
}
constexpr std::string_view kStampTable[] = {"wersja"};
const engine::FirmStep kSwapOfTheStampTable[] = {{stepVersion(1), "I_26_01_001", kStampTable, swapStampTable}};

TEST_P(StoppedRun, AtEveryMoveOfASwapOfTheStampTable) {
  const std::vector<std::string> changes = changesOfARun(GetParam(), kSwapOfTheStampTable);
  const std::string reference = referenceState(GetParam(), kSwapOfTheStampTable);
  ASSERT_NE(reference.find("stamp 026.01.001\n"), std::string::npos);
  const std::vector<Stop> stops = swapStops(changes, "wersja");
  EXPECT_GE(stops.size(), 5u);
  for (const Stop& s : stops) stopAndRerun(s, reference, GetParam(), kSwapOfTheStampTable);
}

INSTANTIATE_TEST_SUITE_P(Commit, StoppedRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnTheWorkerThread" : "Here"; });

}  // namespace

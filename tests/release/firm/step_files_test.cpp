// The per-firm driver saves, before each step, the tables the step lists in one batch, and
// any other file of the firm folder before its first change; on a failure or a stop it puts
// them back and runs the finished steps again. The lists are the fast path: every file a step
// changes, creates or deletes belongs to a table it lists, or is a work file that a rerun
// makes afresh; nothing outside the firm folder changes that a rerun would trip over; and
// whatever a step touches, putting its journal back restores the firm folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/firm_driver.h"
#include "engine/journal.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "readers.h"
#include "tables/table_access.h"
#include "tables/table_swap.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "support/recording_time.h"

using namespace tav;
using namespace tav::release::firm;
using namespace tav::test::firm;

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// Whether a file of the firm folder (relative, '/' separated) is one of the three files of a
// table the step lists.
bool ofStepTables(const std::string& rel, const engine::FirmStep& s) {
  const std::string name = ascii::lower(rel);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1);
  std::string base = name.substr(0, dot);
  std::replace(base.begin(), base.end(), '/', '\\');
  if (ext != "dbf" && ext != "fpt" && ext != "cdx") return false;
  return std::find(s.tables.begin(), s.tables.end(), base) != s.tables.end();
}

// Work files of the firm folder: each is made afresh by the step that uses it, so neither a
// rollback nor a rerun depends on what an earlier run left of it.
//  - bak/...: the steps' backups of the tables they rebuild; the driver empties bak\ before
//    the firm's first step and after its last.
//  - the files of the KSeF work folders (ksef/, ksef/r/, ksef/r/log/, ksef/r/xml/, ksef/w/,
//    ksef/w/log/, ksef/w/xml/; not their sub-folders such as ksef/w/xml/arch/): I_26_01_030
//    deletes them and nothing creates them, so a rerun deletes the same nothing again and ends
//    as the first run did. Only their deletion is allowed.
bool isFirmWorkFile(const std::string& rel, bool deleted) {
  const std::string name = ascii::lower(rel);
  if (startsWith(name, "bak/")) return true;
  const auto slash = name.rfind('/');
  if (slash == std::string::npos || name.back() == '/') return false;
  const std::string folder = name.substr(0, slash + 1);
  for (const char* k : {"ksef/", "ksef/r/", "ksef/r/log/", "ksef/r/xml/", "ksef/w/", "ksef/w/log/",
                        "ksef/w/xml/"})
    if (folder == k) return deleted;
  return false;
}

// Work files of the program folder: temp\, where I_26_01_003 builds its JPK tables afresh
// and deletes them once they are in place.
bool isProgramWorkFile(const std::string& rel) { return startsWith(ascii::lower(rel), "prog/temp/"); }

struct FirmCase {
  int firm;
  const char* version;        // the firm's stamp as the fixture has it
  bool resumeBuffer = false;  // a failed run left the balance buffer in as.dbf
};

class StepFiles : public ::testing::TestWithParam<FirmCase> {
 protected:
  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
  World w{200, 4};
};

// Every step of the release, one after another on a fixture firm: what changed in the whole
// drive across each step.
TEST_P(StepFiles, EveryChangedFileBelongsToATableTheStepLists) {
  const FirmCase fc = GetParam();
  const std::string firmRel = "baza/firma" + std::to_string(fc.firm) + "/";
  engine::FirmContext ctx = w.context(fc.firm, fc.version);
  int ran = 0;
  for (const engine::FirmStep& step : firmSteps()) {
    SCOPED_TRACE(step.name);
    const Files before = snapshot(w.drive.hostRoot());
    ASSERT_TRUE(step.run(ctx));
    const Files after = snapshot(w.drive.hostRoot());
    const auto changed = differences(before, after);
    if (!changed.empty()) ++ran;
    for (const std::string& path : changed) {
      if (startsWith(path, firmRel)) {
        const std::string rel = path.substr(firmRel.size());
        EXPECT_TRUE(ofStepTables(rel, step) || isFirmWorkFile(rel, !after.count(path)))
            << rel << " changed, but " << step.name << " does not list its table";
      } else {
        EXPECT_TRUE(isProgramWorkFile(path)) << path << " changed outside the firm folder";
      }
    }
  }
  // The firm went through steps that changed it (a fixture the steps pass over proves nothing).
  EXPECT_GE(ran, fc.firm == 1 ? 20 : 10);
}

// The firm as a failed run leaves it after step 007 began to renew the balance buffer: the
// buffer's records in its old copy as.dbf, sld_buff.dbf emptied. Step 007 resumes from it.
void leaveBufferInOldCopy(World& w, int firm = 1) {
  namespace fs = std::filesystem;
  const fs::path dir = w.hostFirm(firm);
  ASSERT_TRUE(fs::exists(dir / "sld_buff.dbf"));
  ASSERT_FALSE(records(w.firmDir(firm) + "sld_buff.dbf").empty());
  fs::copy_file(dir / "sld_buff.dbf", dir / "as.dbf");
  if (fs::exists(dir / "sld_buff.fpt")) fs::copy_file(dir / "sld_buff.fpt", dir / "as.fpt");
  rewrite(w.firmDir(firm) + "sld_buff.dbf", 0, [](dbf::Table&, int) {});
}

// Files of the firm folder (folders left aside) whose bytes differ, or which one side lacks.
std::vector<std::string> fileDifferences(const Files& a, const Files& b) {
  std::vector<std::string> d;
  for (const std::string& path : differences(a, b))
    if (path.back() != '/') d.push_back(path);
  return d;
}

// The premise of the journal: whatever a step creates, deletes or changes in the firm folder
// (listed tables or not, bak\ and work files too), putting the journal back after the step
// restores the folder byte for byte. Each step runs under a journal that is put back, and
// then again without one, so that the next step finds the firm as the steps leave it.
class StepJournal : public StepFiles {};

TEST_P(StepJournal, PutsBackEveryFileAStepTouches) {
  const FirmCase fc = GetParam();
  if (fc.resumeBuffer) leaveBufferInOldCopy(w, fc.firm);
  const std::string firmDir = w.firmDir(fc.firm);
  engine::FirmContext ctx = w.context(fc.firm, fc.version);
  int touched = 0;
  for (const engine::FirmStep& step : firmSteps()) {
    SCOPED_TRACE(step.name);
    const Files before = snapshot(w.hostFirm(fc.firm));
    engine::journalBegin(firmDir, step, engine::firmStamp(firmDir), true);
    ASSERT_TRUE(step.run(ctx));
    tables::CLOSEALL();
    const Files changed = snapshot(w.hostFirm(fc.firm));
    EXPECT_EQ(engine::journalRecover(firmDir, "?"), step.name);
    const Files back = snapshot(w.hostFirm(fc.firm));
    for (const std::string& path : fileDifferences(before, back))
      ADD_FAILURE() << path << " is not as before " << step.name;
    // Files outside the step's tables that it touched, and the journal put back.
    for (const std::string& path : fileDifferences(before, changed))
      if (path.rfind("dziennik/", 0) != 0 && !ofStepTables(path, step)) ++touched;
    ASSERT_TRUE(step.run(ctx));
    tables::CLOSEALL();
  }
  // The steps did touch files outside their lists (the premise is tried, not passed over).
  EXPECT_GT(touched, 0);
}

INSTANTIATE_TEST_SUITE_P(Firms, StepFiles,
                         ::testing::Values(FirmCase{1, "025.12.010"}, FirmCase{4, "026.01.016"}),
                         [](const auto& info) { return "firma" + std::to_string(info.param.firm); });
INSTANTIATE_TEST_SUITE_P(Firms, StepJournal,
                         ::testing::Values(FirmCase{1, "025.12.010"}, FirmCase{4, "026.01.016"},
                                           FirmCase{1, "025.12.010", true}),
                         [](const auto& info) {
                           return "firma" + std::to_string(info.param.firm) +
                                  (info.param.resumeBuffer ? "_resumed" : "");
                         });

}  // namespace

// ------------------------------------------------------------------ a late step that fails

namespace {

// The step the test makes fail: it does all its work, stamp included, and then raises; with
// `killedAt` set it first takes the drive as a stop at that moment would leave it.
const engine::FirmStep* gFailing = nullptr;
Files* gKilledAt = nullptr;
std::string gHostRoot;

bool failAtTheEnd(engine::FirmContext& c) {
  gFailing->run(c);
  if (gKilledAt) *gKilledAt = snapshot(gHostRoot);
  throw RuntimeError("Step failed at its end", "TEST", c.firmDir, 0, 0, "TAV");
}

// The firm's tables (deleted records included) with their tags, and the names of its files
// (the backups under bak\ and the report left aside: the driver writes and empties them
// after the last step only).
std::string tablesState(World& w) {
  std::string s;
  for (const std::string& t : fixtures::oracle::tablesUnder(w.firmDir())) {
    if (ascii::lower(t).find("\\bak\\") != std::string::npos) continue;
    s += fixtures::oracle::tableLayerDump(t);
    for (const auto& tag : tagList(t)) s += tag + "\n";
  }
  for (const auto& [rel, bytes] : snapshot(w.hostFirm()))
    if (!startsWith(rel, "bak/") && rel != "ins_raport.txt") s += rel + "\n";
  return s;
}

void prepare(World& w) {
  w.upgrade.databaseVersion = engine::Version::parseOrLowest("025.12.010");
  w.upgrade.target = stepVersion(40);
}

class LateStepFails : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    for (const engine::FirmStep& s : firmSteps()) {
      if (s.version.number() == GetParam()) {
        failing = &s;
        break;
      }
      before.push_back(s);
    }
    ASSERT_NE(failing, nullptr);
    steps = before;
    steps.push_back(*failing);
    steps.back().run = failAtTheEnd;
    gFailing = failing;
  }
  void TearDown() override {
    gFailing = nullptr;
    gKilledAt = nullptr;
  }
  // Prepares `w` and runs `run` on its firm to the end, its journals freed.
  static void upgrade(World& w, std::span<const engine::FirmStep> run) {
    prepare(w);
    engine::MAKE_WINFIR(w.upgrade, w.firmDir(), run);
    engine::journalDrain();
  }

  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
  const engine::FirmStep* failing = nullptr;
  std::vector<engine::FirmStep> before, steps;
};

// Under one journal for the firm, the failed step and the steps before it are put back and
// the steps before it run again: the firm ends as under a journal per step, where only the
// failed step's own changes were undone.
TEST_P(LateStepFails, FirmEndsAsAfterTheStepsBeforeIt) {
  // The reference: the steps before it, then the failing step under a journal of its own,
  // put back when it raises.
  World reference(200, 1);
  upgrade(reference, before);
  const std::string stamp = engine::firmStamp(reference.firmDir());
  ASSERT_EQ(stamp, before.back().version.database());
  {
    engine::FirmContext c = reference.context(1, stamp);
    engine::journalBegin(reference.firmDir(), steps.back(), stamp);
    EXPECT_THROW(steps.back().run(c), RuntimeError);
    tables::CLOSEALL();
    EXPECT_EQ(engine::journalRecover(reference.firmDir(), stamp), failing->name);
  }

  World w(200, 1);
  prepare(w);
  EXPECT_THROW(engine::MAKE_WINFIR(w.upgrade, w.firmDir(), steps), RuntimeError);
  engine::journalDrain();
  EXPECT_EQ(tablesState(w), tablesState(reference));
  EXPECT_FALSE(w.drive.has("baza/firma1/dziennik"));
}

// A stop just after the failing step's work, the next start and a run of every step: the
// same firm as one run that was never stopped.
TEST_P(LateStepFails, StoppedThereAndRunAgainEndsAsOneRun) {
  World reference(200, 1);
  upgrade(reference, firmSteps());

  World w(200, 1);
  prepare(w);
  Files killed;
  gKilledAt = &killed;
  gHostRoot = w.drive.hostRoot();
  EXPECT_THROW(engine::MAKE_WINFIR(w.upgrade, w.firmDir(), steps), RuntimeError);
  engine::journalDrain();
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(killed.count("baza/firma1/dziennik/krok.txt"));  // the stop found the journal open
  restore(w.drive.hostRoot(), killed);
  engine::MAKE_WINFIR(w.upgrade, w.firmDir(), firmSteps());
  engine::journalDrain();
  EXPECT_EQ(tablesState(w), tablesState(reference));
}

// A firm that a failed run left with its balance buffer in as.dbf: step 007 resumes from it
// and deletes it; a later step then fails. The firm goes back to where the call found it and
// the steps before the failed one run again, so the buffer's records end in sld_buff as when
// those steps ran alone.
class BufferResumed : public LateStepFails {};

TEST_P(BufferResumed, BeforeTheFailureIsKept) {
  World reference(200, 1);
  leaveBufferInOldCopy(reference);
  const std::vector<Rec> buffer = records(reference.firmDir() + "as.dbf");
  upgrade(reference, before);
  ASSERT_EQ(records(reference.firmDir() + "sld_buff.dbf").size(), buffer.size());

  World w(200, 1);
  leaveBufferInOldCopy(w);
  prepare(w);
  EXPECT_THROW(engine::MAKE_WINFIR(w.upgrade, w.firmDir(), steps), RuntimeError);
  engine::journalDrain();
  EXPECT_EQ(records(w.firmDir() + "sld_buff.dbf").size(), buffer.size());
  EXPECT_EQ(tablesState(w), tablesState(reference));
}

INSTANTIATE_TEST_SUITE_P(Steps, LateStepFails, ::testing::Values(7, 30, 33, 37, 40),
                         [](const auto& info) { return "I_26_01_" + std::to_string(info.param); });
// Steps after 007, the step that resumes the buffer.
INSTANTIATE_TEST_SUITE_P(Steps, BufferResumed, ::testing::Values(12, 30, 40),
                         [](const auto& info) { return "I_26_01_" + std::to_string(info.param); });

}  // namespace

// ------------------------------------------------------------------ a step stopped in a swap

namespace {

// The step the test stops: its first table swap stops after one file move, as a process that
// dies there would (the old index under its backup name, the fresh table not moved in yet).
bool stopInSwap(engine::FirmContext& c) {
  tables::detail::stopCommitAfterMoves(1);
  struct Disarm {
    ~Disarm() { tables::detail::stopCommitAfterMoves(-1); }
  } disarm;
  gFailing->run(c);
  throw RuntimeError("Step ended without a swap", "TEST", c.firmDir, 0, 0, "TAV");
}

class StepStoppedInASwap : public LateStepFails {
 protected:
  void SetUp() override {
    LateStepFails::SetUp();
    steps.back().run = stopInSwap;
  }
};

// A swap stopped half way leaves the table's old files and its fresh table under their work
// names beside the files the journal puts back: the next run must still end as one run that
// was never stopped.
TEST_P(StepStoppedInASwap, NextRunEndsAsOneRun) {
  World reference(200, 1);
  upgrade(reference, firmSteps());

  World w(200, 1);
  prepare(w);
  ASSERT_THROW(engine::MAKE_WINFIR(w.upgrade, w.firmDir(), steps), tables::detail::StoppedForTest);
  engine::journalDrain();
  EXPECT_EQ(engine::firmStamp(w.firmDir()), before.back().version.database());
  engine::MAKE_WINFIR(w.upgrade, w.firmDir(), firmSteps());
  engine::journalDrain();
  EXPECT_EQ(tablesState(w), tablesState(reference));
}

INSTANTIATE_TEST_SUITE_P(Steps, StepStoppedInASwap, ::testing::Values(3, 7, 15, 25, 30, 38),
                         [](const auto& info) { return "I_26_01_" + std::to_string(info.param); });

}  // namespace

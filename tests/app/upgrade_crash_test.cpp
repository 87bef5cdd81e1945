// The whole upgrade killed at many moments and run again ends in the program and database
// folders of one run that nothing stopped (tests/harness). The runs are children of this test
// program, started again for the one test UpgradeHarnessChild.DISABLED_Run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "harness/upgrade_harness.h"
#include "support/temp_drive.h"

namespace tav {
namespace {

std::string describe(const harness::Outcome& o) {
  std::string s = o.point + ": first run " + std::to_string(o.firstExit) + ", rerun " +
                  std::to_string(o.rerunExit);
  for (const std::string& d : o.differences) s += "\n  " + d;
  return s;
}

// The harness over an installation of `Setup`'s size, built once for the tests of the suite.
template <class Setup>
class HarnessSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness::ChildCommand child{{"test_app", "--gtest_filter=UpgradeHarnessChild.DISABLED_Run",
                                 "--gtest_also_run_disabled_tests"}};
    h_ = new harness::Harness(test::newHostFolder("tav_harness"), child, Setup::setup());
    error_ = new std::string(h_->prepare());
  }
  static void TearDownTestSuite() {
    delete h_;
    delete error_;
  }
  void SetUp() override { ASSERT_EQ(*error_, ""); }
  static inline harness::Harness* h_ = nullptr;
  static inline std::string* error_ = nullptr;
};

struct SmallDatabase {
  static harness::Setup setup() { return {}; }
};
// One firm with a report to write: an OSS document in a currency without rates.
struct OneFirmWithAReport {
  static harness::Setup setup() {
    harness::Setup s;
    s.firms = 1;
    s.records = 200;
    s.withoutRate = true;
    return s;
  }
};

class WholeUpgradeCrash : public HarnessSuite<SmallDatabase> {};
class OneFirmUpgradeCrash : public HarnessSuite<OneFirmWithAReport> {};

TEST_F(WholeUpgradeCrash, KilledInsideAChangeOfEveryPartOfTheRun) {
  ASSERT_GT(h_->changes(), 100);
  int tried = 0;
  for (long n : h_->killPoints(30)) {
    const harness::Outcome o = h_->killAt(n);
    EXPECT_TRUE(o.equal()) << describe(o);
    ++tried;
  }
  EXPECT_GE(tried, 20);
}

// Inside the steps of a firm: each move of the swaps of firma.dbf and ks_dok.dbf (without
// either the folder is no firm until its journal is put back), changes of the firm's journal,
// and the commit of the journal with the firm's report before it.
TEST_F(OneFirmUpgradeCrash, KilledInsideTheStepsOfTheFirm) {
  const std::vector<long> points = h_->firmPoints("firma1", {"firma", "ks_dok"}, 2);
  // The changes of two swaps (six each at least), around the commit, and of the journal.
  ASSERT_GE(points.size(), 18u);
  // The firm's report among its last changes before the commit.
  EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                          [](long n) { return h_->label(n).find("firma1/ins_raport.txt") != std::string::npos; }));
  for (long n : points) {
    const harness::Outcome o = h_->killAt(n);
    EXPECT_TRUE(o.equal()) << describe(o);
  }
}

// A firm step's work tables in the program's temp\, left by a run that ran the firms in the
// upgrading process, go with the next run, which runs them in worker processes.
TEST_F(WholeUpgradeCrash, KilledInAFirmStepHereAndRunAgainByWorkers) {
  // The first change of the second work table of the JPK tables' rebuild: the first is built.
  long first = 0;
  for (long n = 1; n <= h_->changes() && !first; ++n) {
    const std::string l = h_->label(n);
    if (l.find("TAV/temp/") != std::string::npos && l.find("v_jpkd.dbf") != std::string::npos) first = n;
  }
  ASSERT_GT(first, 0);
  const harness::Outcome o = h_->killAt(first, 2);
  EXPECT_TRUE(o.equal()) << describe(o);
}

// The program's temp\ is the accounting program's work folder too: an upgrade removes there
// only the work files of the firm steps, from the work folders of its runners (numbered 0 for
// the upgrading process, 1 up to the most workers any run has) as a stopped run with more or
// fewer workers may have left them. A folder holding anything else keeps it, byte for byte.
// Copies that a stopped run left under a temporary name go by that name's scheme only.
TEST_F(WholeUpgradeCrash, FilesOfTheUserStay) {
  const std::map<std::string, std::string> user = {
      // A numbered folder of the user's; its table is named as a work table of the steps.
      {"TAV/temp/2025/notatki.txt", "notatki użytkownika\r\n"},
      {"TAV/temp/2025/v_jpke.dbf", "a table of the user's"},
      // A folder with a number no runner has.
      {"TAV/temp/9/v_jpkd.dbf", "a table of the user's"},
      // Files of the user's in the work folders of runners, of this run and of no run.
      {"TAV/temp/1/notatki.txt", "w folderze pierwszego"},
      {"TAV/temp/3/ksiega.dbf", "a table of the user's"},
      {"TAV/temp/0/czytaj.fpt", "memos of the user's"},
      // Named as the copies under a temporary name begin and end, in the folders the run
      // copies into (a firm folder, the database's str\, the program's txt\).
      {"TAVDANE/firma1/~tav_kopia.tmp", "kopia użytkownika"},
      {"TAVDANE/str/~tav12.tmp", "a file of the user's"},
      {"TAV/txt/~tav1_notatki.tmp", "notatki"},
  };
  // What a stopped run of the firm steps left in its runners' work folders, this run's and
  // those of more workers than it has.
  const std::map<std::string, std::string> stopped = {
      {"TAV/temp/0/v7_jpk.dbf", "work table"},        {"TAV/temp/0/v7_jpk.cdx", "its index"},
      {"TAV/temp/1/v_jpke.dbf", "work table"},        {"TAV/temp/1/V_JPKE.FPT", "its memos"},
      {"TAV/temp/8/v_jpkd.dbf", "work table"},        {"TAV/temp/8/v_jpkd.fpt", "its memos"},
      {"TAV/temp/8/~tav1f2c_6b.tmp", "copy cut short"}, {"TAV/temp/5/v_jpke.dbf", "work table"},
      {"TAVDANE/firma1/~tav3a_1.tmp", "copy cut short"}, {"TAVDANE/str/~tav3a_2.tmp", "copy cut short"},
      {"TAV/txt/~TAV3A_3.TMP", "copy cut short"},
  };
  std::map<std::string, std::string> files = user;
  files.insert(stopped.begin(), stopped.end());
  std::vector<std::string> kept;
  for (const auto& [rel, bytes] : user) kept.push_back(rel);
  for (int workers : {1, 3}) {
    const harness::Outcome o = h_->runWith(files, kept, workers);
    EXPECT_TRUE(o.equal()) << describe(o);
  }
}

TEST_F(WholeUpgradeCrash, KilledFromOutsideAfterADelay) {
  int killed = 0;
  for (double at : {0.05, 0.25, 0.5, 0.75, 0.95}) {
    const harness::Outcome o = h_->killAfter(int(at * h_->runMs()));
    EXPECT_TRUE(o.equal()) << describe(o);
    killed += o.firstExit == 137;
  }
  EXPECT_GE(killed, 2);  // kills fell inside the run
}

// The version table takes the kit's version before the program files and the template steps:
// a run stopped there still owes the database's template copies, logs and template list.
TEST_F(WholeUpgradeCrash, StoppedOnceTheDatabaseIsDoneOwesTheTemplateSteps) {
  const harness::Outcome o = h_->driverThenRerun();
  EXPECT_TRUE(o.equal()) << describe(o);
}

// A firm that a held table makes fail is finished by the next run as a first run would: its
// step 007 reads the exchange rates through the shared index.
TEST_F(WholeUpgradeCrash, AFirmFailedOnAHeldTableIsFinishedByTheNextRun) {
  const harness::Outcome o = h_->holdThenRerun("C:\\TAVDANE\\firma1\\v_oss.dbf");
  EXPECT_TRUE(o.equal()) << describe(o);
}

// The child: one run of the upgrade over the installation the environment names.
TEST(UpgradeHarnessChild, DISABLED_Run) { std::_Exit(harness::childMain()); }

}  // namespace
}  // namespace tav

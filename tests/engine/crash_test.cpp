// An upgrade killed at any moment and run again ends in the same database as one run that
// was never stopped: the tables of every firm and of the database folder, record by record.
// The killed upgrade runs in a child process (this test program started again for the one
// test CrashChild.DISABLED_Upgrade); it ends abruptly in the middle of a step, with its
// worker processes, or is killed from outside after a delay (its workers end with it).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/release_2601.h"
#include "engine/database_driver.h"
#include "engine/release.h"
#include "engine_fixture.h"
#include "platform/core/ascii.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "support/child_process.h"
#include "test_steps.h"

namespace tav::engine {
namespace {

namespace fs = std::filesystem;
using namespace tav::engine::testing;

// The upgrade as an installer run decides it: the database is upgraded while its version is
// below the kit's or its last upgrade did not finish.
std::string upgradeAsFound(gui::Xbp* screen, const std::string& program, const std::string& data) {
  const std::string baza = trim(firstValue(data + "wersja.dbf", "baza").text());
  const std::string ok = firstValue(data + "wersja.dbf", "ok").text();
  if (!(Version::parseOrLowest(baza) < Version(26, 1, 40)) && ok == "T") return "00";
  ProgressWindow w;
  std::string r = UPGRADE_NOWEJ_BAZY(screen, program, data, baza, w);
  destroyProgressWindow(w);
  return r;
}

// With `program`, the release the program runs (its firm steps and shared end steps); else
// the test steps alone.
void prepareRun(bool program) {
  win::setCurrentFolder("E:\\kit\\");
  shell::rw().wersja_p = "26.01.040";
  shell::rw().wersja_b = "026.01.040";
  if (program) {
    installRelease(app::release2601());
    return;
  }
  Release r;
  r.firmSteps = testFirmSteps();
  installRelease(r);
}

// The tables of a database folder: every .dbf with its records, every .cdx and .fpt with its
// bytes (work files and reports left aside).
std::map<std::string, std::string> tablesOf(const std::string& data) {
  std::map<std::string, std::string> out;
  const fs::path root = EngineFixture::host(data);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = ascii::lower(e.path().extension().string());
    const std::string rel = fs::relative(e.path(), root).string();
    if (ext == ".dbf") {
      std::string all;
      for (const std::string& r : records(win::windowsPathOf(e.path().string()))) all += r + "\n";
      out[rel] = all;
    } else if (ext == ".cdx" || ext == ".fpt") {
      out[rel] = readHost(e.path());
    }
  }
  return out;
}

// How the child runs: the program's release, and a change at which it dies ("" none):
// "public\\fpit.dbf:3" dies at the third change of that file of the database.
struct ChildRun {
  bool program = false;
  std::string dieAtChange;
};

// Starts this test program again as the child that upgrades `data`.
pid_t startChild(const std::string& data, int dieInStep, int pauseMs, const ChildRun& run = {}) {
  return test::startSelf("CrashChild.DISABLED_Upgrade", {{"TAV_CRASH_ROOT", EngineFixture::drive().hostRoot()},
                                                          {"TAV_CRASH_DB", data},
                                                          {"TAV_DIE_IN_STEP", std::to_string(dieInStep)},
                                                          {"TAV_STEP_PAUSE_MS", std::to_string(pauseMs)},
                                                          {"TAV_PROGRAM_RELEASE", run.program ? "1" : "0"},
                                                          {"TAV_DIE_AT_CHANGE", run.dieAtChange}});
}

class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EngineFixture::build("crash", 3, 60);
    // The database of one run that nothing stopped.
    const std::string ref = EngineFixture::freshDatabase("crash", "crash_ref");
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = startChild(ref, 0, 1);
    ASSERT_EQ(test::waitGroup(pid), 0);
    runMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - t0).count());
    reference = new std::map<std::string, std::string>(tablesOf(ref));
  }
  static void TearDownTestSuite() {
    delete reference;
    reference = nullptr;
  }
  // Stops an upgrade of a fresh database as `stop` does, runs it again to its end and
  // compares the result with the reference.
  // Returns how the first run ended: 137 for a kill (from outside, or of the process group
  // in a step), 0 when the run was over before the kill.
  int stopAndRerun(const std::string& name, int dieInStep, int killAfterMs) {
    const std::string data = EngineFixture::freshDatabase("crash", name);
    pid_t pid = startChild(data, dieInStep, killAfterMs ? 1 : 0);
    if (killAfterMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
      ::kill(pid, SIGKILL);
    }
    int first = test::waitGroup(pid);
    EXPECT_TRUE(first == 137 || first == 0) << name << ": " << first;
    EXPECT_EQ(test::waitGroup(startChild(data, 0, 0)), 0) << name;
    std::map<std::string, std::string> got = tablesOf(data);
    EXPECT_EQ(got.size(), reference->size()) << name;
    for (const auto& [file, content] : *reference) {
      auto it = got.find(file);
      if (it == got.end()) {
        ADD_FAILURE() << name << ": " << file << " missing";
        continue;
      }
      EXPECT_TRUE(it->second == content) << name << ": " << file << " differs";
    }
    EXPECT_EQ(trim(firstValue(data + "wersja.dbf", "ok").text()), "T") << name;
    EXPECT_FALSE(fs::exists(EngineFixture::host(data + "firma1\\dziennik"))) << name;
    return first;
  }
  static std::map<std::string, std::string>* reference;
  static int runMs;  // one whole run of the child with the pauses
};
std::map<std::string, std::string>* CrashTest::reference = nullptr;
int CrashTest::runMs = 0;

TEST_F(CrashTest, StoppedInTheMiddleOfAStep) {
  for (int step : {1, 12, 16, 33, 40}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(stopAndRerun("die" + std::to_string(step), step, 0), 137);
  }
}

TEST_F(CrashTest, KilledAfterADelay) {
  // The kills fall through the whole run, before the firms and after them included.
  int killed = 0;
  for (double at : {0.01, 0.1, 0.3, 0.5, 0.7, 0.9}) {
    const int ms = int(at * runMs);
    SCOPED_TRACE(ms);
    killed += stopAndRerun("kill" + std::to_string(ms), 0, ms) == 137;
  }
  EXPECT_GE(killed, 4);  // most kills fell inside the run
}

// The program's release killed inside its shared end steps (the shared index rebuild and
// the PIT repair change public\\ in place) and run again: the same database as one run of it
// that nothing stopped.
class EndStepsCrash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EngineFixture::build("crash", 3, 60);
    const std::string ref = EngineFixture::freshDatabase("crash", "end_ref");
    ASSERT_EQ(test::waitGroup(startChild(ref, 0, 0, {true, ""})), 0);
    reference = new std::map<std::string, std::string>(tablesOf(ref));
  }
  static void TearDownTestSuite() {
    delete reference;
    reference = nullptr;
  }
  static std::map<std::string, std::string>* reference;
};
std::map<std::string, std::string>* EndStepsCrash::reference = nullptr;

TEST_F(EndStepsCrash, KilledInsideThePitRepairAndRunAgain) {
  // Inside the shared index rebuild; the repair's first changes of each of its tables, and
  // later ones that an unjournaled repair, run again, finished differently.
  const char* kills[] = {"str\\euro.cdx:1",       "public\\fpit.cdx:2",    "public\\fpit.dbf:1",
                         "public\\fpit.dbf:3",    "public\\wpit.dbf:3",    "public\\pit_zap.dbf:2",
                         "public\\pit_zap.dbf:4", "public\\pit_zap.dbf:5"};
  int n = 0;
  for (const char* at : kills) {
    SCOPED_TRACE(at);
    const std::string data = EngineFixture::freshDatabase("crash", "end" + std::to_string(n++));
    EXPECT_EQ(test::waitGroup(startChild(data, 0, 0, {true, at})), 137);
    EXPECT_EQ(test::waitGroup(startChild(data, 0, 0, {true, ""})), 0);
    const std::map<std::string, std::string> got = tablesOf(data);
    for (const auto& [file, content] : *reference) {
      auto it = got.find(file);
      if (it == got.end()) {
        ADD_FAILURE() << file << " missing";
        continue;
      }
      EXPECT_TRUE(it->second == content) << file << " differs";
    }
    EXPECT_EQ(got.size(), reference->size());
    EXPECT_EQ(trim(firstValue(data + "wersja.dbf", "ok").text()), "T");
    EXPECT_FALSE(fs::exists(EngineFixture::host(data + "dziennik")));
  }
}

// The tests wait for their children in one way: how a child ended, a stop of one, and a child
// there is not (waited for already, or never started) at once.
TEST(ChildProcess, WaitingTellsHowAChildEnded) {
  auto child = [](void (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    return pid;
  };
  // Waited for once the others are started, so that none of them has its number.
  const pid_t waited = child([] { ::_exit(0); });
  struct Case {
    const char* what;
    pid_t pid;
    bool untilStopped;
    int want;
  } cases[] = {
      {"an exit code", child([] { ::_exit(3); }), false, 3},
      {"a signal", child([] { ::raise(SIGKILL); }), false, 128 + SIGKILL},
      {"a stop", child([] { ::raise(SIGSTOP); }), true, test::kStopped},
      {"a child waited for already", waited, false, test::kNoChild},
      {"no child started", -1, false, test::kNoChild},
  };
  EXPECT_EQ(test::waitChild(waited), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::waitChild(c.pid, c.untilStopped), c.want);
    if (c.want == test::kStopped) {
      ::kill(c.pid, SIGKILL);
      EXPECT_EQ(test::waitChild(c.pid), 128 + SIGKILL);
    }
  }
}

// The child: upgrades the database the environment names, as it finds it.
TEST(CrashChild, DISABLED_Upgrade) {
  const char* root = std::getenv("TAV_CRASH_ROOT");
  const char* data = std::getenv("TAV_CRASH_DB");
  ASSERT_TRUE(root && data);
  win::mapDrive('E', root);
  readCrashPoints();
  gui::initApplication();
  const char* program = std::getenv("TAV_PROGRAM_RELEASE");
  prepareRun(program && std::string(program) == "1");
  std::unique_ptr<win::testhooks::ChangeCounter> die;
  if (const char* at = std::getenv("TAV_DIE_AT_CHANGE"); at && *at) {
    const std::string where = at;
    const std::size_t colon = where.rfind(':');
    die = std::make_unique<win::testhooks::ChangeCounter>(std::string(data) + where.substr(0, colon),
                                                       std::atol(where.c_str() + colon + 1));
  }
  gui::Dialog::Options o;
  o.title = "Aktualizacja programu";
  auto* screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
  screen->show();
  std::string r = upgradeAsFound(screen, "E:\\p_crash\\", data);
  EXPECT_EQ(r, "00");
  dbf::workspace().closeAll();
  delete screen;
  // The drive belongs to the parent: nothing of it is removed here.
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
}  // namespace tav::engine

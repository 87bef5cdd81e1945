#include "test_steps.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/firm_driver.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"

namespace tav::engine::testing {

namespace {

// What the steps saw of kraje_ue, in a file: the steps may run in worker processes.
std::string krajeUeFile;
int dieInStep = 0;
int pauseMs = 0;
int slowUs = 0;
int workerDiesInStep = 0;
std::string workerDeathMark;

constexpr std::string_view kTables[] = {"ks_dok"};

// The first process to claim the mark ends (once in a run); the mark names its firm.
bool claimWorkerDeath(const std::string& firmDir) {
  const int fd = ::open(workerDeathMark.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, firmDir.data(), firmDir.size());
  ::close(fd);
  return n == static_cast<ssize_t>(firmDir.size());
}

bool runStep(FirmContext& fc, int number) {
  const Version v(26, 1, number);
  if (!(fc.firmVersion < v)) return true;
  if (!(Version::parseOrLowest(firmStamp(fc.firmDir)) < v)) return true;
  if (!krajeUeFile.empty()) std::ofstream(krajeUeFile, std::ios::binary) << fc.upgrade.kraje_ue;
  if (number == 12) {
    // The first use of alias ref raises when the table is missing.
    dbf::workspace().use(fc.firmDir + "ks_ref.dbf", "ref", true, false);
    dbf::workspace().close("ref");
  }
  {
    auto t = dbf::openTable(fc.firmDir + "ks_dok.dbf", true, false);
    const int pos = t->fieldPos("kwota1");
    const std::uint32_t n = t->lastRec();
    for (std::uint32_t r = 1; r <= n; ++r) {
      t->goTo(r);
      t->put(pos, dbf::Value(t->get(pos).number() + 1));
      if (pauseMs) {
        // Slowed down for the kills: every change reaches the file at once.
        t->commit();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
      if (slowUs) std::this_thread::sleep_for(std::chrono::microseconds(slowUs));
      if (number == dieInStep && r == n / 2) {
        // The whole upgrade ends at once: the process and its workers (the test made the
        // upgrade a process group of its own).
        t->commit();
        ::kill(0, SIGKILL);
      }
      if (number == workerDiesInStep && r == n / 2 && claimWorkerDeath(fc.firmDir)) {
        t->commit();
        ::_exit(9);
      }
    }
    t->close();
  }
  stampFirm(fc.firmDir, number == 16 ? Version(26, 1, 17) : v);
  return true;
}

template <int N>
bool step(FirmContext& fc) {
  return runStep(fc, N);
}

#define TAV_STEP(n, name) FirmStep{Version(26, 1, n), name, kTables, &step<n>}
const FirmStep kSteps[] = {
    TAV_STEP(1, "I_26_01_001"),  TAV_STEP(3, "I_26_01_003"),  TAV_STEP(5, "I_26_01_005"),
    TAV_STEP(6, "I_26_01_006"),  TAV_STEP(7, "I_26_01_007"),  TAV_STEP(12, "I_26_01_012"),
    TAV_STEP(13, "I_26_01_013"), TAV_STEP(15, "I_26_01_015"), TAV_STEP(16, "I_26_01_016"),
    TAV_STEP(17, "I_26_01_017"), TAV_STEP(18, "I_26_01_018"), TAV_STEP(23, "I_26_01_023"),
    TAV_STEP(24, "I_26_01_024"), TAV_STEP(25, "I_26_01_025"), TAV_STEP(27, "I_26_01_027"),
    TAV_STEP(29, "I_26_01_029"), TAV_STEP(30, "I_26_01_030"), TAV_STEP(33, "I_26_01_033"),
    TAV_STEP(34, "I_26_01_034"), TAV_STEP(37, "I_26_01_037"), TAV_STEP(38, "I_26_01_038"),
    TAV_STEP(40, "I_26_01_040"),
};
#undef TAV_STEP

}  // namespace

std::span<const FirmStep> testFirmSteps() { return kSteps; }

void stampFirm(const std::string& firmDir, const Version& v) {
  auto t = dbf::openTable(firmDir + "wersja.dbf", true, false);
  t->goTop();
  t->put("baza", dbf::Value(v.database()));
  t->put("wariant", dbf::Value(v.wariant()));
  t->put("nr", dbf::Value(v.nr()));
  t->close();
}

void recordKrajeUeIn(const std::string& hostFile) { krajeUeFile = hostFile; }

std::string lastKrajeUe() {
  std::ifstream in(krajeUeFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void letAWorkerDieInStep(int step, const std::string& hostMark) {
  workerDiesInStep = step;
  workerDeathMark = hostMark;
}

void slowSteps(int microseconds) { slowUs = microseconds; }

void readCrashPoints() {
  if (const char* s = std::getenv("TAV_DIE_IN_STEP")) dieInStep = std::atoi(s);
  if (const char* s = std::getenv("TAV_STEP_PAUSE_MS")) pauseMs = std::atoi(s);
}

}  // namespace tav::engine::testing

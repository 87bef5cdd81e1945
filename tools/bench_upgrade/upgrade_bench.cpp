// Upgrade benchmark: upgrade_bench --firms N --records M --out DIR [--create-only] [--workers W]
// When DIR holds no installation, builds the synthetic kit (DIR/kit) and an installation of
// release 25.12.010 with N firms of about M records each (DIR/prog, DIR/baza), as mkkit does;
// --create-only stops there. Otherwise upgrades the database in DIR as it finds it (a run
// that was stopped is run again), with the release of this build, and prints the time of
// each phase, the total and the time of copying the database folder (cp -r) for comparison.
// --workers sets the number of worker processes the firms run in (default: the processors).
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "app/release_2601.h"
#include "engine/database_driver.h"
#include "engine/firm_workers.h"
#include "engine/release.h"
#include "engine/upgrade_context.h"
#include "fixtures/builder.h"
#include "library/texts.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/events.h"
#include "platform/win/path.h"
#include "shell/runwide.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The release of this build as the program assembles it, every step and the shared index
// rebuild timed. The firm steps run in the upgrade's worker processes: their times are summed
// in memory shared with them.
tav::engine::Release real;
constexpr std::size_t kMaxSteps = 64;
struct FirmTimes {
  std::atomic<std::int64_t> stepNs[kMaxSteps];
  std::atomic<int> stepCalls[kMaxSteps];
  std::atomic<std::int64_t> firstStepNs;  // on the steady clock; 0: no step yet
};
FirmTimes* firmTimes = nullptr;
double databaseStepTime = 0, ntxTime = 0;
Clock::time_point firstDatabaseStep{};
bool sawDatabaseStep = false;

std::int64_t nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

template <std::size_t I>
bool timedFirmStep(tav::engine::FirmContext& fc) {
  auto t0 = Clock::now();
  std::int64_t none = 0;
  firmTimes->firstStepNs.compare_exchange_strong(none, nanoseconds(t0));
  bool r = real.firmSteps[I].run(fc);
  firmTimes->stepNs[I] += nanoseconds(Clock::now()) - nanoseconds(t0);
  ++firmTimes->stepCalls[I];
  return r;
}

template <std::size_t... I>
constexpr auto firmWrappers(std::index_sequence<I...>) {
  return std::array<tav::engine::FirmStepFn, sizeof...(I)>{&timedFirmStep<I>...};
}

template <std::size_t I, bool Public>
void timedDatabaseStep(tav::engine::UpgradeContext& ctx) {
  if (!sawDatabaseStep) firstDatabaseStep = Clock::now(), sawDatabaseStep = true;
  auto t0 = Clock::now();
  (Public ? real.publicSteps : real.databaseSteps)[I].run(ctx);
  databaseStepTime += since(t0);
}

template <bool Public, std::size_t... I>
constexpr auto databaseWrappers(std::index_sequence<I...>) {
  return std::array<tav::engine::DatabaseStepFn, sizeof...(I)>{&timedDatabaseStep<I, Public>...};
}

tav::engine::SharedIndexResult timedNtx(tav::engine::UpgradeContext& ctx, bool indexesOnly) {
  auto t0 = Clock::now();
  auto r = real.ntxPub(ctx, indexesOnly);
  ntxTime += since(t0);
  return r;
}

std::vector<tav::engine::FirmStep> firmRows;
std::vector<tav::engine::DatabaseStep> databaseRows, publicRows;

tav::engine::Release timedRelease() {
  real = tav::app::release2601();
  static constexpr auto fw = firmWrappers(std::make_index_sequence<kMaxSteps>());
  static constexpr auto dw = databaseWrappers<false>(std::make_index_sequence<kMaxSteps>());
  static constexpr auto pw = databaseWrappers<true>(std::make_index_sequence<kMaxSteps>());
  for (std::size_t i = 0; i < real.firmSteps.size() && i < kMaxSteps; ++i) {
    firmRows.push_back(real.firmSteps[i]);
    firmRows.back().run = fw[i];
  }
  for (std::size_t i = 0; i < real.databaseSteps.size() && i < kMaxSteps; ++i) {
    databaseRows.push_back(real.databaseSteps[i]);
    databaseRows.back().run = dw[i];
  }
  for (std::size_t i = 0; i < real.publicSteps.size() && i < kMaxSteps; ++i) {
    publicRows.push_back(real.publicSteps[i]);
    publicRows.back().run = pw[i];
  }
  tav::engine::Release r = real;
  r.firmSteps = firmRows;
  r.databaseSteps = databaseRows;
  r.publicSteps = publicRows;
  if (real.ntxPub) r.ntxPub = &timedNtx;
  return r;
}

std::string field(const std::string& dbf, const char* name) {
  auto t = tav::dbf::openTable(dbf, false, true);
  t->goTop();
  const std::string v = tav::library::rtrim(t->get(name).text());
  t->close();
  return v;
}

int usage() {
  std::fprintf(stderr, "usage: upgrade_bench --firms N --records M --out DIR [--create-only] [--workers W]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long firms = -1, records = -1;
  int workers = 0;
  std::string out;
  bool createOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--create-only")) createOnly = true;
    else if (i + 1 < argc && !std::strcmp(argv[i], "--firms")) firms = std::strtol(argv[++i], nullptr, 10);
    else if (i + 1 < argc && !std::strcmp(argv[i], "--records")) records = std::strtol(argv[++i], nullptr, 10);
    else if (i + 1 < argc && !std::strcmp(argv[i], "--out")) out = argv[++i];
    else if (i + 1 < argc && !std::strcmp(argv[i], "--workers")) workers = int(std::strtol(argv[++i], nullptr, 10));
    else return usage();
  }
  if (firms < 1 || records < 1 || out.empty() || workers < 0) return usage();
  try {
    const fs::path dir = fs::absolute(out);
    fs::create_directories(dir);
    tav::win::mapDrive('U', dir.string());
    const std::string kit = "U:\\kit\\", program = "U:\\prog\\", data = "U:\\baza\\";

    if (!fs::exists(dir / "baza" / "wersja.dbf")) {
      // Built by a process of its own, as mkkit builds it: the upgrade then starts from a
      // process that did not hold the whole installation in its memory (its workers are
      // forks of it).
      auto t0 = Clock::now();
      std::fflush(stdout);
      const pid_t builder = ::fork();
      if (builder < 0) throw std::runtime_error("fork failed");
      if (builder == 0) {
        int rc = 0;
        try {
          fs::remove_all(dir / "kit");
          fs::remove_all(dir / "prog");
          fs::remove_all(dir / "baza");
          tav::fixtures::buildKit(kit);
          tav::fixtures::InstallOptions o;
          o.firms = int(firms);
          o.records = records;
          auto s = tav::fixtures::buildInstallation(program, data, o);
          std::printf("created: %ld firms, %ld tables, %ld records, %.1f MB in %.2f s\n", firms, s.tables,
                      s.records, double(s.bytes) / (1024.0 * 1024.0), since(t0));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "upgrade_bench: %s\n", e.what());
          rc = 1;
        }
        std::fflush(nullptr);
        ::_exit(rc);
      }
      int status = 0;
      while (::waitpid(builder, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      if (createOnly) return 0;
    } else if (createOnly) {
      std::printf("an installation exists in %s\n", dir.string().c_str());
      return 0;
    }

    // The copy of the database folder, for comparison. Each run copies under a name of its own:
    // the cp of a run that was killed may still be writing its copy.
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir, ignored))
      if (e.path().filename().string().rfind("baza_cp", 0) == 0) fs::remove_all(e.path(), ignored);
    const fs::path copy = dir / ("baza_cp." + std::to_string(::getpid()));
    auto tc = Clock::now();
    const std::string cp = "cp -r '" + (dir / "baza").string() + "' '" + copy.string() + "'";
    if (std::system(cp.c_str()) != 0) std::fprintf(stderr, "cp -r failed\n");
    const double copyTime = since(tc);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tav::gui::initApplication();
    tav::win::setCurrentFolder(kit);
    tav::shell::rw().wersja_p = std::string(tav::fixtures::kProgramVersion);
    tav::shell::rw().wersja_b = std::string(tav::fixtures::kDatabaseVersion);
    void* shared = ::mmap(nullptr, sizeof(FirmTimes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
    firmTimes = new (shared) FirmTimes{};
    if (workers > 0) tav::engine::setFirmWorkers(workers);
    tav::engine::installRelease(timedRelease());

    const std::string baza = field(data + "wersja.dbf", "baza");
    const std::string ok = field(data + "wersja.dbf", "ok");
    auto t0 = Clock::now();
    std::string result = "00";
    if (baza < std::string(tav::fixtures::kDatabaseVersion) || ok != "T") {
      tav::gui::Dialog::Options opt;
      opt.title = "Aktualizacja programu";
      auto* screen = new tav::gui::Dialog(nullptr, {100, 100}, {630, 400}, opt);
      screen->show();
      tav::engine::ProgressWindow w;
      result = tav::engine::UPGRADE_NOWEJ_BAZY(screen, program, data, baza, w);
      tav::engine::destroyProgressWindow(w);
      delete screen;
    } else {
      std::printf("the database is at %s and finished: nothing to do\n", baza.c_str());
    }
    const double total = since(t0);
    const auto end = Clock::now();
    // The copy goes once the upgrade is timed: on a volume without a journal, ext4 passes over
    // the places of files deleted in the last minute when it makes new ones, and the copy's
    // thousands of fresh deletions would slow every file the upgrade creates.
    fs::remove_all(copy, ignored);

    std::printf("database %s (%s), result %s\n", baza.c_str(), ok.c_str(), result.c_str());
    if (sawDatabaseStep)
      std::printf("dictionaries and lock: %.3f s\n",
                  std::chrono::duration<double>(firstDatabaseStep - t0).count());
    std::printf("database-folder steps: %.3f s\n", databaseStepTime);
    if (const std::int64_t first = firmTimes->firstStepNs) {
      const double pass = double(nanoseconds(end) - first) / 1e9 - ntxTime;
      const int workers = std::min<int>(tav::engine::firmWorkers(), int(firms));
      std::printf("firm pass: %.3f s, %d %s\n", pass, workers,
                  workers > 1 ? "worker processes side by side" : "process");
      std::printf("  step times summed over the firms:\n");
      double steps = 0;
      for (std::size_t i = 0; i < firmRows.size(); ++i) {
        if (!firmTimes->stepCalls[i]) continue;
        const double t = double(firmTimes->stepNs[i]) / 1e9;
        steps += t;
        std::printf("  %-12.*s %8.3f s (%d firms)\n", int(firmRows[i].name.size()),
                    firmRows[i].name.data(), t, int(firmTimes->stepCalls[i]));
      }
      std::printf("  steps together: %.3f s\n", steps);
    }
    std::printf("shared indexes (NTX_PUB): %.3f s\n", ntxTime);
    std::printf("total: %.3f s\n", total);
    std::printf("cp -r of the database folder: %.3f s; ratio %.2f\n", copyTime,
                copyTime > 0 ? total / copyTime : 0.0);
    return result == "00" || result == "01" ? 0 : 1;
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "upgrade_bench: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upgrade_bench: %s\n", e.what());
    return 1;
  }
}

// The firm conversion steps of release 26.01 on one firm of release 25.12, timed against a
// plain copy of that firm's folder: firm_bench --records N --out DIR. The firm holds about
// N records in its tables; DIR is emptied and receives the database. Each step is timed as
// called on its own (each flushes what it replaces); then the same firm, put back as it was,
// is upgraded as the upgrade does it, by the per-firm driver (the steps under one journal,
// the changed files flushed once at its end).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/release_2601.h"
#include "bench/bench_args.h"
#include "engine/firm_driver.h"
#include "engine/release.h"
#include "engine/upgrade_context.h"
#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

namespace fs = std::filesystem;
using namespace tav;

int main(int argc, char** argv) {
  bench::Args a;
  if (!bench::parseArgs(argc, argv, "firm_bench", 100, a)) return 2;
  fs::remove_all(a.out);
  fs::create_directories(a.out);
  win::mapDrive('B', fs::absolute(a.out).string());

  auto t0 = std::chrono::steady_clock::now();
  fixtures::InstallOptions o;
  o.firms = 1;
  o.records = a.records;
  const fixtures::BuildStats built = fixtures::buildInstallation("B:\\prog\\", "B:\\baza\\", o);
  for (std::string_view name : fixtures::kitFirmTemplates()) {
    const std::string file(name.substr(name.find_last_of('\\') + 1));
    fs::remove(fs::path(a.out) / "baza/str" / (file + ".dbf"));
    fs::remove(fs::path(a.out) / "baza/str" / (file + ".fpt"));
    fixtures::TableWriter w("B:\\baza\\str\\" + file, fixtures::currentLayout(fixtures::table(fixtures::Place::Firm, name)));
    w.close();
  }
  fs::create_directories(fs::path(a.out) / "prog/temp");
  std::printf("firm built: %ld records in %ld tables, %.1f MB, %.2f s\n", built.records, built.tables,
              static_cast<double>(built.bytes) / 1e6, bench::since(t0));

  const fs::path firm = fs::path(a.out) / "baza/firma1";
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(firm))
    if (e.is_regular_file()) bytes += e.file_size();
  t0 = std::chrono::steady_clock::now();
  fs::copy(firm, fs::path(a.out) / "copy", fs::copy_options::recursive);
  const double copy = bench::since(t0);
  std::printf("copy of the firm folder: %.1f MB in %.3f s\n", static_cast<double>(bytes) / 1e6, copy);

  // The release as the program assembles it.
  engine::installRelease(app::release2601());
  engine::UpgradeContext up;
  up.programDir = "B:\\prog\\";
  up.dataDir = "B:\\baza\\";
  up.kraje_ue = ",AT,BE,BG,CY,CZ,DE,DK,EE,EL,ES,FI,FR,HR,HU,IE,IT,LT,LU,LV,MT,NL,PT,RO,SE,SI,SK,XI,";
  engine::FirmContext ctx{up, "B:\\baza\\firma1\\", engine::Version::parseOrLowest("025.12.010"), {}};
  double first = 0, second = 0;
  for (const engine::FirmStep& s : engine::release().firmSteps) {
    t0 = std::chrono::steady_clock::now();
    s.run(ctx);
    const double t = bench::since(t0);
    (s.version.number() <= 24 ? first : second) += t;
    std::printf("  %.*s %8.3f s\n", static_cast<int>(s.name.size()), s.name.data(), t);
  }
  dbf::workspace().closeAll();
  std::printf("steps 001-024: %.3f s (%.1f x the copy)\n", first, first / copy);
  std::printf("steps 025-040: %.3f s (%.1f x the copy)\n", second, second / copy);
  std::printf("all steps:     %.3f s (%.1f x the copy)\n", first + second, (first + second) / copy);

  // The firm as it was, upgraded by the per-firm driver.
  fs::remove_all(firm);
  fs::rename(fs::path(a.out) / "copy", firm);
  up.target = engine::Version::parseOrLowest(fixtures::kDatabaseVersion);
  up.databaseVersion = engine::Version::parseOrLowest("025.12.010");
  t0 = std::chrono::steady_clock::now();
  engine::MAKE_WINFIR(up, "B:\\baza\\firma1\\");
  const double driver = bench::since(t0);
  dbf::workspace().closeAll();
  std::printf("the firm's upgrade by the per-firm driver: %.3f s (%.1f x the copy)\n", driver, driver / copy);
  return 0;
}

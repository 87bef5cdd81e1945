// Firm conversion benchmark: firm_bench --records N --out DIR
// Builds a database of release 25.12 with one firm of N records (the fixture builder's
// measure, spread over the firm's tables) and the 26.01 templates in its str\, times a
// plain copy of the firm's folder, then every firm step of the table over the firm, and
// prints both with their ratio.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_args.h"
#include "engine/upgrade_context.h"
#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "platform/core/error.h"
#include "platform/win/path.h"
#include "release/firm/steps.h"

namespace fs = std::filesystem;
using tav::bench::since;

namespace {

std::uint64_t folderBytes(const fs::path& p) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  tav::bench::Args args;
  if (!tav::bench::parseArgs(argc, argv, "firm_bench", 1, args)) return 2;
  try {
    const fs::path dir = fs::absolute(args.out);
    fs::remove_all(dir);
    fs::create_directories(dir);
    tav::win::mapDrive('B', dir.string());
    auto t0 = std::chrono::steady_clock::now();
    tav::fixtures::InstallOptions o;
    o.firms = 1;
    o.records = args.records;
    tav::fixtures::buildInstallation("B:\\prog\\", "B:\\baza\\", o);
    for (std::string_view name : tav::fixtures::kitFirmTemplates()) {
      const auto& t = tav::fixtures::table(tav::fixtures::Place::Firm, name);
      auto slash = name.find_last_of('\\');
      std::string file(slash == std::string_view::npos ? name : name.substr(slash + 1));
      fs::remove(dir / "baza/str" / (file + ".dbf"));
      fs::remove(dir / "baza/str" / (file + ".fpt"));
      tav::fixtures::TableWriter w("B:\\baza\\str\\" + file, tav::fixtures::currentLayout(t));
      w.close();
    }
    fs::create_directories(dir / "prog/temp");
    std::printf("build: %.2f s\n", since(t0));

    const fs::path firm = dir / "baza/firma1";
    const std::uint64_t bytes = folderBytes(firm);
    t0 = std::chrono::steady_clock::now();
    fs::copy(firm, dir / "kopia", fs::copy_options::recursive);
    const double copy = since(t0);
    std::printf("copy of the firm folder (%.1f MB): %.3f s\n", double(bytes) / (1024.0 * 1024.0), copy);

    tav::engine::UpgradeContext up;
    up.cProgDir = "B:\\prog\\";
    up.cDataDir = "B:\\baza\\";
    tav::engine::FirmContext ctx{up, "B:\\baza\\firma1\\", tav::engine::Version(25, 12, 10), {}};
    double steps = 0;
    for (const auto& s : tav::release::firm::firmSteps()) {
      if (!(ctx.cWer < s.version)) continue;
      auto t1 = std::chrono::steady_clock::now();
      s.run(ctx);
      const double t = since(t1);
      steps += t;
      std::printf("  %.*s: %.3f s\n", int(s.name.size()), s.name.data(), t);
    }
    std::printf("firm steps: %.3f s, %.1f times the copy\n", steps, copy > 0 ? steps / copy : 0.0);
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "firm_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Installation benchmark: install_bench --firms N --records M --out DIR [--jobs J]
// Writes an installation with N firms of about M records each (as `mkkit install` does, J firms
// at once; by default as many as mkkit builds at once) into
// DIR/prog and DIR/baza (emptied first), then copies the database folder with `cp -r`, and
// prints both times and their ratio: the cost of writing the tables through the table layer and
// the file layer against the bare cost of writing their bytes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fixtures/builder.h"
#include "platform/core/error.h"
#include "platform/win/path.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int usage() {
  std::fprintf(stderr, "usage: install_bench --firms N --records M --out DIR [--jobs J]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long firms = -1, records = -1, jobs = tav::fixtures::defaultJobs();
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && !std::strcmp(argv[i], "--firms")) firms = std::strtol(argv[++i], nullptr, 10);
    else if (i + 1 < argc && !std::strcmp(argv[i], "--records")) records = std::strtol(argv[++i], nullptr, 10);
    else if (i + 1 < argc && !std::strcmp(argv[i], "--out")) out = argv[++i];
    else if (i + 1 < argc && !std::strcmp(argv[i], "--jobs")) jobs = std::strtol(argv[++i], nullptr, 10);
    else return usage();
  }
  if (firms < 1 || records < 0 || jobs < 1 || out.empty()) return usage();
  try {
    const fs::path dir = fs::absolute(out);
    for (const char* sub : {"prog", "baza", "baza_cp"}) fs::remove_all(dir / sub);
    fs::create_directories(dir);
    tav::win::mapDrive('U', dir.string());

    // Each phase starts with the writes of the one before on the disk.
    ::sync();
    auto t0 = Clock::now();
    tav::fixtures::InstallOptions o;
    o.firms = int(firms);
    o.records = records;
    o.jobs = int(jobs);
    const auto s = tav::fixtures::buildInstallation("U:\\prog\\", "U:\\baza\\", o);
    const double install = since(t0);
    std::printf("install: %ld firms, %ld tables, %ld records, %ld files, %.1f MB, %ld jobs in %.3f s\n", firms,
                s.tables, s.records, s.files, double(s.bytes) / (1024.0 * 1024.0), jobs, install);

    ::sync();
    auto tc = Clock::now();
    const std::string cp = "cp -r '" + (dir / "baza").string() + "' '" + (dir / "baza_cp").string() + "'";
    if (std::system(cp.c_str()) != 0) {
      std::fprintf(stderr, "install_bench: cp -r failed\n");
      return 1;
    }
    const double copy = since(tc);
    fs::remove_all(dir / "baza_cp");
    std::printf("cp -r of the database folder: %.3f s\n", copy);
    std::printf("ratio install / cp -r: %.2f\n", copy > 0 ? install / copy : 0.0);
    return 0;
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "install_bench: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "install_bench: %s\n", e.what());
    return 1;
  }
}

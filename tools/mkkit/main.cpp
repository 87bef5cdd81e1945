// mkkit: builds the synthetic installation kit and installations to upgrade.
//   mkkit kit DIR [--ok T|N] [--year YYYY]
//   mkkit install --program DIR --database DIR [--firms N] [--records M] [--seed S] [--year YYYY]
//                 [--database-version 0YY.MM.NNN] [--jobs J]
//     J firms are built at once (default: the processors, at most 8; the files are the same)
//   mkkit register --program DIR --database DIR [--year YYYY]
//     records that installation in the registry store (TAV_REGISTRY) as its installer did
// DIR is a host folder or a Windows path on a mapped drive (TAV_DRIVE_<L>). Prints what it
// wrote and how long it took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fixtures/builder.h"
#include "platform/core/error.h"
#include "platform/win/path.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: mkkit kit DIR [--ok T|N] [--year YYYY]\n"
               "       mkkit install --program DIR --database DIR [--firms N] [--records M]"
               " [--seed S] [--year YYYY]\n"
               "                     [--database-version 0YY.MM.NNN] [--jobs J]\n"
               "       mkkit register --program DIR --database DIR [--year YYYY]\n");
  return 2;
}

bool isWindowsPath(const std::string& p) {
  return (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
          p[2] == '\\') ||
         p.rfind("\\\\", 0) == 0;
}

// The Windows folder (ending in "\") of a folder given on the command line.
std::string folderOf(const std::string& arg) {
  if (isWindowsPath(arg)) return tav::win::withBackslash(arg);
  return tav::win::withBackslash(
      tav::win::windowsPathOf(std::filesystem::absolute(arg).lexically_normal().string()));
}

void report(const char* what, const tav::fixtures::BuildStats& s, double seconds) {
  std::printf("%s: %ld tables, %ld records, %ld files, %.1f MB in %.2f s\n", what, s.tables,
              s.records, s.files, static_cast<double>(s.bytes) / (1024.0 * 1024.0), seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  std::map<std::string, std::string> opt;
  std::string positional;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return usage();
      opt[a.substr(2)] = argv[++i];
    } else if (positional.empty()) {
      positional = a;
    } else {
      return usage();
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  try {
    if (cmd == "kit") {
      if (positional.empty()) return usage();
      tav::fixtures::KitOptions o;
      if (opt.count("ok")) o.finished = opt["ok"];
      if (opt.count("year")) o.year = opt["year"];
      for (const auto& [k, v] : opt)
        if (k != "ok" && k != "year") return usage();
      std::string dir = folderOf(positional);
      auto s = tav::fixtures::buildKit(dir, o);
      report(("kit " + dir).c_str(), s, seconds());
      return 0;
    }
    if (cmd == "install") {
      if (!positional.empty() || !opt.count("program") || !opt.count("database")) return usage();
      tav::fixtures::InstallOptions o;
      o.jobs = tav::fixtures::defaultJobs();
      for (const auto& [k, v] : opt) {
        if (k == "firms") o.firms = std::atoi(v.c_str());
        else if (k == "records") o.records = std::atol(v.c_str());
        else if (k == "seed") o.seed = std::strtoull(v.c_str(), nullptr, 10);
        else if (k == "year") o.year = v;
        else if (k == "database-version") o.databaseVersion = v;
        else if (k == "jobs") o.jobs = std::atoi(v.c_str());
        else if (k != "program" && k != "database") return usage();
      }
      if (o.firms < 1 || o.records < 0 || o.jobs < 1 || o.databaseVersion.size() != 10) return usage();
      std::string prog = folderOf(opt["program"]), data = folderOf(opt["database"]);
      auto s = tav::fixtures::buildInstallation(prog, data, o);
      report(("installation " + prog + " + " + data + ", " + std::to_string(o.firms) + " firms")
                 .c_str(),
             s, seconds());
      return 0;
    }
    if (cmd == "register") {
      if (!positional.empty() || !opt.count("program") || !opt.count("database")) return usage();
      for (const auto& [k, v] : opt)
        if (k != "program" && k != "database" && k != "year") return usage();
      std::string year = opt.count("year") ? opt["year"] : "2026";
      if (!tav::fixtures::recordInstallation(folderOf(opt["program"]), folderOf(opt["database"]), year)) {
        std::fprintf(stderr, "mkkit: the registry store cannot be written\n");
        return 1;
      }
      std::printf("registry: HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\%s\n", year.c_str());
      return 0;
    }
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "mkkit: %s\n", e.what());
    return 1;
  }
  return usage();
}

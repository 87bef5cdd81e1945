#pragma once
// Command line and timing shared by the benchmark programs: <name> --records N --out DIR.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tav::bench {

inline double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Args {
  long records = -1;
  std::string out;
};

// False (after printing the usage) when the arguments are not exactly the two options with
// at least `minRecords` records.
inline bool parseArgs(int argc, char** argv, const char* name, long minRecords, Args& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) a.records = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--out") == 0) a.out = argv[i + 1];
    else a.records = -1;
  }
  if (a.records < minRecords || a.out.empty() || argc != 5) {
    std::fprintf(stderr, "usage: %s --records N --out DIR\n", name);
    return false;
  }
  return true;
}

}  // namespace tav::bench

#pragma once
// A fixture kit with an installed program of release 25.12.010 and its database (no firms),
// on a temporary drive whose current folder is the kit, as when the installer runs.
#include <map>
#include <string>
#include <vector>

#include "engine/upgrade_context.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/firm_folders.h"

namespace tav::test {

class ProgramFixture {
 public:
  ProgramFixture();
  ~ProgramFixture();

  TempDrive d;
  RecordingTime time;
  const std::string kit;   // T:\kit\ (the current folder)
  const std::string prog;  // T:\prog\ (the installed program)
  const std::string data;  // T:\baza\ (its database)

  engine::UpgradeContext context();

  // Host-side files below a folder of the drive ("prog"): relative path -> content.
  std::map<std::string, std::string> snapshot(const std::string& rel) const;
  // The content of a file of the drive ("kit/tav.exe").
  std::string read(const std::string& rel) const { return d.read(rel); }
  bool has(const std::string& rel) const { return d.has(rel); }
};

// One field of the first record of a table (a Windows path), as the table layer reads it.
std::string field(const std::string& table, const std::string& name);

// The progress frame as the steps drive it: every restart and the advances after it.
class RecordingProgress : public library::Progress {
 public:
  struct Restart {
    double total;
    std::string caption;
    int advances = 0;
  };
  void restart(double total, std::string_view caption) override {
    restarts.push_back({total, std::string(caption)});
  }
  void advance() override {
    if (restarts.empty()) restarts.push_back({0, "(none)"});
    ++restarts.back().advances;
  }
  std::vector<Restart> restarts;
};

}  // namespace tav::test

#pragma once
// A temporary host folder mapped as drive C:, the only drive while the object lives, with
// the installer's current folder on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/path.h"

namespace tav::shell::testing {

class TempDrive {
 public:
  explicit TempDrive(const std::string& tag, const std::string& currentFolder = "C:\\") {
    root = std::filesystem::temp_directory_path() /
           ("tav_" + tag + "_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(c());
    for (char l : win::mappedDrives()) saved_.emplace_back(l, *win::driveRoot(l));
    for (auto& [l, dir] : saved_) win::mapDrive(l, "");
    win::mapDrive('C', c().string());
    savedFolder_ = win::currentFolder();
    std::filesystem::create_directories(c() / currentFolder.substr(3));
    win::setCurrentFolder(currentFolder);
  }
  ~TempDrive() {
    win::mapDrive('C', "");
    for (auto& [l, dir] : saved_) win::mapDrive(l, dir);
    win::setCurrentFolder(savedFolder_);
    std::filesystem::remove_all(root);
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The host folder of drive C:.
  std::filesystem::path c() const { return root / "c"; }
  std::filesystem::path root;

 private:
  std::vector<std::pair<char, std::string>> saved_;
  std::string savedFolder_;
};

}  // namespace tav::shell::testing

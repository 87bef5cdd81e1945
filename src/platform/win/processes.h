#pragma once
// The process list: the image file name of every running process, without its folder, in
// the ANSI code page. On the host it is the last component of the command's first word
// (so a Windows program run under a compatibility layer shows as "tav.exe"), or the
// kernel's name of the process when it has no command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::win {

// nullopt when the list cannot be taken.
std::optional<std::vector<std::string>> processImageNames();

// Whether a process of that image name runs, compared case-insensitively as Windows does.
bool isProcessRunning(std::string_view imageName);

// Replaces the host's list with `names` (nullopt: a list that cannot be taken) while alive.
class ScopedProcessList {
 public:
  explicit ScopedProcessList(std::optional<std::vector<std::string>> names);
  ~ScopedProcessList();
  ScopedProcessList(const ScopedProcessList&) = delete;
  ScopedProcessList& operator=(const ScopedProcessList&) = delete;

 private:
  bool prevActive_;
  std::optional<std::vector<std::string>> prevNames_;
};

}  // namespace tav::win

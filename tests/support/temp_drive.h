#pragma once
// A temporary host folder mapped as a drive letter for the life of the object. The previous
// mapping of the letter (of every letter for an only drive), the current folder and the
// read-only folder marks are put back afterwards and the folder is removed.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tav::test {

// A new empty host folder in the system's temporary folder, named `prefix` and a unique end.
std::string newHostFolder(std::string_view prefix);

class TempDrive {
 public:
  explicit TempDrive(char letter = 'T');
  // The drive as the only one mapped while the object lives, with `currentFolder` (a folder
  // on it, created when missing, e.g. "C:\\kit\\") as the current folder.
  struct OnlyDrive {
    std::string currentFolder;
  };
  TempDrive(char letter, const OnlyDrive& only);
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  char letter() const { return letter_; }
  const std::string& hostRoot() const { return host_; }
  // "T:\" followed by `rel` (Windows path below the drive root).
  std::string win(std::string_view rel = {}) const;
  // The host path of `rel` ("a/b" or "a\b"), spelled exactly as given (no case resolution).
  std::string host(std::string_view rel) const;

  // Host-side helpers for setting up and checking files exactly as named.
  void write(std::string_view rel, std::string_view content) const;
  std::string read(std::string_view rel) const;
  bool has(std::string_view rel) const;
  void makeDir(std::string_view rel) const;
  // Names directly in the folder `rel`, in byte order.
  std::vector<std::string> names(std::string_view rel = {}) const;
  // Takes the write permissions away (the layer reports "R").
  void makeReadOnly(std::string_view rel) const;

 private:
  char letter_;
  std::string host_;
  std::string previousRoot_;
  std::string previousCurrent_;
  std::vector<std::pair<char, std::string>> hidden_;  // letters unmapped for an only drive
};

}  // namespace tav::test

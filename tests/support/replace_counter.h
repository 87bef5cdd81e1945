#pragma once
// Counts how many times a file is put in place by a rename into its folder (an atomic
// rewrite), watching the folder with inotify from construction on.
#include <string>

namespace tav::test {

class ReplaceCounter {
 public:
  explicit ReplaceCounter(const std::string& hostFile);
  ~ReplaceCounter();
  ReplaceCounter(const ReplaceCounter&) = delete;
  ReplaceCounter& operator=(const ReplaceCounter&) = delete;
  // The renames onto the file seen so far.
  int count();

 private:
  std::string name_;
  int fd_ = -1;
  int count_ = 0;
};

}  // namespace tav::test

#pragma once
// Files of this process grow to at most a given size while the object lives: writes past it
// fail as on a full disk, after writing what fits. Unlike the file layer's disk-space hook it
// leaves writes on the threads that make them.
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

namespace tav::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::uint64_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit l = old_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void lift() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

}  // namespace tav::test

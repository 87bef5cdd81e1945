#include "support/replace_counter.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace tav::test {

ReplaceCounter::ReplaceCounter(const std::string& hostFile)
    : name_(std::filesystem::path(hostFile).filename()) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0)
    inotify_add_watch(fd_, std::filesystem::path(hostFile).parent_path().c_str(), IN_MOVED_TO);
}

ReplaceCounter::~ReplaceCounter() {
  if (fd_ >= 0) ::close(fd_);
}

int ReplaceCounter::count() {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && name_ == e->name) ++count_;
      p += sizeof(inotify_event) + e->len;
    }
  }
  return count_;
}

}  // namespace tav::test

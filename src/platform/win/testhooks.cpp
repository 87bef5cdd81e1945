#include "platform/win/testhooks.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>

#include "platform/win/file.h"
#include "platform/win/host_io.h"
#include "platform/win/path.h"

namespace tav::win {
namespace {

std::mutex gMutex;
std::set<std::string> gReadOnly;  // host folders
std::atomic<bool> gAny{false};

std::string trimSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

namespace detail {
bool isWriteProtected(const std::string& host) {
  if (!gAny.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(gMutex);
  std::string h = trimSlash(host);
  for (const auto& f : gReadOnly) {
    if (f == "/" || h == f || (h.size() > f.size() && h.compare(0, f.size(), f) == 0 &&
                               h[f.size()] == '/'))
      return true;
  }
  return false;
}
}  // namespace detail

namespace testhooks {

void setFolderReadOnly(std::string_view winFolder, bool readOnly) {
  auto host = hostPath(winFolder);
  if (!host) return;
  std::lock_guard lock(gMutex);
  if (readOnly) gReadOnly.insert(trimSlash(*host));
  else gReadOnly.erase(trimSlash(*host));
  gAny = !gReadOnly.empty();
}

void clearReadOnlyFolders() {
  std::lock_guard lock(gMutex);
  gReadOnly.clear();
  gAny = false;
}

BusyFile::BusyFile(std::string_view winPath, bool exclusive) {
  auto host = hostPath(winPath);
  if (!host) detail::throwFileError("Open error", "BusyFile", winPath, 21, kErrPathNotFound);
  int status[2], control[2];
  if (::pipe2(status, O_CLOEXEC) != 0) throw RuntimeError("pipe failed");
  if (::pipe2(control, O_CLOEXEC) != 0) {
    ::close(status[0]);
    ::close(status[1]);
    throw RuntimeError("pipe failed");
  }
  const char* path = host->c_str();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls.
    ::close(status[0]);
    ::close(control[1]);
    int fd = ::open(path, exclusive ? O_RDWR : O_RDONLY);
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(File::kShareLockOffset);
    fl.l_len = 1;
    char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0) ? '1' : '0';
    (void)!::write(status[1], &ok, 1);
    char c;
    while (::read(control[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(status[1]);
  ::close(control[0]);
  if (pid < 0) {
    ::close(status[0]);
    ::close(control[1]);
    throw RuntimeError("fork failed");
  }
  char ok = '0';
  ssize_t n;
  do n = ::read(status[0], &ok, 1);
  while (n < 0 && errno == EINTR);
  ::close(status[0]);
  child_ = pid;
  control_ = control[1];
  if (n != 1 || ok != '1') {
    release();
    detail::throwFileError("Open error", "BusyFile", winPath, 21, kErrSharingViolation);
  }
}

void BusyFile::release() {
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (child_ > 0) {
    int st;
    while (::waitpid(child_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  child_ = -1;
}

BusyFile::~BusyFile() { release(); }

}  // namespace testhooks
}  // namespace tav::win

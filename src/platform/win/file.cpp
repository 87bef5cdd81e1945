#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/host_io.h"
#include "platform/win/path.h"

namespace tav::win {
namespace {

constexpr int kGenCreate = 20;
constexpr int kGenOpen = 21;
constexpr int kGenRead = 23;
constexpr int kGenWrite = 24;

bool setLock(int fd, short type, std::uint64_t offset, std::uint64_t length, int& err) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
  err = errno;
  return false;
}

// The files marked for copy on write, by identity: their saved and scratch names.
struct CopyMark {
  std::string saved, scratch;
};
struct CopyMarks {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, CopyMark> marks;
};
CopyMarks& copyMarks() {
  static CopyMarks m;
  return m;
}
// Changes with every new mark (0: no marks), so that an open looks a file up once per mark.
std::atomic<unsigned> gMarks{0};
unsigned gLastGeneration = 0;

// Copies the marked file open as `fd` (the file `st`) under its scratch name, which then
// replaces the saved name; the mark goes. Throws RuntimeError (the mark then stays).
// The mark of the file `st`, when it has one.
std::optional<CopyMark> markOf(const struct stat& st) {
  auto& m = copyMarks();
  std::lock_guard lock(m.mutex);
  auto it = m.marks.find({st.st_dev, st.st_ino});
  if (it == m.marks.end()) return std::nullopt;
  return it->second;
}

void forgetMark(const struct stat& st) {
  auto& m = copyMarks();
  std::lock_guard lock(m.mutex);
  m.marks.erase({st.st_dev, st.st_ino});
}

// Makes the copy of the marked file open as `fd` (the file `st`) under `scratch`, held
// exclusively, with the file's mode, and with its data and times when `withData`.
File copyUnder(int fd, const struct stat& st, const std::string& scratch, bool withData) {
  File copy = File::open(scratch, Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
  if (withData) detail::copyData(fd, scratch, copy);
  ::fchmod(copy.handle(), st.st_mode & 07777);
  if (withData) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(copy.handle(), times);
  }
  return copy;
}

void copyMarked(int fd, const struct stat& st) {
  const std::optional<CopyMark> mark = markOf(st);
  if (!mark) return;
  {
    File copy = copyUnder(fd, st, mark->scratch, true);
    // Write-ahead order, so that a power cut never leaves the saved name on a changed file:
    // the copy's data reaches the disk before the rename, the rename (a change of the saved
    // name's folder) before the caller's first change of the file.
    copy.flush();
  }
  auto scratch = hostPath(mark->scratch), saved = hostPath(mark->saved);
  if (!scratch || !saved || ::rename(scratch->c_str(), saved->c_str()) != 0)
    detail::throwFileError("Write error", "FCOPY", mark->saved, kGenWrite,
                           scratch && saved ? detail::winErrorOf(errno) : kErrPathNotFound);
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("rename", *saved);
  detail::noteRemoved(*scratch);
  detail::noteCreated(*saved);
  flushPath(mark->saved.substr(0, mark->saved.find_last_of('\\') + 1));
  forgetMark(st);
}

// For an exclusive hold `fd` of the marked file `st` under the name `host`: a copy of the
// file (with `withData`; else an empty file) takes the name and `fd` goes over to it, with
// the hold; the saved name keeps the file. The mark goes. False, with nothing done, when the
// file is not marked or `host` no longer names it. Throws RuntimeError (the mark then stays,
// and `fd` still holds the file).
bool copyTakesName(int fd, const struct stat& st, const std::string& host, bool withData) {
  const std::optional<CopyMark> mark = markOf(st);
  if (!mark) return false;
  struct stat named;
  if (::stat(host.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return false;
  File copy = copyUnder(fd, st, mark->scratch, withData);
  auto scratch = hostPath(mark->scratch);
  if (!scratch) detail::throwFileError("Write error", "FCOPY", mark->scratch, kGenWrite, kErrPathNotFound);
  // The names are exchanged, and the scratch name (now the file's) removed: a rename over the
  // name would make the file system write the copy out at once, and the change that follows
  // would write it again.
  if (::renameat2(AT_FDCWD, scratch->c_str(), AT_FDCWD, host.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(scratch->c_str());
  } else if (::rename(scratch->c_str(), host.c_str()) != 0) {
    detail::throwFileError("Write error", "FCOPY", mark->scratch, kGenWrite, detail::winErrorOf(errno));
  }
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("rename", host);
  detail::noteRemoved(*scratch);
  // The copy's open, with its exclusive hold, becomes `fd`; the file's own open (and its
  // hold) ends here.
  if (::dup2(copy.handle(), fd) < 0)
    detail::throwFileError("Write error", "FCOPY", mark->scratch, kGenWrite, detail::winErrorOf(errno));
  forgetMark(st);
  return true;
}

bool isMarked(const struct stat& st) { return markOf(st).has_value(); }

// The deferral of flushes: host path prefixes (with a trailing slash) and what was noted.
struct Deferral {
  std::mutex mutex;
  bool on = false;
  std::string under, except;
  std::vector<std::string> noted;
};
Deferral& deferral() {
  static Deferral d;
  return d;
}
std::atomic<bool> gDeferring{false};

// True (and the path noted) when a flush of `host` is deferred.
bool deferred(const std::string& host, std::string_view winPath) {
  if (!gDeferring.load(std::memory_order_acquire)) return false;
  Deferral& d = deferral();
  std::lock_guard lock(d.mutex);
  if (!d.on) return false;
  std::string h = host;
  if (h.empty() || h.back() != '/') h += '/';
  if (h.compare(0, d.under.size(), d.under) != 0) return false;
  if (!d.except.empty() && h.compare(0, d.except.size(), d.except) == 0) return false;
  if (std::find(d.noted.begin(), d.noted.end(), winPath) == d.noted.end())
    d.noted.emplace_back(winPath);
  return true;
}

}  // namespace

namespace {
std::atomic<void (*)()> gBackgroundWait{nullptr};
}

void setBackgroundWritesWait(void (*wait)()) { gBackgroundWait.store(wait, std::memory_order_release); }

void waitBackgroundWrites() {
  if (auto wait = gBackgroundWait.load(std::memory_order_acquire)) wait();
}

bool writesObserved() { return detail::spaceLimited() || detail::recordingEvents(); }

void File::settleMarks() {
  if (gMarks.load(std::memory_order_acquire) != marksSeen_) beforeChange();
}

void File::beforeChange() {
  const unsigned generation = gMarks.load(std::memory_order_acquire);
  if (generation == marksSeen_) return;
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    detail::throwFileError("Write error", "FWRITE", winPath_, kGenWrite, detail::winErrorOf(errno));
  if (!exclusive_ || rangeLocks_ != 0 || !copyTakesName(fd_, st, hostPath_, true)) copyMarked(fd_, st);
  marksSeen_ = generation;
}

void markCopyOnWrite(std::string_view winPath, std::string_view saved, std::string_view scratch) {
  waitBackgroundWrites();
  auto host = tav::win::hostPath(winPath);
  struct stat st;
  if (!host) detail::throwFileError("Open error", "FOPEN", winPath, kGenOpen, kErrPathNotFound);
  if (::stat(host->c_str(), &st) != 0)
    detail::throwFileError("Open error", "FOPEN", winPath, kGenOpen, detail::winErrorOfPath(errno, *host));
  auto& m = copyMarks();
  std::lock_guard lock(m.mutex);
  m.marks[{st.st_dev, st.st_ino}] = CopyMark{std::string(saved), std::string(scratch)};
  unsigned next = ++gLastGeneration;
  if (next == 0) next = ++gLastGeneration;
  gMarks.store(next, std::memory_order_release);
}

void clearCopyOnWrite() {
  waitBackgroundWrites();
  auto& m = copyMarks();
  std::lock_guard lock(m.mutex);
  m.marks.clear();
  gMarks.store(0, std::memory_order_release);
}

namespace detail {
void copyData(int from, std::string_view fromName, File& to) {
  off_t inOff = 0, outOff = 0;
  // Under a test hook's space limit the copy goes through File::writeAt, which counts it.
  bool fallback = spaceLimited();
  while (!fallback) {
    ssize_t n = ::copy_file_range(from, &inOff, to.handle(), &outOff, std::size_t(1) << 30, 0);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        fallback = true;
        break;
      }
      throwFileError("Write error", "FCOPY", to.windowsPath(), kGenWrite, winErrorOf(errno));
    }
  }
  std::vector<char> buf(std::size_t(1) << 20);
  for (std::uint64_t off = std::uint64_t(inOff);;) {
    ssize_t n = ::pread(from, buf.data(), buf.size(), off_t(off));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throwFileError("Read error", "FCOPY", fromName, kGenRead, winErrorOf(errno));
    if (n == 0) break;
    to.writeAt(off, buf.data(), std::size_t(n));
    off += std::uint64_t(n);
  }
}

void copyBeforeChange(const std::string& host) {
  if (gMarks.load(std::memory_order_acquire) == 0) return;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !isMarked(st)) return;
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) detail::throwFileError("Read error", "FCOPY", host, kGenRead, detail::winErrorOf(errno));
  try {
    copyMarked(fd, st);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}
}  // namespace detail

File File::open(std::string_view winPath, Access access, Share share,
                Disposition disposition) {
  const bool creating = disposition != Disposition::OpenExisting;
  const char* what = creating ? "Create error" : "Open error";
  const char* op = creating ? "FCREATE" : "FOPEN";
  const int gen = creating ? kGenCreate : kGenOpen;
  auto resolved = detail::resolve(winPath);
  if (!resolved) detail::throwFileError(what, op, winPath, gen, kErrPathNotFound);
  const std::string* host = &resolved->host;

  const bool writing = access == Access::ReadWrite || creating;
  if (writing && detail::isWriteProtected(*host))
    detail::throwFileError(what, op, winPath, gen, kErrAccessDenied);
  if (creating) detail::noteChange(*host);
  // A name the folder's names certainly lack is created without a look first (exclusively:
  // a file made meanwhile by someone else is looked at after all).
  const int mode = O_CLOEXEC | ((writing || share == Share::Exclusive) ? O_RDWR : O_RDONLY);
  int fd = -1;
  bool existed = true;
  struct stat st {};
  if (creating && resolved->certain && !resolved->found) {
    fd = ::open(host->c_str(), mode | O_CREAT | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) existed = false;
  }
  if (existed) {
    existed = ::stat(host->c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode))
      detail::throwFileError(what, op, winPath, gen, kErrAccessDenied);
    if (existed && disposition == Disposition::CreateNew)
      detail::throwFileError(what, op, winPath, gen, kErrFileExists);
    if (existed && writing && !(st.st_mode & S_IWUSR))  // read-only attribute
      detail::throwFileError(what, op, winPath, gen, kErrAccessDenied);
    // An exclusive hold needs a write lock, hence a descriptor open for writing.
    int flags = mode;
    if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
    if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
    fd = ::open(host->c_str(), flags, 0666);
  }
  if (fd < 0 && !writing && (errno == EACCES || errno == EROFS)) {
    // Read-only host file held exclusively: the best the host allows is a shared hold.
    fd = ::open(host->c_str(), O_CLOEXEC | O_RDONLY);
    share = Share::Shared;
  }
  if (fd < 0) detail::throwFileError(what, op, winPath, gen, detail::winErrorOfPath(errno, *host));
  if (creating && !existed) detail::noteCreated(*host);

  int err = 0;
  short type = share == Share::Exclusive ? F_WRLCK : F_RDLCK;
  if (!setLock(fd, type, kShareLockOffset, 1, err)) {
    ::close(fd);
    int code = (err == EAGAIN || err == EACCES) ? kErrSharingViolation : detail::winErrorOf(err);
    detail::throwFileError(what, op, winPath, gen, code);
  }
  if (disposition == Disposition::CreateAlways && existed) {
    if (gMarks.load(std::memory_order_acquire) != 0) {
      try {
        if (share != Share::Exclusive || !copyTakesName(fd, st, *host, false)) copyMarked(fd, st);
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    if (detail::recordingEvents()) [[unlikely]]
      detail::recordEvent("write", *host);
    if (::ftruncate(fd, 0) != 0) {
      int e = errno;
      ::close(fd);
      detail::throwFileError(what, op, winPath, gen, detail::winErrorOf(e));
    }
    if (detail::spaceLimited()) detail::releaseSpace(*host, std::uint64_t(st.st_size));
  }
  File f;
  f.fd_ = fd;
  f.writable_ = writing;
  f.exclusive_ = share == Share::Exclusive;
  f.winPath_ = std::string(winPath);
  f.hostPath_ = *host;
  return f;
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      writable_(other.writable_),
      exclusive_(other.exclusive_),
      rangeLocks_(other.rangeLocks_),
      marksSeen_(other.marksSeen_),
      winPath_(std::move(other.winPath_)),
      hostPath_(std::move(other.hostPath_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    exclusive_ = other.exclusive_;
    rangeLocks_ = other.rangeLocks_;
    marksSeen_ = other.marksSeen_;
    winPath_ = std::move(other.winPath_);
    hostPath_ = std::move(other.hostPath_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::size_t File::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd_, out + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      detail::throwFileError("Read error", "FREAD", winPath_, kGenRead, detail::winErrorOf(errno));
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  return done;
}

void File::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (!writable_)
    detail::throwFileError("Write error", "FWRITE", winPath_, kGenWrite, kErrAccessDenied);
  if (gMarks.load(std::memory_order_relaxed) != marksSeen_) [[unlikely]]
    beforeChange();
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("write", hostPath_);
  detail::noteChange(hostPath_);
  const auto* in = static_cast<const char*>(data);
  std::size_t fits = count;
  if (detail::spaceLimited()) [[unlikely]]
    fits = detail::claimSpace(hostPath_, size(), offset, count);
  std::size_t done = 0;
  while (done < fits) {
    ssize_t n = ::pwrite(fd_, in + done, fits - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      detail::throwFileError("Write error", "FWRITE", winPath_, kGenWrite,
                             detail::winErrorOf(errno));
    }
    done += std::size_t(n);
  }
  if (fits < count)
    detail::throwFileError("Write error", "FWRITE", winPath_, kGenWrite, kErrDiskFull);
}

std::uint64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    detail::throwFileError("Read error", "FSIZE", winPath_, kGenRead, detail::winErrorOf(errno));
  return std::uint64_t(st.st_size);
}

void File::truncate(std::uint64_t size) {
  if (!writable_)
    detail::throwFileError("Write error", "FTRUNCATE", winPath_, kGenWrite, kErrAccessDenied);
  if (gMarks.load(std::memory_order_relaxed) != marksSeen_) [[unlikely]]
    beforeChange();
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("write", hostPath_);
  detail::noteChange(hostPath_);
  const std::uint64_t before = detail::spaceLimited() ? this->size() : 0;
  if (detail::spaceLimited() && !detail::claimGrowth(hostPath_, before, size))
    detail::throwFileError("Write error", "FTRUNCATE", winPath_, kGenWrite, kErrDiskFull);
  if (::ftruncate(fd_, off_t(size)) != 0)
    detail::throwFileError("Write error", "FTRUNCATE", winPath_, kGenWrite,
                           detail::winErrorOf(errno));
  if (detail::spaceLimited() && size < before) detail::releaseSpace(hostPath_, before - size);
}

void File::flush() {
  if (fd_ >= 0 && deferred(hostPath_, winPath_)) return;
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL)
    detail::throwFileError("Write error", "FFLUSH", winPath_, kGenWrite, detail::winErrorOf(errno));
  if (fd_ >= 0 && detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("sync", hostPath_);
}

void flushPath(std::string_view winPath) {
  waitBackgroundWrites();
  auto host = hostPath(winPath.empty() ? std::string_view(".") : winPath);
  if (!host) detail::throwFileError("Write error", "FFLUSH", winPath, kGenWrite, kErrPathNotFound);
  while (host->size() > 1 && host->back() == '/') host->pop_back();
  if (deferred(*host, winPath)) return;
  int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) detail::throwFileError("Write error", "FFLUSH", winPath, kGenWrite, detail::winErrorOfPath(errno, *host));
  struct stat st;
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  const int rc = folder ? ::fsync(fd) : ::fdatasync(fd), err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL)
    detail::throwFileError("Write error", "FFLUSH", winPath, kGenWrite, detail::winErrorOf(err));
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("sync", *host);
}

void flushPaths(std::span<const std::string> winPaths) {
  waitBackgroundWrites();
  std::vector<std::exception_ptr> failures(winPaths.size());
  std::atomic<std::size_t> next{0};
  auto flushSome = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < winPaths.size();) {
      try {
        flushPath(winPaths[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  constexpr std::size_t kAtOnce = 8;
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < std::min(winPaths.size(), kAtOnce); ++i) {
    try {
      others.emplace_back(flushSome);
    } catch (const std::system_error&) {
      break;  // no thread left: the ones running and this one flush the rest
    }
  }
  flushSome();
  for (std::thread& t : others) t.join();
  for (const std::exception_ptr& f : failures)
    if (f) std::rethrow_exception(f);
}

namespace {

void startWritebackOf(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

}  // namespace

void startFlushPath(std::string_view winPath) {
  waitBackgroundWrites();
  auto host = hostPath(winPath);
  if (!host || deferred(*host, winPath)) return;
  startWritebackOf(*host);
}

void startWriteback(std::string_view winPath) {
  waitBackgroundWrites();
  if (auto host = hostPath(winPath)) startWritebackOf(*host);
}

void deferFlushes(std::string_view folder, std::string_view except) {
  waitBackgroundWrites();
  auto prefix = [](std::string_view winPath) {
    std::string h = hostPath(winPath).value_or(std::string());
    if (!h.empty() && h.back() != '/') h += '/';
    return h;
  };
  Deferral& d = deferral();
  std::string under = prefix(folder), out = except.empty() ? std::string() : prefix(except);
  std::lock_guard lock(d.mutex);
  d.on = !under.empty();
  d.under = std::move(under);
  d.except = std::move(out);
  d.noted.clear();
  gDeferring.store(d.on, std::memory_order_release);
}

std::vector<std::string> endDeferredFlushes() {
  waitBackgroundWrites();
  Deferral& d = deferral();
  std::lock_guard lock(d.mutex);
  gDeferring.store(false, std::memory_order_release);
  d.on = false;
  return std::exchange(d.noted, {});
}

bool File::tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (length == 0) return true;
  if (offset >= kShareLockOffset || length > kShareLockOffset - offset)
    detail::throwFileError("Lock error", "FLOCK", winPath_, 0, 87);  // invalid parameter
  int err = 0;
  if (setLock(fd_, exclusive ? F_WRLCK : F_RDLCK, offset, length, err)) {
    ++rangeLocks_;
    return true;
  }
  if (err == EAGAIN || err == EACCES) return false;
  detail::throwFileError("Lock error", "FLOCK", winPath_, 0, detail::winErrorOf(err));
}

void File::lockWait(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (length == 0) return;
  if (offset >= kShareLockOffset || length > kShareLockOffset - offset)
    detail::throwFileError("Lock error", "FLOCK", winPath_, 0, 87);
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(offset);
  fl.l_len = off_t(length);
  while (::fcntl(fd_, F_OFD_SETLKW, &fl) != 0) {
    if (errno != EINTR) detail::throwFileError("Lock error", "FLOCK", winPath_, 0, detail::winErrorOf(errno));
  }
  ++rangeLocks_;
}

void File::unlock(std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || offset >= kShareLockOffset) return;
  int err = 0;
  setLock(fd_, F_UNLCK, offset, std::min(length, kShareLockOffset - offset), err);
  --rangeLocks_;
}

bool isFileHeld(std::string_view winPath) {
  auto host = hostPath(winPath);
  if (!host) return false;
  return detail::isHostFileHeld(*host);
}

namespace detail {
bool isHostFileHeld(const std::string& host) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(File::kShareLockOffset);
  fl.l_len = 1;
  bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
}  // namespace detail

}  // namespace tav::win

#include "platform/win/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/host_io.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"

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

// Makes a copy of the file open as `fd` (the file `st`) under `scratch`, held exclusively,
// with the file's mode, and with its data and times when `withData`.
File copyUnder(int fd, const struct stat& st, std::string_view scratch, bool withData) {
  File copy = File::open(scratch, Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
  if (withData) detail::copyData(fd, scratch, copy);
  ::fchmod(copy.handle(), st.st_mode & 07777);
  if (withData) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(copy.handle(), times);
  }
  return copy;
}

// The change watch: its folder and exception as host path prefixes (with a trailing slash).
struct Watch {
  std::mutex mutex;
  ChangeHook hook = nullptr;
  std::string under, except;
  std::vector<std::string> noted;  // the Windows paths whose flushes wait for the watch
};
Watch& watch() {
  static Watch w;
  return w;
}
// Changes with every new watch (0: none), so that an open asks about a file once per watch.
std::atomic<unsigned> gWatch{0};
unsigned gLastWatch = 0;

// The hook of the watch when `host` lies under its folder.
ChangeHook watchedBy(const std::string& host) {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  const std::string h = host + '/';
  if (!w.hook || h.size() <= w.under.size() || h.compare(0, w.under.size(), w.under) != 0) return nullptr;
  if (!w.except.empty() && h.compare(0, w.except.size(), w.except) == 0) return nullptr;
  return w.hook;
}

// True (and the path noted) when a flush of `host` (a file, or a folder's entries) waits for
// the end of the watch: under its folder, the folder itself included, not under its exception.
bool deferred(const std::string& host, std::string_view winPath) {
  if (gWatch.load(std::memory_order_acquire) == 0) return false;
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  if (!w.hook) return false;
  std::string h = host;
  if (h.empty() || h.back() != '/') h += '/';
  if (h.compare(0, w.under.size(), w.under) != 0) return false;
  if (!w.except.empty() && h.compare(0, w.except.size(), w.except) == 0) return false;
  if (std::find(w.noted.begin(), w.noted.end(), winPath) == w.noted.end()) w.noted.emplace_back(winPath);
  return true;
}

}  // namespace

void watchChanges(std::string_view folder, std::string_view except, ChangeHook hook) {
  auto prefix = [](std::string_view winPath) {
    std::string h = hostPath(winPath).value_or(std::string());
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (!h.empty()) h += '/';
    return h;
  };
  std::string under = prefix(folder);
  std::string out = except.empty() ? std::string() : prefix(except);
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  w.hook = under.empty() ? nullptr : hook;
  w.under = std::move(under);
  w.except = std::move(out);
  w.noted.clear();
  unsigned next = 0;
  if (w.hook) {
    next = ++gLastWatch;
    if (next == 0) next = ++gLastWatch;
  }
  gWatch.store(next, std::memory_order_release);
}

std::vector<std::string> endWatch() {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  w.hook = nullptr;
  gWatch.store(0, std::memory_order_release);
  return std::exchange(w.noted, {});
}

void detail::beforeChangeOf(const std::string& host, bool present, Change kind, File* open) {
  if (gWatch.load(std::memory_order_acquire) == 0) return;
  if (ChangeHook hook = watchedBy(host)) hook(host, present, kind, open);
}

std::optional<FileId> fileIdOf(std::string_view winPath) {
  auto host = hostPath(winPath);
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
  return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

void File::beforeChange() {
  const unsigned watching = gWatch.load(std::memory_order_acquire);
  if (watching == watchSeen_) return;
  if (watching != 0) detail::beforeChangeOf(hostPath_, true, Change::Write, this);
  watchSeen_ = watching;
}

FileId File::id() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    detail::throwFileError("Read error", "FSTAT", winPath_, kGenRead, detail::winErrorOf(errno));
  return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

bool File::giveNameToCopy(std::string_view scratch, bool withData) {
  if (fd_ < 0 || !exclusive_ || rangeLocks_ != 0) return false;
  struct stat st, named;
  if (::fstat(fd_, &st) != 0 || ::stat(hostPath_.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
      named.st_ino != st.st_ino)
    return false;
  File copy = copyUnder(fd_, st, scratch, withData);
  auto host = win::hostPath(scratch);
  if (!host) detail::throwFileError("Write error", "FCOPY", scratch, kGenWrite, kErrPathNotFound);
  // The names are exchanged, and the scratch name (now the file's) removed: a rename over the
  // name would make the file system write the copy out at once, and the change that follows
  // would write it again.
  if (::renameat2(AT_FDCWD, host->c_str(), AT_FDCWD, hostPath_.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(host->c_str());
  } else if (::rename(host->c_str(), hostPath_.c_str()) != 0) {
    detail::throwFileError("Write error", "FCOPY", scratch, kGenWrite, detail::winErrorOf(errno));
  }
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("rename", hostPath_);
  detail::noteRemoved(*host);
  // The copy's open, with its exclusive hold, becomes this one's; the file's own open (and
  // its hold) ends here.
  if (::dup2(copy.handle(), fd_) < 0)
    detail::throwFileError("Write error", "FCOPY", scratch, kGenWrite, detail::winErrorOf(errno));
  return true;
}

int File::removeName() {
  if (fd_ < 0 || !exclusive_) return kErrSharingViolation;
  struct stat st, named;
  if (::fstat(fd_, &st) != 0) return detail::winErrorOf(errno);
  if (::lstat(hostPath_.c_str(), &named) != 0) return detail::winErrorOfPath(errno, hostPath_);
  if (named.st_dev != st.st_dev || named.st_ino != st.st_ino) return kErrFileNotFound;
  if (detail::isWriteProtected(hostPath_) || !(named.st_mode & S_IWUSR)) return kErrAccessDenied;
  try {
    detail::beforeChangeOf(hostPath_, true, Change::Erase);
  } catch (const RuntimeError& e) {
    return e.osCode ? e.osCode : kErrAccessDenied;
  }
  detail::noteChange(hostPath_);
  // Only the holder removes this name, and it holds the file until after: the name still
  // names this file here.
  if (::unlink(hostPath_.c_str()) != 0) return detail::winErrorOf(errno);
  detail::noteRemoved(hostPath_);
  if (detail::spaceLimited() && named.st_nlink == 1) detail::releaseSpace(hostPath_, std::uint64_t(named.st_size));
  if (detail::fileStepsOn()) [[unlikely]]
    detail::atFileStep(testhooks::FileStep::NameRemoved, hostPath_);
  return kErrNone;
}

void File::copyToName(std::string_view scratch, std::string_view name) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0)
    detail::throwFileError("Read error", "FCOPY", winPath_, kGenRead, detail::winErrorOf(errno));
  {
    File copy = copyUnder(fd_, st, scratch, true);
    // The copy's data reaches the disk before the rename: a power cut never leaves `name` on
    // a file cut short.
    copy.flush();
  }
  auto from = win::hostPath(scratch), to = win::hostPath(name);
  if (!from || !to || ::rename(from->c_str(), to->c_str()) != 0)
    detail::throwFileError("Write error", "FCOPY", name, kGenWrite,
                           from && to ? detail::winErrorOf(errno) : kErrPathNotFound);
  if (detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("rename", *to);
  detail::noteRemoved(*from);
  detail::noteCreated(*to);
}

namespace detail {
void copyData(int from, std::string_view fromName, File& to) {
  // The copy writes `to` from its start, in the kernel where the volume allows. A test hook's
  // space limit takes the bytes the copy adds first: the copy writes those that fit and then
  // fails as on a full disk.
  if (recordingEvents()) [[unlikely]]
    recordEvent("write", to.hostPath());
  const bool limited = spaceLimited();
  std::uint64_t end = std::numeric_limits<std::uint64_t>::max(), total = 0, before = 0;
  if (limited) [[unlikely]] {
    struct stat st;
    if (::fstat(from, &st) != 0) throwFileError("Read error", "FCOPY", fromName, kGenRead, winErrorOf(errno));
    total = std::uint64_t(st.st_size);
    before = to.size();
    end = claimSpace(to.hostPath(), before, 0, std::size_t(total));
  }
  std::uint64_t off = 0;
  // Gives back the space claimed for bytes the copy did not write (the source was shorter, or
  // the copy failed).
  auto settle = [&] {
    const std::uint64_t claimed = std::max(before, end), written = std::max(before, off);
    if (limited && claimed > written) releaseSpace(to.hostPath(), claimed - written);
  };
  try {
    bool inKernel = true;
    std::vector<char> buf;
    while (off < end) {
      ssize_t n;
      if (inKernel) {
        off_t in = off_t(off), out = off_t(off);
        const std::uint64_t chunk = std::min<std::uint64_t>(end - off, std::uint64_t(1) << 30);
        n = ::copy_file_range(from, &in, to.handle(), &out, std::size_t(chunk), 0);
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
          inKernel = false;
          continue;
        }
        if (n < 0 && errno != EINTR)
          throwFileError("Write error", "FCOPY", to.windowsPath(), kGenWrite, winErrorOf(errno));
      } else {
        if (buf.empty()) buf.resize(std::size_t(1) << 20);
        n = ::pread(from, buf.data(), std::size_t(std::min<std::uint64_t>(end - off, buf.size())),
                    off_t(off));
        if (n < 0 && errno != EINTR) throwFileError("Read error", "FCOPY", fromName, kGenRead, winErrorOf(errno));
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::pwrite(to.handle(), buf.data() + done, std::size_t(n - done), off_t(off) + done);
          if (w < 0 && errno == EINTR) continue;
          if (w < 0) throwFileError("Write error", "FCOPY", to.windowsPath(), kGenWrite, winErrorOf(errno));
          done += w;
        }
      }
      if (n == 0) break;
      if (n > 0) off += std::uint64_t(n);
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
  if (limited && end < total) throwFileError("Write error", "FCOPY", to.windowsPath(), kGenWrite, kErrDiskFull);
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
  // A new file is a change of its folder: the watch sees it before it happens (an open that
  // empties an existing file, once the file is held).
  const unsigned watching = gWatch.load(std::memory_order_acquire);
  if (creating && watching != 0) {
    struct stat now;
    if (::stat(host->c_str(), &now) != 0) detail::beforeChangeOf(*host, false, Change::Create);
  }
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
  if (detail::fileStepsOn()) [[unlikely]]
    detail::atFileStep(testhooks::FileStep::Opened, *host);

  int err = 0;
  short type = share == Share::Exclusive ? F_WRLCK : F_RDLCK;
  if (!setLock(fd, type, kShareLockOffset, 1, err)) {
    ::close(fd);
    int code = (err == EAGAIN || err == EACCES) ? kErrSharingViolation : detail::winErrorOf(err);
    detail::throwFileError(what, op, winPath, gen, code);
  }
  File f;
  f.fd_ = fd;
  f.writable_ = writing;
  f.exclusive_ = share == Share::Exclusive;
  f.winPath_ = std::string(winPath);
  f.hostPath_ = *host;
  if (disposition == Disposition::CreateAlways && existed) {
    if (watching != 0) detail::beforeChangeOf(*host, true, Change::Empty, &f);
    if (detail::recordingEvents()) [[unlikely]]
      detail::recordEvent("write", *host);
    if (::ftruncate(f.fd_, 0) != 0) detail::throwFileError(what, op, winPath, gen, detail::winErrorOf(errno));
    if (detail::spaceLimited()) detail::releaseSpace(*host, std::uint64_t(st.st_size));
  }
  if (creating) f.watchSeen_ = watching;
  return f;
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      writable_(other.writable_),
      exclusive_(other.exclusive_),
      rangeLocks_(other.rangeLocks_),
      watchSeen_(other.watchSeen_),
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
    watchSeen_ = other.watchSeen_;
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
  if (gWatch.load(std::memory_order_relaxed) != watchSeen_) [[unlikely]]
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
  if (gWatch.load(std::memory_order_relaxed) != watchSeen_) [[unlikely]]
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
  if (fd_ >= 0 && detail::gWatchFlushes.load(std::memory_order_relaxed) && detail::flushRefused(hostPath_)) [[unlikely]]
    detail::throwFileError("Write error", "FFLUSH", winPath_, kGenWrite, detail::winErrorOf(EIO));
  if (fd_ >= 0 && ::fsync(fd_) != 0 && errno != EINVAL)
    detail::throwFileError("Write error", "FFLUSH", winPath_, kGenWrite, detail::winErrorOf(errno));
  if (fd_ >= 0 && detail::recordingEvents()) [[unlikely]]
    detail::recordEvent("sync", hostPath_);
}

void flushPath(std::string_view winPath) {
  auto host = hostPath(winPath.empty() ? std::string_view(".") : winPath);
  if (!host) detail::throwFileError("Write error", "FFLUSH", winPath, kGenWrite, kErrPathNotFound);
  while (host->size() > 1 && host->back() == '/') host->pop_back();
  if (deferred(*host, winPath)) return;
  if (detail::gWatchFlushes.load(std::memory_order_relaxed) && detail::flushRefused(*host)) [[unlikely]]
    detail::throwFileError("Write error", "FFLUSH", winPath, kGenWrite, detail::winErrorOf(EIO));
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
  auto host = hostPath(winPath);
  if (!host || deferred(*host, winPath)) return;
  startWritebackOf(*host);
}

void startWriteback(std::string_view winPath) {
  if (auto host = hostPath(winPath)) startWritebackOf(*host);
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

#include "platform/win/testhooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/host_io.h"
#include "platform/core/codepage.h"
#include "platform/win/path.h"

namespace tav::win {
namespace {

std::mutex gMutex;
std::set<std::string> gReadOnly;  // host folders
std::atomic<bool> gAny{false};

std::vector<std::shared_ptr<testhooks::DiskSpace::Limit>> gSpace;

std::string trimSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Whether the host path `h` (without a trailing "/") is the folder `f` or lies below it.
bool isUnder(const std::string& h, const std::string& f) {
  return f == "/" || h == f ||
         (h.size() > f.size() && h.compare(0, f.size(), f) == 0 && h[f.size()] == '/');
}

}  // namespace

struct testhooks::DiskSpace::Limit {
  std::string folder;  // host
  std::int64_t bytes = 0;
  std::int64_t taken = 0;  // below 0 when files that were there before were deleted
  std::int64_t peak = 0;
  int refusals = 0;
  std::string firstRefused;
};

std::atomic<bool> detail::gSpaceLimited{false};

namespace {

using Limits = std::vector<testhooks::DiskSpace::Limit*>;

// The limits that apply to a host file (gMutex held).
Limits limitsOf(const std::string& host) {
  Limits out;
  const std::string h = trimSlash(host);
  for (const auto& l : gSpace)
    if (isUnder(h, l->folder)) out.push_back(l.get());
  return out;
}

// The growth that every limit still has room for.
std::uint64_t spaceLeft(const Limits& limits) {
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  for (auto* l : limits) left = std::min(left, l->bytes - l->taken);
  return std::uint64_t(std::max<std::int64_t>(left, 0));
}

// Takes the growth of a file from `size` to `end` bytes from every limit.
void take(const Limits& limits, std::uint64_t size, std::uint64_t end) {
  if (end <= size) return;
  for (auto* l : limits) {
    l->taken += std::int64_t(end - size);
    l->peak = std::max(l->peak, l->taken);
  }
}

void refuse(const Limits& limits, const std::string& host) {
  for (auto* l : limits)
    if (l->refusals++ == 0) l->firstRefused = host;
}

}  // namespace

namespace detail {
bool isWriteProtected(const std::string& host) {
  if (!gAny.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(gMutex);
  std::string h = trimSlash(host);
  for (const auto& f : gReadOnly)
    if (isUnder(h, f)) return true;
  return false;
}

std::size_t claimSpace(const std::string& host, std::uint64_t size, std::uint64_t offset,
                       std::size_t count) {
  std::lock_guard lock(gMutex);
  const Limits limits = limitsOf(host);
  // The file may end at most the space left past its current end.
  const std::uint64_t room = size + spaceLeft(limits);
  std::size_t fits = count;
  if (offset + count > room) {
    fits = room > offset ? std::size_t(room - offset) : 0;
    refuse(limits, host);
  }
  take(limits, size, offset + fits);
  return fits;
}

bool claimGrowth(const std::string& host, std::uint64_t size, std::uint64_t newSize) {
  std::lock_guard lock(gMutex);
  const Limits limits = limitsOf(host);
  if (newSize > size && newSize - size > spaceLeft(limits)) {
    refuse(limits, host);
    return false;
  }
  take(limits, size, newSize);
  return true;
}

void releaseSpace(const std::string& host, std::uint64_t bytes) {
  std::lock_guard lock(gMutex);
  for (auto* l : limitsOf(host)) l->taken -= std::int64_t(bytes);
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

DiskSpace::DiskSpace(std::string_view winFolder, std::uint64_t bytes)
    : limit_(std::make_shared<Limit>()) {
  auto host = hostPath(winFolder);
  if (!host) throw RuntimeError("DiskSpace: no host path for " + std::string(winFolder));
  limit_->folder = trimSlash(*host);
  limit_->bytes = std::int64_t(std::min<std::uint64_t>(bytes, std::uint64_t(1) << 62));
  std::lock_guard lock(gMutex);
  gSpace.push_back(limit_);
  detail::gSpaceLimited = true;
}

DiskSpace::~DiskSpace() {
  std::lock_guard lock(gMutex);
  gSpace.erase(std::find(gSpace.begin(), gSpace.end(), limit_));
  detail::gSpaceLimited = !gSpace.empty();
}

std::uint64_t DiskSpace::peak() const {
  std::lock_guard lock(gMutex);
  return std::uint64_t(limit_->peak);
}

int DiskSpace::refusals() const {
  std::lock_guard lock(gMutex);
  return limit_->refusals;
}

std::string DiskSpace::firstRefused() const {
  std::lock_guard lock(gMutex);
  return limit_->firstRefused;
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
std::atomic<bool> detail::gCountChanges{false};

namespace {
struct Changes {
  std::string folder;  // host
  std::string mask;    // with a mask: the files of `folder` whose names it matches
  pid_t owner = 0;
  long dieAt = 0;
  bool record = false;
  long count = 0;
  std::vector<std::string> paths;
};
std::mutex gChangeMutex;
Changes* gChanges = nullptr;

// Whether `name` matches `mask`, in which "*" stands for any run of characters.
bool matchesMask(std::string_view name, std::string_view mask) {
  const std::size_t star = mask.find('*');
  if (star == std::string_view::npos) return name == mask;
  if (name.substr(0, star) != mask.substr(0, star)) return false;
  for (std::size_t at = star; at <= name.size(); ++at)
    if (matchesMask(name.substr(at), mask.substr(star + 1))) return true;
  return false;
}

// The parts of a path between its "/".
std::vector<std::string_view> partsOf(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// Whether the change of `host` is one the counter `c` counts.
bool counted(const Changes& c, const std::string& host) {
  const std::string h = trimSlash(host);
  if (c.mask.empty()) return isUnder(h, c.folder);
  if (h.size() <= c.folder.size() || h.compare(0, c.folder.size(), c.folder) != 0 || h[c.folder.size()] != '/')
    return false;
  const std::vector<std::string_view> parts = partsOf(std::string_view(h).substr(c.folder.size() + 1));
  const std::vector<std::string_view> masks = partsOf(c.mask);
  if (parts.size() < masks.size()) return false;
  for (std::size_t i = 0; i < masks.size(); ++i)
    if (!matchesMask(parts[i], masks[i])) return false;
  return true;
}

}  // namespace

void detail::countChange(const std::string& host) {
  std::lock_guard lock(gChangeMutex);
  Changes* c = gChanges;
  if (!c || ::getpid() != c->owner || !counted(*c, host)) return;
  if (++c->count == c->dieAt) {
    ::kill(::getpgrp() == ::getpid() ? 0 : ::getpid(), SIGKILL);
    ::pause();
  }
  if (c->record) c->paths.push_back(host);
}

testhooks::ChangeCounter::ChangeCounter(std::string_view winFolder, long dieAt, bool record) {
  // A path with masks: the folder before its first mask, resolved, and the rest.
  std::string mask;
  std::string_view folder = winFolder;
  if (const std::size_t star = winFolder.find('*'); star != std::string_view::npos) {
    const std::size_t slash = winFolder.find_last_of('\\', star);
    if (slash == std::string_view::npos) throw RuntimeError("ChangeCounter: a mask in the drive of " + std::string(winFolder));
    mask = cp::cp1250ToUtf8(winFolder.substr(slash + 1));
    std::replace(mask.begin(), mask.end(), '\\', '/');
    while (!mask.empty() && mask.back() == '/') mask.pop_back();
    folder = winFolder.substr(0, slash + 1);
  }
  auto host = hostPath(folder);
  if (!host) throw RuntimeError("ChangeCounter: no host path for " + std::string(winFolder));
  std::lock_guard lock(gChangeMutex);
  delete gChanges;
  gChanges = new Changes{trimSlash(*host), mask, ::getpid(), dieAt, record, 0, {}};
  detail::gCountChanges = true;
}

testhooks::ChangeCounter::~ChangeCounter() {
  std::lock_guard lock(gChangeMutex);
  detail::gCountChanges = false;
  delete gChanges;
  gChanges = nullptr;
}

long testhooks::ChangeCounter::count() const {
  std::lock_guard lock(gChangeMutex);
  return gChanges ? gChanges->count : 0;
}

std::vector<std::string> testhooks::ChangeCounter::paths() const {
  std::lock_guard lock(gChangeMutex);
  return gChanges ? gChanges->paths : std::vector<std::string>{};
}

std::atomic<bool> detail::gFileSteps{false};

namespace {
struct Step {
  std::string host;
  testhooks::FileStep step;
  std::function<void()> act;
};
std::mutex gStepMutex;
std::shared_ptr<Step> gStep;
}  // namespace

void detail::atFileStep(testhooks::FileStep step, const std::string& host) {
  std::shared_ptr<Step> s;
  {
    std::lock_guard lock(gStepMutex);
    s = gStep;
  }
  // Called without the mutex: the act may reach other steps of its own.
  if (s && s->step == step && s->host == host) s->act();
}

testhooks::AtFileStep::AtFileStep(std::string_view winPath, FileStep step, std::function<void()> act) {
  auto host = hostPath(winPath);
  if (!host) throw RuntimeError("AtFileStep: no host path for " + std::string(winPath));
  std::lock_guard lock(gStepMutex);
  gStep = std::make_shared<Step>(Step{*host, step, std::move(act)});
  detail::gFileSteps = true;
}

testhooks::AtFileStep::~AtFileStep() {
  std::lock_guard lock(gStepMutex);
  detail::gFileSteps = false;
  gStep.reset();
}

namespace {
std::mutex gEventMutex;
std::vector<testhooks::FileEvents::Event> gEvents;
bool gEventsOn = false;      // a FileEvents lives

void updateRecording() { detail::gRecordEvents.store(gEventsOn); }
}  // namespace

std::atomic<bool> detail::gRecordEvents{false};

void detail::recordEvent(std::string_view kind, const std::string& host) {
  std::lock_guard lock(gEventMutex);
  if (!gEventsOn) return;
  if (kind == "write" && !gEvents.empty() && gEvents.back().kind == kind && gEvents.back().host == host)
    return;
  gEvents.push_back({std::string(kind), host});
}

testhooks::FileEvents::FileEvents() {
  std::lock_guard lock(gEventMutex);
  gEvents.clear();
  gEventsOn = true;
  updateRecording();
}

testhooks::FileEvents::~FileEvents() {
  std::lock_guard lock(gEventMutex);
  gEventsOn = false;
  updateRecording();
  gEvents.clear();
}

std::vector<testhooks::FileEvents::Event> testhooks::FileEvents::events() const {
  std::lock_guard lock(gEventMutex);
  return gEvents;
}

namespace {
struct FlushHook {
  std::string folder;  // host
  std::function<bool(const std::string&)> onFlush;
};
std::mutex gFlushMutex;
std::shared_ptr<FlushHook> gFlushHook;
}  // namespace

std::atomic<bool> detail::gWatchFlushes{false};

bool detail::flushRefused(const std::string& host) {
  std::shared_ptr<FlushHook> hook;
  {
    std::lock_guard lock(gFlushMutex);
    hook = gFlushHook;
  }
  // The callback runs without the lock: it may wait, or flush other files.
  return hook && isUnder(trimSlash(host), hook->folder) && hook->onFlush(host);
}

testhooks::FlushWatch::FlushWatch(std::string_view winFolder, std::function<bool(const std::string&)> onFlush) {
  auto host = hostPath(winFolder);
  if (!host) throw RuntimeError("FlushWatch: no host path for " + std::string(winFolder));
  std::lock_guard lock(gFlushMutex);
  gFlushHook = std::make_shared<FlushHook>(FlushHook{trimSlash(*host), std::move(onFlush)});
  detail::gWatchFlushes.store(true);
}

testhooks::FlushWatch::~FlushWatch() {
  std::lock_guard lock(gFlushMutex);
  gFlushHook.reset();
  detail::gWatchFlushes.store(false);
}

}  // namespace tav::win

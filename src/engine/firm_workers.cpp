#include "engine/firm_workers.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/firm_driver.h"
#include "engine/module_values.h"
#include "engine/release.h"
#include "engine/reports.h"
#include "engine/journal.h"
#include "library/fileops.h"
#include "library/folders.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/work_tick.h"
#include "platform/gui/alert.h"
#include "platform/win/fileops.h"
#include "tables/table_access.h"

namespace tav::engine {

namespace {

int gWorkers = 0;  // 0: the default

// ------------------------------------------------------------- messages on a worker's socket

bool sendAll(int fd, const std::string& data) {
  for (std::size_t at = 0; at < data.size();) {
    const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool receiveAll(int fd, void* out, std::size_t size) {
  char* p = static_cast<char*>(out);
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::recv(fd, p + at, size - at, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

class Writer {
 public:
  template <class T>
  void number(T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void text(const std::string& s) {
    number<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    out += s;
  }
  std::string out;
};

template <class T>
bool readNumber(int fd, T& v) {
  return receiveAll(fd, &v, sizeof v);
}

bool readText(int fd, std::string& s) {
  std::uint32_t n = 0;
  if (!readNumber(fd, n)) return false;
  s.resize(n);
  return n == 0 || receiveAll(fd, s.data(), n);
}

// A firm for a worker: its index in the run and its folder.
std::string request(std::size_t index, const std::string& firmDir) {
  Writer w;
  w.number<std::uint64_t>(index);
  w.text(firmDir);
  return w.out;
}

// A worker's messages: 'R' (ready for another firm), 'S' and a step of a firm that ended, or
// 'O' and what became of a firm.
constexpr char kReady = 'R';
constexpr char kStep = 'S';
constexpr char kOutcome = 'O';

std::string stepMessage(std::size_t index, int done, int steps) {
  Writer w;
  w.number<char>(kStep);
  w.number<std::uint64_t>(index);
  w.number<std::int32_t>(done);
  w.number<std::int32_t>(steps);
  return w.out;
}

// How many firms' changes a worker lets go to the disk behind the firm it runs: the disk
// writes one firm's tables while the steps of the next ones run.
constexpr std::size_t kBehind = 2;

std::string reply(std::size_t index, const FirmOutcome& o) {
  Writer w;
  w.number<char>(kOutcome);
  w.number<std::uint64_t>(index);
  w.number<std::uint8_t>(o.failed ? 1 : 0);
  w.number<std::int32_t>(o.nWskaznik);
  w.text(o.description);
  w.number<std::uint32_t>(static_cast<std::uint32_t>(o.tlist.size()));
  for (const std::string& t : o.tlist) w.text(t);
  return w.out;
}

bool readReply(int fd, std::size_t& index, FirmOutcome& o) {
  std::uint64_t i = 0;
  std::uint8_t failed = 0;
  std::int32_t wskaznik = 0;
  std::uint32_t n = 0;
  if (!readNumber(fd, i) || !readNumber(fd, failed) || !readNumber(fd, wskaznik) ||
      !readText(fd, o.description) || !readNumber(fd, n))
    return false;
  o.tlist.resize(n);
  for (std::string& t : o.tlist)
    if (!readText(fd, t)) return false;
  index = static_cast<std::size_t>(i);
  o.failed = failed != 0;
  o.nWskaznik = wskaznik;
  return true;
}

// ------------------------------------------------------------------------------ the worker

// The clock and pauses of the upgrading process, without its tone (the window system is
// the parent's).
class QuietServices : public TimeServices {
 public:
  explicit QuietServices(TimeServices& inner) : inner_(inner) {}
  void pause(int hundredths) override { inner_.pause(hundredths); }
  void tone(int, double) override {}
  std::chrono::system_clock::time_point now() override { return inner_.now(); }

 private:
  TimeServices& inner_;
};

[[noreturn]] void serve(UpgradeContext ctx, int fd, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  // Nothing of the window system: no event pump, ticks of the window, alerts or tones.
  tables::setEventPump(nullptr);
  const ScopedWorkTick noTicks(nullptr);
  gui::setAlertHook([](const std::string&) {});
  static QuietServices quiet(timeServices());
  setTimeServices(&quiet);

  // A firm's changes reach the disk while the next firms run; its outcome goes once they
  // have (a worker that ends before fails the firm, and its journal puts it back).
  ctx.commitLater = true;
  std::mutex sending;
  std::deque<std::thread> reporters;  // each sends the outcome of a firm whose changes go to the disk
  std::uint64_t index = 0;
  ctx.stepEnded = [&](int done, int steps) {
    std::lock_guard lock(sending);
    sendAll(fd, stepMessage(static_cast<std::size_t>(index), done, steps));
  };
  for (;;) {
    std::string firmDir;
    if (!readNumber(fd, index) || !readText(fd, firmDir)) break;
    ctx.tlist.clear();
    FirmOutcome o;
    try {
      o = runFirm(ctx, firmDir);
    } catch (...) {
      o.failed = true;
      o.description = ERR_PIS(RuntimeError("Unknown exception", "MAKE_WINFIR", firmDir));
    }
    tables::CLOSEALL();
    // At most kBehind firms' changes go to the disk behind the one that runs.
    while (reporters.size() >= kBehind) {
      reporters.front().join();
      reporters.pop_front();
    }
    auto outcome = std::make_shared<FirmOutcome>(std::move(o));
    auto report = [&sending, fd, index, firmDir, outcome] {
      FirmOutcome& r = *outcome;
      try {
        journalCommitted(firmDir);
      } catch (const RuntimeError& e) {
        if (!r.failed) r.description = ERR_PIS(e);
        r.failed = true;
      } catch (...) {
        if (!r.failed) r.description = ERR_PIS(RuntimeError("Unknown exception", "MAKE_WINFIR", firmDir));
        r.failed = true;
      }
      std::lock_guard lock(sending);
      sendAll(fd, reply(static_cast<std::size_t>(index), r));
    };
    try {
      reporters.emplace_back(report);
    } catch (const std::system_error&) {
      report();  // no thread to be had: the outcome waits for the firm's changes here
    }
    std::lock_guard lock(sending);
    if (!sendAll(fd, std::string(1, kReady))) break;
  }
  for (std::thread& r : reporters) r.join();
  journalDrain();
  ::_exit(0);
}

std::string workFolder(const UpgradeContext& ctx, std::size_t slot) { return firmWorkFolder(ctx, slot + 1); }

// The files of a work table.
constexpr std::string_view kTableFiles[] = {".dbf", ".fpt", ".cdx"};

}  // namespace

FirmOutcome runFirm(UpgradeContext& ctx, const std::string& firmDir) {
  FirmOutcome o;
  const std::size_t before = ctx.tlist.size();
  guarded([&] { MAKE_WINFIR(ctx, firmDir); },
          [&](const RuntimeError& e) {
            o.failed = true;
            o.description = ERR_PIS(e);
            tables::CLOSEALL();
          });
  o.tlist.assign(ctx.tlist.begin() + static_cast<std::ptrdiff_t>(std::min(before, ctx.tlist.size())),
                 ctx.tlist.end());
  o.nWskaznik = moduleValues().nWskaznik;
  return o;
}

std::string firmWorkFolder(const UpgradeContext& ctx, std::size_t runner) {
  return ctx.programDir + "temp\\" + std::to_string(runner) + "\\";
}

bool isFirmWorkFolderName(std::string_view name) {
  return name.size() == 1 && ascii::allDigits(name) && name[0] - '0' <= kMaxFirmWorkers;
}

bool isFirmWorkFile(std::string_view name) {
  if (win::isTemporaryName(name)) return true;
  const std::string n = ascii::lower(name);
  for (std::string_view table : release().firmWorkTables)
    for (std::string_view ext : kTableFiles)
      if (n == ascii::lower(table) + std::string(ext)) return true;
  return false;
}

void removeFirmWorkFiles(const UpgradeContext& ctx) {
  for (std::size_t runner = 0; runner <= std::size_t{kMaxFirmWorkers}; ++runner) {
    const std::string folder = firmWorkFolder(ctx, runner);
    if (!win::isFolder(folder)) continue;
    const library::NamedFiles work = library::filesNamed(folder, isFirmWorkFile);
    bool kept = !work.nothingElse;
    for (const std::string& f : work.files)
      if (!library::DEL_FILE(f)) kept = true;
    if (!kept) win::rmdir(folder.substr(0, folder.size() - 1));
  }
}

int firmWorkersFor(long processors, int asked) {
  if (asked > 0) return std::min(asked, kMaxFirmWorkers);
  return static_cast<int>(std::clamp(processors, 1L, long{kMaxFirmWorkers}));
}

int firmWorkers() {
  if (gWorkers > 0) return firmWorkersFor(0, gWorkers);
  long n = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) n = CPU_COUNT(&allowed);
  if (n <= 0) n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return firmWorkersFor(n, 0);
}

void setFirmWorkers(int count) { gWorkers = std::clamp(count, 0, kMaxFirmWorkers); }

FirmPool::FirmPool(const UpgradeContext& ctx, int count) : ctx_(ctx) {
  library::MKDIR(ctx_.programDir + "temp");
  workers_.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxFirmWorkers)));
}

FirmPool::~FirmPool() {
  if (!finished_) finish();
}

bool FirmPool::spawn(std::size_t slot) {
  Worker& w = workers_[slot];
  w = Worker{};
  w.refused = true;  // until the process runs
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  UpgradeContext ctx = ctx_;
  ctx.workDir = workFolder(ctx_, slot);
  library::MKDIR(ctx.workDir);
  // Nothing is left for the disposal of dropped journals to free while the process forks.
  journalDrain();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    for (const Worker& other : workers_)
      if (other.fd >= 0) ::close(other.fd);
    serve(std::move(ctx), fds[1], parent);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  w.pid = pid;
  w.fd = fds[0];
  w.refused = false;
  return true;
}

int FirmPool::size() const {
  return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.refused; }));
}

bool FirmPool::idle() const {
  return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.refused && w.ready; });
}

bool FirmPool::start(std::size_t index, const std::string& firmDir) {
  // A worker that waits first; a new one only when none does.
  auto waiting = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.pid > 0 && w.ready; });
  while (waiting == workers_.end()) {
    auto unborn = std::find_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.pid <= 0 && !w.refused; });
    if (unborn == workers_.end()) return false;
    if (spawn(static_cast<std::size_t>(unborn - workers_.begin()))) waiting = unborn;
  }
  Worker& w = *waiting;
  w.firms.emplace_back(index, firmDir);
  w.ready = false;
  // A worker that cannot take the firm has ended: wait() finds it and fails the firm.
  sendAll(w.fd, request(index, firmDir));
  return true;
}

std::optional<FirmEvent> FirmPool::collect(Worker& w) {
  char kind = 0;
  std::size_t index = 0;
  FirmOutcome o;
  if (readNumber(w.fd, kind) && kind == kReady) {
    w.ready = true;
    return std::nullopt;
  }
  if (kind == kStep) {
    std::uint64_t i = 0;
    std::int32_t done = 0, steps = 0;
    if (readNumber(w.fd, i) && readNumber(w.fd, done) && readNumber(w.fd, steps))
      return FirmEvent{static_cast<std::size_t>(i), std::nullopt, done, steps};
  } else if (kind == kOutcome && readReply(w.fd, index, o)) {
    std::erase_if(w.firms, [&](const auto& f) { return f.first == index; });
    return FirmEvent{index, std::move(o)};
  }
  // The worker ended without an answer: each firm in its hands fails.
  ::close(w.fd);
  int status = 0;
  while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "exit code " + std::to_string(WEXITSTATUS(status));
  for (const auto& [firm, dir] : w.firms) {
    FirmOutcome failed;
    failed.failed = true;
    failed.description = ERR_PIS(RuntimeError("The process upgrading the firm ended (" + how + ")",
                                              "MAKE_WINFIR", dir, 0, 0, "TAV"));
    failed.nWskaznik = moduleValues().nWskaznik;
    pending_.push_back(FirmEvent{firm, std::move(failed)});
  }
  // Its place is taken by a new worker when the next firm needs one.
  w = Worker{};
  if (finished_) w.refused = true;
  return takePending();
}

std::optional<FirmEvent> FirmPool::takePending() {
  if (pending_.empty()) return std::nullopt;
  auto r = std::move(pending_.front());
  pending_.pop_front();
  return r;
}

std::optional<FirmEvent> FirmPool::wait(int timeoutMs) {
  if (auto r = takePending()) return r;
  std::vector<pollfd> fds;
  std::vector<std::size_t> polled;  // the worker of each entry of fds
  for (std::size_t i = 0; i < workers_.size(); ++i) {
    if (workers_[i].pid <= 0) continue;
    fds.push_back({workers_[i].fd, POLLIN, 0});
    polled.push_back(i);
  }
  if (fds.empty()) return std::nullopt;
  const int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return std::nullopt;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    if (!fds[k].revents) continue;
    if (auto r = collect(workers_[polled[k]])) return r;
  }
  return std::nullopt;
}

std::vector<std::pair<std::size_t, FirmOutcome>> FirmPool::finish() {
  finished_ = true;
  std::vector<std::pair<std::size_t, FirmOutcome>> out;
  for (Worker& w : workers_)
    if (w.pid > 0) ::shutdown(w.fd, SHUT_WR);
  for (Worker& w : workers_) {
    // Each worker answers for its firms, then ends.
    while (w.pid > 0)
      if (auto r = collect(w); r && r->outcome) out.emplace_back(r->index, std::move(*r->outcome));
  }
  while (auto r = takePending()) out.emplace_back(r->index, std::move(*r->outcome));
  return out;
}

}  // namespace tav::engine

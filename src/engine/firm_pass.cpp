#include "engine/firm_pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/firm_workers.h"
#include "engine/module_values.h"
#include "engine/time_estimate.h"
#include "library/fileops.h"
#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "platform/core/work_tick.h"
#include "platform/dbf/workarea/workspace.h"
#include "shell/alarm.h"
#include "shell/licznik.h"
#include "tables/table_access.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

using Clock = std::chrono::steady_clock;

// How often the window's events run while firms run elsewhere (workers); the clock moves
// when the second it shows has changed.
constexpr std::chrono::milliseconds kEventsEvery{100};

// What the schedulers tell the pass.
class PassListener {
 public:
  virtual void stepEnded(std::size_t index, int done, int steps) = 0;
  virtual void firmEnded(std::size_t index, FirmOutcome outcome) = 0;

 protected:
  ~PassListener() = default;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // A firm can be handed out now.
  virtual bool free() = 0;
  virtual void start(std::size_t index, const std::string& dir) = 0;
  // Waits up to timeoutMs for news of the firms in hand and tells the listener.
  virtual void wait(int timeoutMs) = 0;
  // No more firms: the firms in hand finish and are told.
  virtual void finish() = 0;
};

// The firms in the upgrading process: start returns when the firm has ended. The steps'
// ends reach the listener as they come (and the ticks of their work the pass). The steps'
// work files go to a work folder of this process's own, as a worker's go to its own.
class HereScheduler : public Scheduler {
 public:
  HereScheduler(UpgradeContext& ctx, PassListener& listener) : ctx_(ctx), listener_(listener) {}
  bool free() override { return true; }
  void start(std::size_t index, const std::string& dir) override {
    struct Restore {
      UpgradeContext& ctx;
      std::function<void(int, int)> stepEnded;
      std::string workDir;
      ~Restore() {
        ctx.stepEnded = std::move(stepEnded);
        ctx.workDir = std::move(workDir);
      }
    } restore{ctx_,
              std::exchange(ctx_.stepEnded,
                            [this, index](int done, int steps) { listener_.stepEnded(index, done, steps); }),
              std::exchange(ctx_.workDir, firmWorkFolder(ctx_, 0))};
    library::MKDIR(ctx_.workDir);
    // The firm's additions to tlist come back with its outcome, as from a worker.
    const std::size_t before = ctx_.tlist.size();
    FirmOutcome outcome = runFirm(ctx_, dir);
    ctx_.tlist.resize(before);
    listener_.firmEnded(index, std::move(outcome));
  }
  void wait(int) override {}
  void finish() override {}

 private:
  UpgradeContext& ctx_;
  PassListener& listener_;
};

// The firms in worker processes; when the system gives no process, in this one.
class PoolScheduler : public Scheduler {
 public:
  PoolScheduler(UpgradeContext& ctx, int workers, PassListener& listener)
      : pool_(ctx, workers), here_(ctx, listener), listener_(listener) {}
  bool free() override { return pool_.idle() || pool_.size() == 0; }
  void start(std::size_t index, const std::string& dir) override {
    if (!pool_.start(index, dir)) here_.start(index, dir);
  }
  void wait(int timeoutMs) override {
    if (auto e = pool_.wait(timeoutMs)) tell(std::move(*e));
  }
  void finish() override {
    for (auto& [index, outcome] : pool_.finish()) listener_.firmEnded(index, std::move(outcome));
  }

 private:
  void tell(FirmEvent e) {
    if (e.outcome) listener_.firmEnded(e.index, std::move(*e.outcome));
    else listener_.stepEnded(e.index, e.stepsDone, e.steps);
  }
  FirmPool pool_;
  HereScheduler here_;
  PassListener& listener_;
};

// The frame counts a firm's share in steps of 1/kShares, so that the shares add up exactly.
constexpr double kShares = 1024;

class Pass final : public PassListener {
 public:
  Pass(UpgradeContext& ctx, ProgressWindow& w, const std::vector<PassFirm>& firms,
       std::vector<std::string>& errors, std::string& errorText)
      : ctx_(ctx), w_(w), firms_(firms), errors_(errors), errorText_(errorText),
        outcomes_(firms.size()), shares_(firms.size(), 0.0) {}

  FirmPassEnd run() {
    total_ = std::to_string(firms_.size());
    start_ = secondsSinceMidnight();
    events_ = Clock::now();
    const int workers = std::min<int>(firmWorkers(), static_cast<int>(firms_.size()));
    // Long work in this process (a firm run here) serves the window as waiting does.
    const ScopedWorkTick tick([this] { serve(false); });
    // What the firm steps of a stopped run left in their work folders goes first.
    removeFirmWorkFiles(ctx_);
    std::unique_ptr<Scheduler> scheduler;
    if (workers <= 1) scheduler = std::make_unique<HereScheduler>(ctx_, *this);
    else scheduler = std::make_unique<PoolScheduler>(ctx_, workers, *this);

    for (;;) {
      if (!stop_ && next_ < firms_.size() && scheduler->free()) {
        // The window's events before each firm: Esc asks whether to go on.
        serve(true);
        if (stop_) continue;
        const std::size_t index = next_++;
        announce(index);
        scheduler->start(index, firms_[index].dir);
        continue;
      }
      if (concluded_ == next_ && (stop_ || next_ == firms_.size())) break;
      const auto wait =
          std::chrono::duration_cast<std::chrono::milliseconds>(events_ + kEventsEvery - Clock::now()).count();
      scheduler->wait(static_cast<int>(std::clamp<long long>(wait, 0, kEventsEvery.count())));
      if (Clock::now() >= events_ + kEventsEvery) serve(false);
    }
    scheduler->finish();
    removeFirmWorkFiles(ctx_);
    return stop_ ? FirmPassEnd::Stopped : FirmPassEnd::Done;
  }

  void stepEnded(std::size_t index, int done, int steps) override {
    if (steps <= 0 || index >= shares_.size() || outcomes_[index]) return;
    const double share = std::floor(kShares * std::clamp(done, 0, steps) / steps) / kShares;
    if (share > shares_[index]) {
      advanceFrame(share - shares_[index]);
      shares_[index] = share;
      // The firm's work is done (its changes may still be going to the disk).
      if (share == 1) estimate();
    }
    refreshIfDue();
  }

  void firmEnded(std::size_t index, FirmOutcome outcome) override {
    if (index >= outcomes_.size() || outcomes_[index]) return;
    advanceFrame(1 - shares_[index]);
    shares_[index] = 1;
    outcomes_[index] = std::move(outcome);
    while (concluded_ < next_ && outcomes_[concluded_]) {
      conclude(firms_[concluded_], *outcomes_[concluded_]);
      outcomes_[concluded_] = FirmOutcome();  // concluded: the reports hold what it had
      ++concluded_;
    }
  }

 private:
  void advanceFrame(double n) {
    if (n > 0) shell::LICZNIK(n);
  }

  // The firm in the window as it starts.
  void announce(std::size_t index) {
    const PassFirm& firm = firms_[index];
    const long position = static_cast<long>(index) + 1;
    std::string label = "Firma" + firm.number + "\\";
    if (tables::OTWORZ(firm.dir, "firma.dbf", "fir")) {
      char pos[32];
      std::snprintf(pos, sizeof pos, "(%04ld):", position);
      label = pos + library::trim(dbf::workspace().table().get("ident").text());
      tables::ZAMKNIJ("fir");
      dbf::workspace().select("ins");
    }
    const std::string left = std::to_string(static_cast<long>(firms_.size()) - position) + "/" + total_;
    OPISY(w_, label, index == 0 ? std::optional<std::string_view>("?") : std::nullopt, left);
    shown_ = currentSecond();
  }

  // What became of the firm, in the reports and the estimate, in the order of the firms.
  void conclude(const PassFirm& firm, const FirmOutcome& outcome) {
    if (outcome.failed) {
      errors_.push_back(std::string("Firma nr: "_852) + firm.number + std::string(" Błąd podczas instalacji:;"_852));
      if (errors_.size() == 1) errors_.back() += outcome.description;
      errorText_ += std::string("Nie udało się zainstalować firmy nr: "_852) + firm.number +
                    std::string(". Napraw firmę i spróbuj jeszcze raz!\r\n"_852);
    }
    ctx_.tlist.insert(ctx_.tlist.end(), outcome.tlist.begin(), outcome.tlist.end());
    moduleValues().nWskaznik = std::max(moduleValues().nWskaznik, outcome.nWskaznik);
    estimate();
    tables::CLOSEALL();
    dbf::workspace().select("ins");
  }

  // The remaining time as a firm's work ends, from the work done so far: the firms whose work
  // is done and the steps done of the firms in hand (side by side, most of them may be near
  // their end). Counted down by the clock until the next estimate.
  void estimate() {
    double done = 0;
    for (double share : shares_) done += share;
    const double now = secondsSinceMidnight();
    const std::string remaining = OBLICZ_CZAS(start_, now, done);
    double e = now - start_;
    if (e < 0) e += 86400;
    const double left = done > 0 ? std::max(0.0, double(firms_.size()) - done) * e / done : 0;
    estimate_ = std::make_pair(left, timeServices().now());
    OPISY(w_, std::nullopt, remaining);
    shown_ = currentSecond();
  }

  void refreshIfDue() {
    if (currentSecond() != shown_) refreshClock();
  }

  // The clock, and the remaining time counted down from the last estimate (the end time
  // stays); "?" while there is none.
  void refreshClock() {
    const auto now = timeServices().now();
    shown_ = std::chrono::floor<std::chrono::seconds>(now);
    if (!estimate_) {
      OPISY(w_, std::nullopt, "?");
      return;
    }
    const double gone = std::chrono::duration<double>(now - estimate_->second).count();
    OPISY(w_, std::nullopt, secondsToTime(std::max(0.0, estimate_->first - gone)));
  }

  // The window's events; Esc asks the question (at once, whoever runs the firms). `due`: the
  // turn of a firm, which always looks.
  void serve(bool due) {
    if (serving_) return;
    serving_ = true;
    struct Done {
      bool& b;
      ~Done() { b = false; }
    } done{serving_};
    events_ = Clock::now();
    const bool esc = tables::runEventPump();
    if (esc && !stop_) ask();
    if (due || currentSecond() != shown_) refreshClock();
  }

  void ask() {
    stop_ = shell::ALARM(shell::AlarmWhere::app(), "5", "Wstrzymanie instalacji",
                         "Gdy przerwiesz instalację, Nie będzie można;korzystać z całej bazy danych."_852,
                         std::vector<std::string>{std::string("Kontynuuję"_852),
                                                  std::string("Chcę przerwać"_852)}) == 2;
  }

  UpgradeContext& ctx_;
  ProgressWindow& w_;
  const std::vector<PassFirm>& firms_;
  std::vector<std::string>& errors_;
  std::string& errorText_;
  std::vector<std::optional<FirmOutcome>> outcomes_;
  std::vector<double> shares_;  // each firm's share of the frame so far
  std::string total_;
  std::size_t next_ = 0;       // firms handed out
  std::size_t concluded_ = 0;  // firms concluded, in order
  bool stop_ = false;
  bool serving_ = false;
  double start_ = 0;
  Clock::time_point events_;
  ClockSecond shown_;  // the second the window's clock shows
  std::optional<std::pair<double, std::chrono::system_clock::time_point>> estimate_;
};

}  // namespace

FirmPassEnd runFirmPass(UpgradeContext& ctx, ProgressWindow& w, const std::vector<PassFirm>& firms,
                        std::vector<std::string>& errors, std::string& errorText) {
  return Pass(ctx, w, firms, errors, errorText).run();
}

}  // namespace tav::engine

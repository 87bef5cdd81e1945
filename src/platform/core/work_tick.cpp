#include "platform/core/work_tick.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/core/services.h"

namespace tav {

namespace detail {
thread_local unsigned workTickCount = 0;
}  // namespace detail

namespace {

struct TickState {
  std::function<void()> hook;
  std::thread::id owner;
  ClockSecond last;  // the second in which the hook last ran (or was installed)
  bool running = false;
};

TickState& state() {
  static TickState s;
  return s;
}

}  // namespace

ClockSecond currentSecond() { return std::chrono::floor<std::chrono::seconds>(timeServices().now()); }

void detail::workTickDue() {
  TickState& s = state();
  if (!s.hook || s.running || std::this_thread::get_id() != s.owner) return;
  const ClockSecond now = currentSecond();
  if (now == s.last) return;
  s.last = now;
  s.running = true;
  struct Done {
    TickState& s;
    ~Done() { s.running = false; }
  } done{s};
  s.hook();
}

ScopedWorkTick::ScopedWorkTick(std::function<void()> hook) {
  TickState& s = state();
  previous_ = std::exchange(s.hook, std::move(hook));
  s.owner = std::this_thread::get_id();
  s.last = currentSecond();
}

ScopedWorkTick::~ScopedWorkTick() { state().hook = std::move(previous_); }

}  // namespace tav

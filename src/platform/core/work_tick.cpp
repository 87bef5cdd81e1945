#include "platform/core/work_tick.h"

#include <thread>
#include <utility>

namespace tav {

namespace detail {
thread_local unsigned workTickCount = 0;
}  // namespace detail

namespace {

struct TickState {
  std::function<void()> hook;
  std::thread::id owner;
  std::chrono::steady_clock::time_point last;
  bool running = false;
};

TickState& state() {
  static TickState s;
  return s;
}

}  // namespace

void detail::workTickDue() {
  TickState& s = state();
  if (!s.hook || s.running || std::this_thread::get_id() != s.owner) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - s.last < kWorkTickInterval) return;
  s.last = now;
  s.running = true;
  struct Done {
    TickState& s;
    ~Done() {
      s.running = false;
      s.last = std::chrono::steady_clock::now();
    }
  } done{s};
  s.hook();
}

ScopedWorkTick::ScopedWorkTick(std::function<void()> hook) {
  TickState& s = state();
  previous_ = std::exchange(s.hook, std::move(hook));
  s.owner = std::this_thread::get_id();
  s.last = std::chrono::steady_clock::now();
}

ScopedWorkTick::~ScopedWorkTick() { state().hook = std::move(previous_); }

}  // namespace tav

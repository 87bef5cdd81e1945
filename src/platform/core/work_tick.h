#pragma once
// A tick from long work on the program's thread. The table layer calls workTick() as records
// go by; when the second of the clock in force (timeServices) has changed since it last ran,
// it runs the hook that the owner of a window installs, to let the window's events run and
// its clock move with every second while one long piece of work goes on. When nothing is due
// it costs a count; the clock is read every 256 calls. Other threads never run the hook.
#include <chrono>
#include <functional>

namespace tav {

// A second of the clock in force (timeServices), as a clock on the screen shows it.
using ClockSecond = std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds>;
ClockSecond currentSecond();

namespace detail {
extern thread_local unsigned workTickCount;
void workTickDue();
}  // namespace detail

inline void workTick() {
  if ((++detail::workTickCount & 255u) == 0) detail::workTickDue();
}

// The same for work whose pieces are few and long (a file copied, a part of an archive
// written): the clock is read at once.
inline void workTickCheck() { detail::workTickDue(); }

// Runs `hook` from workTick() while it lives (on the thread that made it), once in each
// second of the clock in force (the first time in the second after this one) and never
// inside itself; the hook in force before comes back after.
class ScopedWorkTick {
 public:
  explicit ScopedWorkTick(std::function<void()> hook);
  ~ScopedWorkTick();
  ScopedWorkTick(const ScopedWorkTick&) = delete;
  ScopedWorkTick& operator=(const ScopedWorkTick&) = delete;

 private:
  std::function<void()> previous_;
};

}  // namespace tav

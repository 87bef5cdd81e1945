#pragma once
// Injectable time services: pauses in hundredths of a second, the tone and the clock.
// Tests install their own so that retry loops run in milliseconds and pauses are counted.
#include <chrono>
#include <ctime>

namespace tav {

class TimeServices {
 public:
  virtual ~TimeServices() = default;
  virtual void pause(int hundredths);                 // sleeps; <= 0 returns at once
  virtual void tone(int frequency, double duration);  // duration in ticks of 1/18.2 s
  virtual std::chrono::system_clock::time_point now();
};

// The services in force; never null.
TimeServices& timeServices();
// Installs `s` (nullptr: the real ones) and returns the previous services.
TimeServices* setTimeServices(TimeServices* s);

inline void pauseHundredths(int hundredths) { timeServices().pause(hundredths); }
inline void tone(int frequency, double duration) { timeServices().tone(frequency, duration); }

// Local calendar time of the clock in force.
std::tm localNow();
// Seconds since midnight, with hundredths.
double secondsSinceMidnight();

// Scoped installation of test services.
class ScopedTimeServices {
 public:
  explicit ScopedTimeServices(TimeServices* s) : prev_(setTimeServices(s)) {}
  ~ScopedTimeServices() { setTimeServices(prev_); }
  ScopedTimeServices(const ScopedTimeServices&) = delete;
  ScopedTimeServices& operator=(const ScopedTimeServices&) = delete;

 private:
  TimeServices* prev_;
};

}  // namespace tav

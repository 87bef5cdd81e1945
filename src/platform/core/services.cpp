#include "platform/core/services.h"

#include <thread>

namespace tav {

void TimeServices::pause(int hundredths) {
  if (hundredths > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10L * hundredths));
}

void TimeServices::tone(int, double) {}

std::chrono::system_clock::time_point TimeServices::now() { return std::chrono::system_clock::now(); }

namespace {
TimeServices& realServices() {
  static TimeServices s;
  return s;
}
TimeServices*& current() {
  static TimeServices* p = &realServices();
  return p;
}
}  // namespace

TimeServices& timeServices() { return *current(); }

TimeServices* setTimeServices(TimeServices* s) {
  TimeServices* old = current();
  current() = s ? s : &realServices();
  return old;
}

std::tm localNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(timeServices().now());
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

double secondsSinceMidnight() {
  auto now = timeServices().now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + (ms / 10) / 100.0;
}

}  // namespace tav

#include "platform/dbf/value.h"

#include <cstdio>
#include <memory>
#include <new>

namespace tav::dbf {

namespace {
// Days from the civil calendar (proleptic Gregorian), shifted to Julian day numbers.
std::int32_t civilToJd(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int>(doe) - 719468 + 2440588;
}
}  // namespace

int Date::daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

Date Date::fromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return {};
  if (day > daysInMonth(year, month)) return {};
  return Date{civilToJd(year, month, day)};
}

Date Date::fromDtos(std::string_view s) {
  if (s.size() < 8) return {};
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (s[i] < '0' || s[i] > '9') return {};
    v[i] = s[i] - '0';
  }
  return fromYmd(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

void Date::toYmdAny(int& year, int& month, int& day) const {
  if (jd == 0) {
    year = month = day = 0;
    return;
  }
  int z = jd - 2440588 + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = y + (month <= 2);
}

std::string Date::dtos() const {
  if (jd == 0) return std::string(8, ' ');
  int y, m, d;
  toYmd(y, m, d);
  if (y < 0 || y > 9999) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
  }
  std::string s(8, '0');
  for (int i = 3; i >= 0; --i, y /= 10) s[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
  s[4] = static_cast<char>('0' + m / 10);
  s[5] = static_cast<char>('0' + m % 10);
  s[6] = static_cast<char>('0' + d / 10);
  s[7] = static_cast<char>('0' + d % 10);
  return s;
}

void Value::keepFirstText(std::string& s) noexcept {
  // Frees the spare texts of the thread when it ends; values gone after it free their own.
  struct Guard {
    ~Guard() {
      const int count = tSpares.count;
      tSpares.count = SpareTexts::kGone;
      for (int i = 0; i < count; ++i) std::destroy_at(tSpares.slot(i));
    }
  };
  static thread_local Guard guard;  // set up the first time a thread passes here
  (void)guard;
  tSpares.count = 0;
  keepText(s);
}

bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::Nil: return true;
    case Value::Type::Character: return a.s_ == b.s_;
    case Value::Type::Numeric: return a.n_ == b.n_;
    case Value::Type::Date: return a.d_ == b.d_;
    case Value::Type::Logical: return a.b_ == b.b_;
  }
  return false;
}

}  // namespace tav::dbf

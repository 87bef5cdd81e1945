#include "library/dates.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "library/rounding.h"
#include "library/texts.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"

namespace tav::library {

namespace {

// The number a text begins with, after leading blanks (an optional sign, then digits);
// 0 when it begins with none.
int val(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 100000000; ++i)
    v = v * 10 + (s[i] - '0');
  return int(neg ? -v : v);
}

// The value of `n` digits of `s` from `pos`; -1 when any of them is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

int workingYear() { return val(settings().roczek); }

std::string fourDigits(int year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  return buf;
}

// The period text of a year and month.
std::string period(int year, int month) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d%02d", year, month);
  return buf;
}

// The last day of a month given by year and month; the empty date when there is none.
Date lastOfMonth(int year, int month) {
  if (month < 1 || month > 12) return {};
  if (month == 12) return Date::fromYmd(year, 12, 31);
  return addDays(Date::fromYmd(year, month + 1, 1), -1);
}

}  // namespace

// --- The date value ------------------------------------------------------------------

Ymd ymdOf(Date d) {
  Ymd r;
  d.toYmd(r.year, r.month, r.day);
  return r;
}

Date addDays(Date d, int days) {
  if (d.empty()) return d;
  static const long long first = Date::fromYmd(1, 1, 1).jd;
  static const long long last = Date::fromYmd(9999, 12, 31).jd;
  long long jd = (long long)d.jd + days;
  return (jd < first || jd > last) ? Date{} : Date{static_cast<std::int32_t>(jd)};
}

int dow(Date d) {
  if (d.empty()) return 0;
  // Julian day 0 was a Monday.
  return int((d.jd + 1) % 7) + 1;
}

std::string dtoc(Date d) {
  const RunSettings& rs = settings();
  const std::string& f = rs.dateFormat;
  Ymd v = ymdOf(d);
  std::string out;
  for (std::size_t i = 0; i < f.size();) {
    char lc = ascii::lower(f[i]);
    if (lc != 'y' && lc != 'm' && lc != 'd') {
      out += f[i++];
      continue;
    }
    std::size_t n = 0;
    while (i + n < f.size() && ascii::lower(f[i + n]) == lc) ++n;
    i += n;
    int width = lc == 'y' && rs.century && n >= 4 ? 4 : 2;
    if (d.empty()) {
      out.append(std::size_t(width), ' ');
      continue;
    }
    int x = lc == 'y' ? v.year % (width == 4 ? 10000 : 100) : lc == 'm' ? v.month : v.day;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%0*d", width, x);
    out += buf;
  }
  return out;
}

Date ctod(std::string_view text) {
  text = trimView(text);
  const RunSettings& rs = settings();
  const std::string& f = rs.dateFormat;
  int y = -1, m = -1, d = -1, yWidth = 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < f.size();) {
    char lc = ascii::lower(f[i]);
    if (lc != 'y' && lc != 'm' && lc != 'd') {
      if (pos >= text.size() || text[pos] != f[i]) return {};
      ++pos;
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < f.size() && ascii::lower(f[i + n]) == lc) ++n;
    i += n;
    int width = lc == 'y' && rs.century && n >= 4 ? 4 : 2;
    int x = digits(text, pos, std::size_t(width));
    if (x < 0) return {};
    pos += std::size_t(width);
    if (lc == 'y') y = x, yWidth = width;
    else if (lc == 'm') m = x;
    else d = x;
  }
  if (pos != text.size() || y < 0 || m < 0 || d < 0) return {};
  if (yWidth == 2) y += 1900;
  return Date::fromYmd(y, m, d);
}

// --- Holidays and working days -------------------------------------------------------

Date easterSunday(int year) {
  int a = year % 19, b = year % 4, c = year % 7;
  int d = (19 * a + 24) % 30;
  int e = (2 * b + 4 * c + 6 * d + 5) % 7;
  if (22 + d + e <= 31) return Date::fromYmd(year, 3, 22 + d + e);
  int day = d + e - 9;
  if (day == 26) day = 19;
  else if (d == 28 && e == 6 && a > 10) day = 18;
  return Date::fromYmd(year, 4, day);
}

bool isHoliday(Date d) {
  if (d.empty()) return false;
  Ymd v = ymdOf(d);
  switch (v.month * 100 + v.day) {
    case 101: case 501: case 503: case 815: case 1101: case 1111: case 1225: case 1226:
      return true;
    case 106:  // Epiphany, a public holiday again from 2011
      return v.year >= 2011;
    case 1224:  // Christmas Eve, a public holiday from 2025
      return v.year >= 2025;
    default:
      break;
  }
  // Easter Sunday and Monday, Pentecost Sunday, Corpus Christi.
  int fromEaster = d.jd - easterSunday(v.year).jd;
  return fromEaster == 0 || fromEaster == 1 || fromEaster == 49 || fromEaster == 60;
}

bool OK_DAY(Date d) {
  int w = dow(d);
  return w != 0 && w != 1 && w != 7 && !isHoliday(d);
}

Date RMC_TERMIN(Date d, bool backward) {
  while (!d.empty()) {
    switch (dow(d)) {
      case 1: d = addDays(d, backward ? -2 : 1); break;  // Sunday
      case 7: d = addDays(d, backward ? -1 : 2); break;  // Saturday
      default: break;
    }
    if (!isHoliday(d)) break;
    d = addDays(d, backward ? -1 : 1);
  }
  return d;
}

Date RMC_TERMIN(int month, int day, bool backward) {
  if (month < 1) month = 1;
  std::string p = month < 13 ? period(workingYear(), month) : period(workingYear() + 1, 1);
  return RMC_TERMIN(std::string_view(p), day, backward);
}

Date RMC_TERMIN(std::string_view period, int day, bool backward) {
  int year = val(period.substr(0, 4));
  int month = val(period.substr(std::min<std::size_t>(4, period.size()), 2));
  return RMC_TERMIN(Date::fromYmd(year, month, day), backward);
}

// --- Periods -------------------------------------------------------------------------

std::string PLUS_RMC(std::string_view p, int months) {
  int y = val(p.substr(0, 4));
  int m = val(p.substr(std::min<std::size_t>(4, p.size()), 2));
  double k = double(y - 1) * 12 + m + months;
  int ny = int(C_INT(k / 12)) + 1;
  int nm = int(k - double(ny - 1) * 12);
  if (nm == 0) {
    --ny;
    nm = 12;
  }
  return fourDigits(ny) + (nm < 10 ? "0" : "") + std::to_string(nm);
}

Date R_LAST_DAY(std::string_view p) {
  std::string next = PLUS_RMC(p, 1);
  return addDays(Date::fromYmd(val(next.substr(0, 4)), val(next.substr(4, 2)), 1), -1);
}

Date LAST_DAY(Date d) {
  Ymd v = ymdOf(d);
  return d.empty() ? d : lastOfMonth(v.year, v.month);
}

Date LAST_DAY(std::string_view text) {
  switch (text.size()) {
    case 8: return lastOfMonth(val(text.substr(0, 4)), val(text.substr(4, 2)));
    case 6: return R_LAST_DAY(text);
    case 2: return LAST_DAY(val(text));
    default: return {};
  }
}

Date LAST_DAY(int month) {
  int y = workingYear();
  if (month == 0) return Date::fromYmd(y - 1, 12, 31);
  return lastOfMonth(y, month);
}

Date FIRST_DAY(Date d) {
  Ymd v = ymdOf(d);
  return d.empty() ? d : Date::fromYmd(v.year, v.month, 1);
}

Date FIRST_DAY(std::string_view text) {
  switch (text.size()) {
    case 6: return Date::fromYmd(val(text.substr(0, 4)), val(text.substr(4, 2)), 1);
    case 2: return FIRST_DAY(val(text));
    default: return {};
  }
}

Date FIRST_DAY(int month) {
  int y = workingYear();
  if (month > 12) month -= 12, ++y;
  else if (month < 1) month += 12, --y;
  return Date::fromYmd(y, month, 1);
}

int MAXDAY(Date d) { return ymdOf(LAST_DAY(d)).day; }
int MAXDAY(std::string_view text) { return ymdOf(LAST_DAY(text)).day; }
int MAXDAY(int month) { return ymdOf(LAST_DAY(month)).day; }

std::string D_TORMC(Date d) {
  if (d.empty()) return std::string(6, ' ');
  Ymd v = ymdOf(d);
  return period(v.year, v.month);
}

// --- Reading typed dates -------------------------------------------------------------

namespace {

// One reading of a date text: year, month and day texts, each compared with its bounds
// as a text of the same length. Accepted readings give their date (empty when that day
// does not exist); a rejected one gives no value.
std::optional<Date> reading(std::string_view year, std::string_view month, std::string_view day,
                            std::string_view yearFrom, std::string_view yearTo, int century) {
  if (year < yearFrom || year > yearTo) return std::nullopt;
  if (month < "01" || month > "12" || day < "01" || day > "31") return std::nullopt;
  int y = digits(year, 0, year.size()), m = digits(month, 0, 2), d = digits(day, 0, 2);
  if (y < 0 || m < 0 || d < 0) return Date{};
  return Date::fromYmd(century + y, m, d);
}

}  // namespace

Date IS_DATA(Date d) { return d; }

Date IS_DATA(std::string_view t) {
  if (t.size() != 8) return {};
  std::string bound = fourDigits(workingYear() + 3);
  if (auto r = reading(t.substr(0, 4), t.substr(4, 2), t.substr(6, 2), "1950", bound, 0)) return *r;
  if (auto r = reading(t.substr(4, 4), t.substr(2, 2), t.substr(0, 2), "1950", bound, 0)) return *r;
  return {};
}

Date NAPIS_TO_D(std::string_view text) {
  std::string bound = fourDigits(workingYear() + 3);
  std::string_view bound2 = std::string_view(bound).substr(bound.size() - 2);
  std::string n = ONLY_NUM(trimView(text));
  std::string_view v = n;
  switch (n.size()) {
    case 6: {
      std::string_view a = v.substr(0, 2), b = v.substr(2, 2), c = v.substr(4, 2);
      if (auto r = reading(a, b, c, "00", bound2, 2000)) return *r;  // YYMMDD
      if (auto r = reading(a, b, c, "50", "99", 1900)) return *r;
      if (auto r = reading(c, b, a, "00", bound2, 2000)) return *r;  // DDMMYY
      if (auto r = reading(c, b, a, "50", "99", 1900)) return *r;
      return {};
    }
    case 7: {
      Date d = IS_DATA("0" + n);
      if (d.empty()) d = IS_DATA(n.substr(0, 6) + "0" + n.substr(6));
      return d;
    }
    case 8:
      return IS_DATA(v);
    default:
      return {};
  }
}

}  // namespace tav::library

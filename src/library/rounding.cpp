/*
 * Whole parts and rounding of doubles. ROUND2 rounds by editing the shortest decimal digits of the
 * magnitude, and ROUND_WGORE scales by a power of ten and builds on C_INT.
 */
#include "library/rounding.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tav::library {

namespace {

// x (> 0) rounded to `decimals` decimals, halves up, on the shortest decimal text that
// reads back as x.
double roundDecimalHalfUp(double x, int decimals) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view text(buf, std::size_t(res.ptr - buf));
  std::size_t ePos = text.find('e');
  int exp10 = std::atoi(std::string(text.substr(ePos + 1)).c_str());
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c != '.') digits += c;
  // digits[i] is the digit of 10^(exp10 - i).
  long keep = long(exp10) + decimals + 1;
  if (keep >= long(digits.size())) return x;
  if (keep < 0) return 0.0;
  bool up = digits[std::size_t(keep)] >= '5';
  std::string kept = digits.substr(0, std::size_t(keep));
  // Trace for 0.006 with 2 decimals: exp10 = -3 and keep = 0. digits[0] is '6', so the value
  // rounds up, but kept is empty. A '1' is inserted, giving exp10 = -2 and keep = 1, and "1e-2"
  // reads back as 0.01.
  if (up) {
    long i = long(kept.size()) - 1;
    while (i >= 0 && kept[std::size_t(i)] == '9') kept[std::size_t(i--)] = '0';
    if (i >= 0) ++kept[std::size_t(i)];
    else kept.insert(kept.begin(), '1'), ++exp10, ++keep;
  }
  if (kept.empty()) return 0.0;
  std::string out = kept + "e" + std::to_string(exp10 - keep + 1);
  double r = 0;
  std::from_chars(out.data(), out.data() + out.size(), r);
  return r;
}

}  // namespace

double C_INT(double n) {
  double whole = std::trunc(n);
  // The nudge is tried only when rounding and truncation disagree. 2.99999995 rounds to 3 but
  // truncates to 2, and trunc(2.99999995 + 1e-7) gives 3.
  if (std::round(n) != whole) whole = n > 0 ? std::trunc(n + 1e-7) : std::trunc(n - 1e-7);
  return whole + 0.0;  // no negative zero
}

double ROUND2(double n, int decimals) {
  if (n > 0) return roundDecimalHalfUp(n + 1e-12, decimals);
  if (n < 0) return -roundDecimalHalfUp(-n + 1e-12, decimals);
  return 0.0;
}

double ROUND_WGORE(double n, int decimals) {
  double scale = 1;
  for (int i = 1; i <= decimals; ++i) scale *= 10;
  double m = n * scale;
  double k = C_INT(m);
  // For -1.239: m = -123.9 and k = -123. m - k is negative, so the result is -1.23.
  return (m - k > 1e-12 ? k + 1 : k) / scale + 0.0;
}

}  // namespace tav::library

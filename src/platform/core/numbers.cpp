#include "platform/core/numbers.h"

#include <charconv>

namespace tav {

double parseNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' ||
                          s[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // from_chars takes no sign of its own here, so "+-1" reads as nothing, as strtod does.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) return 0.0;
  double v = 0.0;
  auto format = std::chars_format::general;
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;  // a hexadecimal number, as strtod reads it ("0x" alone is 0)
    format = std::chars_format::hex;
  }
  const auto res = std::from_chars(s.data() + i, s.data() + s.size(), v, format);
  if (res.ec == std::errc::invalid_argument) return 0.0;
  if (res.ec == std::errc::result_out_of_range) {
    // Too large: infinity, as strtod gives (HUGE_VAL); too small: zero.
    std::string_view digits = s.substr(i, static_cast<std::size_t>(res.ptr - (s.data() + i)));
    const auto e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    v = tiny ? 0.0 : __builtin_huge_val();
  }
  return negative ? -v : v;
}

}  // namespace tav

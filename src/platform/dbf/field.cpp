#include "platform/dbf/field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/error.h"
#include "platform/core/numbers.h"

namespace tav::dbf {


namespace {

// The number a numeric field holds, as strtod reads its first 39 bytes. A plain decimal of
// up to 15 digits (blanks, an optional minus, digits with an optional point, blanks) is its
// digits divided by a power of ten: both exact doubles, so the one rounding of the division
// gives the nearest double, as strtod does. Anything else goes to the general reader.
double fieldNumber(const char* p, std::size_t len) {
  const std::size_t n = len < 39 ? len : 39;
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  if (i == n) return 0.0;
  const bool negative = p[i] == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool point = false;
  for (i += negative; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(p[i] - '0');
      ++digits;
      scale += point;
    } else if (p[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  while (i < n && p[i] == ' ') ++i;
  if (digits > 0 && digits <= 15 && i == n) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double v = static_cast<double>(mantissa) / kPow10[scale];
    return negative ? -v : v;
  }
  return parseNumber(std::string_view(p, n));
}

[[noreturn]] void mismatch(const FieldDesc& f) {
  RuntimeError e("Data type mismatch", "REPLACE", "", 33, 0, "DBFCDX");
  e.args = std::vector<ErrorArg>{{'C', f.name}};
  throw e;
}
}  // namespace

Layout::Layout(std::vector<FieldDesc> fields) : fields_(std::move(fields)) {
  std::uint32_t off = 1;
  for (auto& f : fields_) {
    f.offset = off;
    off += static_cast<std::uint32_t>(f.length);
  }
  recordLength_ = off;
}

int Layout::find(std::string_view name) const {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (equalsIgnoreCase(fields_[i].name, name)) return static_cast<int>(i);
  return -1;
}

bool Layout::hasMemo() const {
  for (const auto& f : fields_)
    if (f.type == 'M') return true;
  return false;
}

std::string formatNumber(double n, int width, int decimals) {
  if (width <= 0) return {};
  const std::string overflow(static_cast<std::size_t>(width), '*');
  if (!std::isfinite(n)) return overflow;
  if (decimals < 0) decimals = 0;
  // The digits of the shortest decimal text that reads back as |n|, rounded at `decimals`
  // with halves away from zero: 2.5 gives 3, and 1.005 (held a hair below) gives 1.01.
  char text[512];
  const auto res = std::to_chars(text, text + sizeof text, std::fabs(n), std::chars_format::fixed);
  const std::string_view all(text, static_cast<std::size_t>(res.ptr - text));
  const std::size_t point = all.find('.');
  const std::string_view whole = all.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : all.substr(point + 1);
  const std::size_t dec = static_cast<std::size_t>(decimals);
  std::string digits(whole);
  digits.append(fraction.substr(0, dec));
  digits.append(dec - std::min(dec, fraction.size()), '0');
  if (fraction.size() > dec && fraction[dec] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) ++digits[i - 1];
    else digits.insert(digits.begin(), '1');
  }
  // "-0.00" is written without the sign.
  const bool negative = n < 0 && digits.find_first_not_of('0') != std::string::npos;
  const std::size_t len = (negative ? 1 : 0) + digits.size() + (dec > 0 ? 1 : 0);
  if (len > static_cast<std::size_t>(width)) return overflow;
  std::string out(static_cast<std::size_t>(width) - len, ' ');
  if (negative) out.push_back('-');
  out.append(digits, 0, digits.size() - dec);
  if (dec > 0) {
    out.push_back('.');
    out.append(digits, digits.size() - dec, dec);
  }
  return out;
}

Value emptyValue(const FieldDesc& f) {
  switch (f.type) {
    case 'C': return Value(std::string(static_cast<std::size_t>(f.length), ' '));
    case 'N':
    case 'F': return Value(0.0);
    case 'D': return Value(Date{});
    case 'L': return Value::logical(false);
    case 'M': return Value(std::string());
    default: return Value(std::string(static_cast<std::size_t>(f.length), ' '));
  }
}

Value decodeField(const FieldDesc& f, const char* record) {
  const char* p = record + f.offset;
  const std::size_t len = static_cast<std::size_t>(f.length);
  switch (f.type) {
    case 'C': return Value(std::string(p, len));
    case 'N':
    case 'F':
    case 'M': return Value(fieldNumber(p, len));
    case 'D': return Value(Date::fromDtos(std::string_view(p, len)));
    case 'L': return Value::logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    default: return Value(std::string(p, len));
  }
}

void encodeField(const FieldDesc& f, char* record, const Value& v) {
  char* p = record + f.offset;
  const std::size_t len = static_cast<std::size_t>(f.length);
  if (v.isNil()) {
    if (f.type == 'L') *p = 'F';
    else std::memset(p, ' ', len);
    return;
  }
  switch (f.type) {
    case 'C': {
      if (!v.isText()) mismatch(f);
      const std::string& s = v.text();
      std::size_t n = s.size() < len ? s.size() : len;
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', len - n);
      return;
    }
    case 'N':
    case 'F': {
      if (!v.isNumber()) mismatch(f);
      std::string s = formatNumber(v.number(), f.length, f.decimals);
      std::memcpy(p, s.data(), len);
      return;
    }
    case 'D': {
      if (!v.isDate()) mismatch(f);
      std::string s = v.date().dtos();
      std::memcpy(p, s.data(), len < 8 ? len : 8);
      return;
    }
    case 'L':
      if (!v.isLogical()) mismatch(f);
      *p = v.logicalValue() ? 'T' : 'F';
      return;
    case 'M': {
      // The block number, as the table writes it after storing the text.
      if (!v.isNumber()) mismatch(f);
      if (v.number() <= 0) {
        std::memset(p, ' ', len);
      } else {
        std::string s = formatNumber(v.number(), f.length, 0);
        std::memcpy(p, s.data(), len);
      }
      return;
    }
    default: {
      if (!v.isText()) mismatch(f);
      const std::string& s = v.text();
      std::size_t n = s.size() < len ? s.size() : len;
      std::memcpy(p, s.data(), n);
      std::memset(p + n, ' ', len - n);
    }
  }
}

}  // namespace tav::dbf

#include "platform/dbf/field.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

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


constexpr std::uint64_t kWholePow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                         10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                         100000000000ull, 1000000000000ull, 10000000000000ull,
                                         100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                         100000000000000000ull, 1000000000000000000ull,
                                         10000000000000000000ull};
// Above every number of `k` digits, k from 0 to 64 (for 10 digits and more, above any
// 32-bit number).
constexpr auto kRoomLimit = [] {
  std::array<std::uint64_t, 65> limit{};
  for (std::size_t k = 0; k < limit.size(); ++k) limit[k] = k < 10 ? kWholePow10[k] : kWholePow10[10];
  return limit;
}();
constexpr double kScalePow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
constexpr double kScaledLimit = 1099511627776.0;  // 2^40

// The whole number nearest to `x` (0 <= x < 2^52), ties to even, as nearbyint gives it in the
// default rounding mode: added to 2^52 the sum has no fraction bits left, and the subtraction
// is exact.
double nearestWhole(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  return (x + kTwo52) - kTwo52;
}

// The shortest decimal text that reads back as `a` (>= 0) as a whole number `scaled` and its
// decimal places, for numbers whose scaled value stays below 2^40: there the steps of the
// places tried are far wider than the interval that reads back as `a`, so at most one whole
// number of each scale lies in it and the nearest one to the product is it. The fewest places
// give the fewest digits. False when the number is out of that range (the general
// conversion takes it).
bool shortestScaled(double a, std::uint64_t& scaled, int& places) {
  for (int k = 0; k < 18; ++k) {
    const double product = a * kScalePow10[k];
    if (!(product < kScaledLimit)) return false;
    const double whole = nearestWhole(product);
    if (whole / kScalePow10[k] == a) {
      scaled = static_cast<std::uint64_t>(whole);
      places = k;
      return true;
    }
  }
  return false;
}

// shortestScaled for the common number that needs no more than `dec` places: its text at
// `dec` places, when that reads back as `a`, is the shortest text padded with zeros (at most
// one whole number of that scale reads back as `a`, see above). False when the number needs
// more places or is out of range (shortestScaled takes it).
bool atPlaces(double a, std::size_t dec, std::uint64_t& scaled, int& places) {
  if (dec >= std::size(kScalePow10)) return false;
  const double product = a * kScalePow10[dec];
  if (!(product < kScaledLimit)) return false;
  const double whole = nearestWhole(product);
  if (whole / kScalePow10[dec] != a) return false;
  scaled = static_cast<std::uint64_t>(whole);
  places = static_cast<int>(dec);
  return true;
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

void putDateAny(char* p, std::size_t len, Date d) {
  int y, m, day;
  d.toYmd(y, m, day);
  if (d.jd >= Date::kJdFirst && d.jd <= Date::kJdLast && len >= 8) {
    char month[8];
    putYmd(month, static_cast<unsigned>(y), static_cast<unsigned>(m), 0);
    std::uint64_t text;
    std::memcpy(&text, month, 8);
    tLastMonth = {d.jd - (day - 1), static_cast<std::uint32_t>(Date::daysInMonth(y, m)), text & 0x0000FFFFFFFFFFFFull};
    putYmd(p, static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(day));
    return;
  }
  if (d.empty() || y < 0 || y > 9999 || len < 8) {
    const std::string s = d.dtos();
    std::memcpy(p, s.data(), len < 8 ? len : 8);
    return;
  }
  putYmd(p, static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(day));
}

namespace {

// Writes `v` backwards, ending before `end`: its last `fraction` digits, a point when `point`,
// then the whole digits (at least one), two at a time, and a '-' when `negative`. Returns
// where the text begins.
template <class U>
[[gnu::always_inline]] inline char* putDigitsBackward(char* end, U v, std::size_t fraction, bool point, bool negative) {
  char* p = end;
  auto pair = [&] [[gnu::always_inline]] {
    const U q = v / 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * static_cast<std::size_t>(v - q * 100), 2);
    v = q;
  };
  std::size_t left = fraction;
  for (; left >= 2; left -= 2) pair();
  if (left == 1) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  if (point) *--p = '.';
  while (v >= 100) pair();
  if (v >= 10) pair();
  else *--p = static_cast<char>('0' + v);
  if (negative) *--p = '-';
  return p;
}

// putNumber for every number and field: numbers that need more places than the field has
// (rounded there) or are large, fields too narrow (asterisks).
[[gnu::noinline]] void putNumberAny(char* out, double n, int width, int decimals) {
  if (width <= 0) return;
  const std::size_t w = static_cast<std::size_t>(width);
  if (!std::isfinite(n)) {
    std::memset(out, '*', w);
    return;
  }
  const std::size_t dec = static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
  // The digits of the shortest decimal text that reads back as |n|, rounded at `decimals`
  // with halves away from zero: 2.5 gives 3, and 1.005 (held a hair below) gives 1.01.
  const double a = std::fabs(n);
  std::uint64_t scaled;
  int places;
  if (dec <= 20 && w <= 64 && (atPlaces(a, dec, scaled, places) || shortestScaled(a, scaled, places))) {
    // |n| is scaled / 10^places: rounded at `dec` places on the first digit dropped.
    if (places > static_cast<int>(dec)) {
      std::uint64_t cut = 1;
      for (int i = static_cast<int>(dec) + 1; i < places; ++i) cut *= 10;
      const bool up = (scaled / cut) % 10 >= 5;
      scaled = scaled / cut / 10 + (up ? 1 : 0);
      places = static_cast<int>(dec);
    }
    const bool negative = n < 0 && scaled != 0;
    // The length of the text: the digits of `scaled`, at least one before the point.
    // From the bit length: 1233 / 4096 is just above log10(2), and the table tells the rest.
    const std::size_t bits = static_cast<std::size_t>(64 - __builtin_clzll(scaled | 1));
    const std::size_t lower = (bits * 1233) >> 12;
    const std::size_t digits = lower + ((scaled | 1) >= kWholePow10[lower] ? 1 : 0);
    const std::size_t fraction = static_cast<std::size_t>(places);
    const std::size_t len = (negative ? 1 : 0) + (digits > fraction ? digits - fraction : 1) + (dec > 0 ? dec + 1 : 0);
    if (len > w) {
      std::memset(out, '*', w);
      return;
    }
    // Written from the last digit, two at a time, straight into the field.
    char* p = out + w;
    for (std::size_t i = fraction; i < dec; ++i) *--p = '0';
    p = putDigitsBackward(p, scaled, fraction, dec > 0, negative);
    fillBlanks(out, static_cast<std::size_t>(p - out));
    return;
  }
  char text[512];
  std::string_view whole, fraction;
  {
    const auto res = std::to_chars(text, text + sizeof text, a, std::chars_format::fixed);
    const std::string_view all(text, static_cast<std::size_t>(res.ptr - text));
    const std::size_t point = all.find('.');
    whole = all.substr(0, point);
    if (point != std::string_view::npos) fraction = all.substr(point + 1);
  }
  // A leading place for a carry out of the first digit.
  char buf[sizeof text + 260];
  if (whole.size() + dec + 2 > sizeof buf) {
    std::memset(out, '*', w);
    return;
  }
  char* digits = buf + 1;
  std::size_t nd = whole.size();
  std::memcpy(digits, whole.data(), nd);
  const std::size_t taken = std::min(dec, fraction.size());
  std::memcpy(digits + nd, fraction.data(), taken);
  nd += taken;
  std::memset(digits + nd, '0', dec - taken);
  nd += dec - taken;
  if (fraction.size() > dec && fraction[dec] >= '5') {
    std::size_t i = nd;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i > 0) {
      ++digits[i - 1];
    } else {
      *--digits = '1';
      ++nd;
    }
  }
  // "-0.00" is written without the sign.
  bool nonZero = false;
  for (std::size_t i = 0; i < nd && !nonZero; ++i) nonZero = digits[i] != '0';
  const bool negative = n < 0 && nonZero;
  const std::size_t len = (negative ? 1 : 0) + nd + (dec > 0 ? 1 : 0);
  if (len > w) {
    std::memset(out, '*', w);
    return;
  }
  std::memset(out, ' ', w - len);
  char* o = out + (w - len);
  if (negative) *o++ = '-';
  std::memcpy(o, digits, nd - dec);
  o += nd - dec;
  if (dec > 0) {
    *o++ = '.';
    std::memcpy(o, digits + nd - dec, dec);
  }
}

// The text of the common number `v` / 10^Places in a field of `width` bytes that it fits: the
// field blanked, then the text written over the blanks (the places known when compiled).
template <unsigned Places>
void putPlaces(char* out, int width, std::uint32_t v, bool negative) {
  fillBlanks(out, static_cast<std::size_t>(width));
  putDigitsBackward(out + width, v, Places, Places > 0, negative);
}

}  // namespace

void putNumber(char* out, double n, int width, int decimals) {
  // The common number: its text at the field's places reads back as it (see atPlaces), with
  // at most 8 places and below 2^32 at them; written here when it fits the field.
  if (static_cast<unsigned>(decimals) <= 8 && static_cast<unsigned>(width - 1) < 64u) {
    const double a = std::fabs(n);
    const double scale = kScalePow10[decimals];
    const double product = a * scale;
    if (product < 4294967296.0) {
      const double whole = nearestWhole(product);
      if (whole / scale == a) {
        auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
        // (n is not a NaN: the product was compared.)
        const bool negative = std::signbit(n) && v != 0;
        const auto dec = static_cast<unsigned>(decimals);
        // The digits the field has room for, the places among them: the number fits when the
        // whole part has one at least and v has no more digits than that.
        const int room = width - (negative ? 1 : 0) - (dec > 0 ? 1 : 0);
        if (room > static_cast<int>(dec) && v < kRoomLimit[room]) {
          switch (dec) {
            case 0: return putPlaces<0>(out, width, v, negative);
            case 1: return putPlaces<1>(out, width, v, negative);
            case 2: return putPlaces<2>(out, width, v, negative);
            case 3: return putPlaces<3>(out, width, v, negative);
            case 4: return putPlaces<4>(out, width, v, negative);
            case 5: return putPlaces<5>(out, width, v, negative);
            case 6: return putPlaces<6>(out, width, v, negative);
            case 7: return putPlaces<7>(out, width, v, negative);
            default: return putPlaces<8>(out, width, v, negative);
          }
        }
      }
    }
  }
  putNumberAny(out, n, width, decimals);
}

std::string formatNumber(double n, int width, int decimals) {
  if (width <= 0) return {};
  std::string out(static_cast<std::size_t>(width), ' ');
  putNumber(out.data(), n, width, decimals);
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
    case 'C': return Value(std::string_view(p, len));
    case 'N':
    case 'F':
    case 'M': return Value(fieldNumber(p, len));
    case 'D': return Value(Date::fromDtos(std::string_view(p, len)));
    case 'L': return Value::logical(*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y');
    default: return Value(std::string_view(p, len));
  }
}

void encodeAnyField(const FieldDesc& f, char* record, const Value& v) {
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
      putNumber(p, v.number(), f.length, f.decimals);
      return;
    }
    case 'D': {
      if (!v.isDate()) mismatch(f);
      putDate(p, len, v.date());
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
        putNumber(p, v.number(), f.length, 0);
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

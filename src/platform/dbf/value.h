#pragma once
// Values of the table layer and of key expressions: xBase types C, N, D, L and nil.
// Texts are CP852 bytes. Memo contents are texts (type C) once read.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform/dbf/bytes.h"

namespace tav::dbf {

// A calendar date as a Julian day number; 0 is the empty date.
struct Date {
  std::int32_t jd = 0;

  // The days of 1 January 1 and 31 December 9999.
  static constexpr std::int32_t kJdFirst = 1721426;
  static constexpr std::int32_t kJdLast = 5373484;

  static Date fromYmd(int year, int month, int day);   // empty when not a valid date
  static Date fromDtos(std::string_view yyyymmdd);     // "20260115"; blanks -> empty
  static int daysInMonth(int year, int month);          // month 1 to 12
  bool empty() const { return jd == 0; }
  // 0,0,0 when empty. Years 1 to 9999 by Neri and Schneider's calendar arithmetic
  // (multiplications and shifts on unsigned numbers), other days by the general conversion.
  void toYmd(int& year, int& month, int& day) const {
    if (jd < kJdFirst || jd > kJdLast) return toYmdAny(year, month, day);
    constexpr std::uint32_t kShift = 82;  // 400-year cycles added to keep the numbers positive
    const std::uint32_t n = static_cast<std::uint32_t>(jd - 2440588) + 719468 + 146097 * kShift;
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
    const std::uint64_t p2 = std::uint64_t(2939745) * n2;
    const std::uint32_t yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;  // from March 1
    const std::uint32_t n3 = 2141 * dayOfYear + 197913;
    const bool janFeb = dayOfYear >= 306;
    year = static_cast<int>(100 * century + yearOfCentury) - static_cast<int>(400 * kShift) + janFeb;
    month = static_cast<int>(janFeb ? (n3 >> 16) - 12 : n3 >> 16);
    day = static_cast<int>((n3 & 0xFFFF) / 2141 + 1);
  }
  void toYmdAny(int& year, int& month, int& day) const;
  std::string dtos() const;                            // "20260115"; 8 blanks when empty
  friend bool operator==(Date a, Date b) { return a.jd == b.jd; }
  friend auto operator<=>(Date a, Date b) { return a.jd <=> b.jd; }
};

class Value {
 public:
  enum class Type : char { Nil = 'U', Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

  Value() = default;
  Value(std::string s) : type_(Type::Character), s_(std::move(s)) {}
  [[gnu::always_inline]] Value(std::string_view s)
      : type_(Type::Character), s_(s.size() <= kLocalText ? localText(s) : spareText(s)) {}
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) noexcept = default;
  ~Value() {
    if (s_.capacity() > kLocalText) keepText(s_);
  }
  Value(double n) : type_(Type::Numeric), n_(n) {}
  Value(int n) : type_(Type::Numeric), n_(n) {}
  Value(long long n) : type_(Type::Numeric), n_(static_cast<double>(n)) {}
  // A C++ bool would otherwise become a number; logical values are made by logical().
  Value(bool) = delete;
  Value(Date d) : type_(Type::Date), d_(d) {}
  static Value logical(bool b) {
    Value v;
    v.type_ = Type::Logical;
    v.b_ = b;
    return v;
  }

  Type type() const { return type_; }
  char typeLetter() const { return static_cast<char>(type_); }
  bool isNil() const { return type_ == Type::Nil; }
  bool isText() const { return type_ == Type::Character; }
  bool isNumber() const { return type_ == Type::Numeric; }
  bool isDate() const { return type_ == Type::Date; }
  bool isLogical() const { return type_ == Type::Logical; }

  // Typed access; a mismatched type yields the empty value of the asked type.
  const std::string& text() const { return s_; }
  double number() const { return n_; }
  Date date() const { return d_; }
  bool logicalValue() const { return b_; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Texts longer than a string holds in itself take the memory of texts of values gone (a few
  // kept for each thread) rather than new memory: a program makes and drops values for every
  // record it writes. The bytes of a text are moved by copyPieces, as the field writes read them:
  // the library's copy of short runs writes them in a way that such reads wait for.
  static constexpr std::size_t kLocalText = 15;

  // The strings of texts of values gone, kept at the length of their last text, for the next
  // texts of the thread. Nothing to destroy, so that the values reach them directly: the
  // strings are freed by a guard of the thread that the first string kept sets up.
  struct SpareTexts {
    static constexpr int kCount = 8;
    static constexpr std::size_t kLargest = 256;  // longer texts give their memory back at once
    static constexpr int kUnguarded = -1;         // no guard yet: none kept
    static constexpr int kGone = -2;              // the thread's spares are gone: values free their texts
    std::string* slot(int i) { return std::launder(reinterpret_cast<std::string*>(storage[i])); }
    void* place(int i) { return storage[i]; }
    alignas(std::string) unsigned char storage[kCount][sizeof(std::string)];
    int count;  // strings kept, or kUnguarded or kGone
  };
  static inline constinit thread_local SpareTexts tSpares{{}, SpareTexts::kUnguarded};

  // A text that the string holds in itself: its room filled, then cut to the text's length.
  [[gnu::always_inline]] static std::string localText(std::string_view s) {
    std::string text(kLocalText, ' ');
    copyPieces(text.data(), s.data(), s.size());
    text.erase(s.size());
    return text;
  }
  [[gnu::noinline]] static std::string spareText(std::string_view s) {
    SpareTexts& spares = tSpares;
    const int count = spares.count;
    if (count <= 0) return std::string(s);
    spares.count = count - 1;
    return reuse(*spares.slot(count - 1), s);
  }
  // The kept string `spare` (left moved from; its place is reused without destroying it) with
  // the text `s`.
  static std::string reuse(std::string& spare, std::string_view s) {
    std::string text(std::move(spare));
    if (text.size() >= s.size()) {
      text.resize(s.size());
      char* d = text.data();
      if (s.size() - 16 < 16) {
        // The common length: one move of 16 bytes and the rest in pieces, as copyPieces moves them.
        std::memcpy(d, s.data(), 16);
        copyPieces(d + 16, s.data() + 16, s.size() - 16);
      } else {
        copyPieces(d, s.data(), s.size());
      }
    } else {
      text.assign(s.data(), s.size());
    }
    return text;
  }
  static void keepText(std::string& s) noexcept {
    SpareTexts& spares = tSpares;
    if (static_cast<unsigned>(spares.count) < SpareTexts::kCount) {
      if (s.capacity() <= SpareTexts::kLargest) new (spares.place(spares.count++)) std::string(std::move(s));
    } else if (spares.count == SpareTexts::kUnguarded) {
      keepFirstText(s);
    }
  }
  // Sets up the thread's guard and keeps `s`.
  static void keepFirstText(std::string& s) noexcept;

  // The type, the logical and the date side by side, set by one store.
  Type type_ = Type::Nil;
  bool b_ = false;
  Date d_{};
  std::string s_;
  double n_ = 0;
};

}  // namespace tav::dbf

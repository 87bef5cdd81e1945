#pragma once
// The field layout of a table and the coding of field values in a record buffer.
// A record buffer is the record as stored: the deletion byte (' ' or '*') then the fields.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/value.h"

namespace tav::dbf {

struct FieldDesc {
  std::string name;        // upper case, at most 10 characters
  char type = 'C';         // C N D L M, or another letter read from a foreign table
  int length = 0;
  int decimals = 0;
  std::uint32_t offset = 0;  // from the start of the record buffer (the deletion byte is 0)
};

class Layout {
 public:
  Layout() = default;
  // Builds the layout of the given fields in order, computing offsets (from 1).
  explicit Layout(std::vector<FieldDesc> fields);

  const std::vector<FieldDesc>& fields() const { return fields_; }
  int fieldCount() const { return static_cast<int>(fields_.size()); }
  const FieldDesc& field(int i) const { return fields_[static_cast<std::size_t>(i)]; }
  std::uint32_t recordLength() const { return recordLength_; }
  // Index of a field by name, case-insensitive (ASCII), or -1.
  int find(std::string_view name) const;
  bool hasMemo() const;

 private:
  std::vector<FieldDesc> fields_;
  std::uint32_t recordLength_ = 1;
};

// Reads a field of a record buffer. Memo fields yield their block number as a number
// (the table resolves the text). Other foreign types yield their raw bytes as text.
Value decodeField(const FieldDesc& f, const char* record);
// Formats a number right-aligned in `width` with `decimals`, as xBase STR() does: rounded
// half away from zero; too wide (or not a finite number) gives asterisks.
std::string formatNumber(double n, int width, int decimals);
// The same text written into `out` (`width` bytes).
void putNumber(char* out, double n, int width, int decimals);
// A text into a field of `len` bytes, cut or padded with blanks (a text that fills the field
// takes no blanks). The text is read as the values' texts are written (copyPieces).
inline void putText(char* p, std::size_t len, std::string_view s) {
  if (s.size() >= len) return copyPieces(p, s.data(), len);
  copyPieces(p, s.data(), s.size());
  fillBlanks(p + s.size(), len - s.size());
}
// A date into 8 bytes as dtos writes it.
inline void putYmd(char* p, unsigned year, unsigned month, unsigned day) {
  std::memcpy(p, kDigitPairs + 2 * (year / 100), 2);
  std::memcpy(p + 2, kDigitPairs + 2 * (year % 100), 2);
  std::memcpy(p + 4, kDigitPairs + 2 * month, 2);
  std::memcpy(p + 6, kDigitPairs + 2 * day, 2);
}
// The month of the date written last on the thread: its first day, its days and its text
// ("YYYYMM" and two bytes of zero, as the field holds them). The dates of a table's records
// come mostly a month at a time.
struct MonthText {
  std::int32_t first;
  std::uint32_t days;
  std::uint64_t text;
};
inline constinit thread_local MonthText tLastMonth{0, 0, 0};
// putDate for every date; sets tLastMonth when it writes a day of the years 1 to 9999.
void putDateAny(char* p, std::size_t len, Date d);
// A date into a field of `len` bytes as dtos writes it.
[[gnu::always_inline]] inline void putDate(char* p, std::size_t len, Date d) {
  static_assert(std::endian::native == std::endian::little);
  const MonthText& month = tLastMonth;
  const std::uint32_t day = static_cast<std::uint32_t>(d.jd) - static_cast<std::uint32_t>(month.first);
  if (day < month.days && len >= 8) {
    std::uint16_t digits;
    std::memcpy(&digits, kDigitPairs + 2 * (day + 1), 2);
    const std::uint64_t text = month.text | std::uint64_t(digits) << 48;
    std::memcpy(p, &text, 8);
    return;
  }
  putDateAny(p, len, d);
}

// Writes a value into a field of a record buffer, xBase style: texts are cut or padded
// with blanks, numbers right-aligned with the field's decimals (a number too wide for the
// field becomes asterisks), dates as YYYYMMDD, logicals as T/F. A nil value writes the
// field's empty value. A value of the wrong type throws RuntimeError (data type mismatch).
void encodeAnyField(const FieldDesc& f, char* record, const Value& v);
// The common cases of encodeField in line: a text, number, date or logical value into a
// field of its own type. False, writing nothing, for anything else.
[[gnu::always_inline]] inline bool encodeFieldInLine(const FieldDesc& f, char* record, const Value& v) {
  char* p = record + f.offset;
  switch (f.type) {
    case 'C':
      if (!v.isText()) return false;
      putText(p, static_cast<std::size_t>(f.length), v.text());
      return true;
    case 'N':
    case 'F':
      if (!v.isNumber()) return false;
      putNumber(p, v.number(), f.length, f.decimals);
      return true;
    case 'D':
      if (!v.isDate()) return false;
      putDate(p, static_cast<std::size_t>(f.length), v.date());
      return true;
    case 'L':
      if (!v.isLogical()) return false;
      *p = v.logicalValue() ? 'T' : 'F';
      return true;
    default: return false;
  }
}
// encodeAnyField with the common cases written in line (a table's field writes).
inline void encodeField(const FieldDesc& f, char* record, const Value& v) {
  if (!encodeFieldInLine(f, record, v)) encodeAnyField(f, record, v);
}
// The empty value of a field type (C blanks of the length, N 0, D empty, L false, M "").
Value emptyValue(const FieldDesc& f);

// Equality of names (fields, tags, aliases, file names), ASCII letters in any case.
using ascii::equalsIgnoreCase;

}  // namespace tav::dbf

/*
 * Reads and writes the header of a DBF table. parseFixedHeader decodes the first 32 bytes into a
 * TableHeader. parseFields is then given the whole header: it reads the 32-byte field descriptors,
 * builds the Layout, checks it against the stored record length and picks the memo kind.
 * buildHeader makes a new header image from a Layout, and patchCountAndDate rewrites the date and
 * record count of an existing image in place. checkNewField normalises and validates a field
 * before it goes into a new layout.
 */
#include "platform/dbf/dbf_header.h"

#include <cstring>

#include "platform/core/ascii.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/bytes.h"

namespace tav::dbf {

namespace {

// True for versions 0x30 to 0x32 only; parseFields uses it to decide whether a character field's
// decimals byte may carry the high byte of its length.
bool isVfp(unsigned char version) { return version == 0x30 || version == 0x31 || version == 0x32; }

// Every inconsistency found while reading a header ends here, as a corruption error under
// DBUSEAREA naming the file.
[[noreturn]] void corrupt(const std::string& fileName) { throwDbf(kErrCorruption, "DBUSEAREA", fileName); }

// The error arguments are the name, type, length and decimals of the caller's original input, not
// of the normalised copy.
[[noreturn]] void badField(const FieldDesc& f, const std::string& fileName) {
  RuntimeError e = dbfError(kErrCreate, "DBCREATE", fileName);
  e.args = std::vector<ErrorArg>{{'C', f.name}, {'C', std::string(1, f.type)},
                                 {'N', std::to_string(f.length)},
                                 {'N', std::to_string(f.decimals)}};
  throw e;
}

}  // namespace

// Fills `out` even when it then returns false. A header of 65 bytes, room for one descriptor and
// the terminator, is the smallest accepted; no upper bound is checked here.
bool parseFixedHeader(std::string_view b, TableHeader& out) {
  if (b.size() < 32) return false;
  out.version = static_cast<unsigned char>(b[0]);
  // The year byte counts from 1900, so stored years run from 1900 to 2155.
  out.year = 1900 + static_cast<unsigned char>(b[1]);
  out.month = static_cast<unsigned char>(b[2]);
  out.day = static_cast<unsigned char>(b[3]);
  out.recordCount = getLe32(b.data() + 4);
  out.headerLength = getLe16(b.data() + 8);
  out.recordLength = getLe16(b.data() + 10);
  out.flags = static_cast<unsigned char>(b[28]);
  out.codePage = static_cast<unsigned char>(b[29]);
  // At least one field descriptor and the terminator; a record holds its deletion byte.
  return out.headerLength >= 32 + 32 + 1 && out.recordLength >= 2;
}

void parseFields(std::string_view b, TableHeader& out, const std::string& fileName) {
  // The descriptor loop reads up to headerLength with no further bounds checks, so the buffer must
  // hold the whole header.
  if (b.size() < out.headerLength) corrupt(fileName);
  std::vector<FieldDesc> fields;
  const bool vfp = isVfp(out.version);
  // Descriptors end at the terminator; a file whose terminator was altered (seen as a line
  // feed) still ends where the header length says.
  for (std::size_t pos = 32; pos + 32 <= out.headerLength && b[pos] != '\x0D'; pos += 32) {
    const char* d = b.data() + pos;
    FieldDesc f;
    std::size_t n = 0;
    while (n < 11 && d[n] != '\0') ++n;
    f.name.assign(d, n);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = d[11];
    f.type = ascii::upper(f.type);
    f.length = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    // Character fields wider than 255 keep the high byte of the length in the decimals.
    if (f.type == 'C' && !vfp && f.decimals > 0) {
      // Example: length byte 44 with decimals 1 gives 44 + 256 = 300 and decimals 0; versions
      // accepted by isVfp keep decimals as read.
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    // The length byte is unsigned, so only a zero-length field (or a decimals-built length of 0)
    // is rejected here.
    if (f.length <= 0) corrupt(fileName);
    fields.push_back(std::move(f));
  }
  // Reached when the terminator sits right after the fixed 32 bytes, even though parseFixedHeader
  // accepted the length.
  if (fields.empty()) corrupt(fileName);
  out.layout = Layout(std::move(fields));
  // The record is the deletion byte and the fields, nothing more and nothing less: any other
  // length would place every record but the first where the fields do not say.
  if (out.layout.recordLength() != out.recordLength) corrupt(fileName);
  out.memo = MemoKind::None;
  out.memoBinaryPointers = false;
  if (out.layout.hasMemo()) {
    // Three version bytes select DBT memos; any other version with a memo field uses FPT.
    out.memo = (out.version == 0x83 || out.version == 0x8B || out.version == 0xCB) ? MemoKind::Dbt
                                                                                : MemoKind::Fpt;
    // One memo field 4 bytes long marks the whole table as storing binary block numbers.
    for (const auto& f : out.layout.fields())
      if (f.type == 'M' && f.length == 4) out.memoBinaryPointers = true;
  }
}

std::string buildHeader(const Layout& layout, std::uint32_t recordCount, unsigned char flags,
                        int year, int month, int day) {
  // Example: three fields give 32 + 96 + 1 = 129 bytes. The string starts zeroed, so name padding
  // and unused descriptor bytes are NUL.
  const std::uint32_t headerLength = 32 + 32 * static_cast<std::uint32_t>(layout.fieldCount()) + 1;
  std::string h(headerLength, '\0');
  h[0] = static_cast<char>(layout.hasMemo() ? 0xF5 : 0x03);
  patchCountAndDate(h.data(), recordCount, year, month, day);
  putLe16(h.data() + 8, static_cast<std::uint16_t>(headerLength));
  putLe16(h.data() + 10, static_cast<std::uint16_t>(layout.recordLength()));
  // Only the structural index bit of `flags` is kept; any other bit passed in is dropped.
  h[28] = static_cast<char>(flags & kFlagStructuralIndex);
  h[29] = static_cast<char>(kCodePageMark852);
  std::size_t pos = 32;
  for (const auto& f : layout.fields()) {
    char* d = h.data() + pos;
    // Names are cut to 10 bytes, leaving byte 10 of the name slot NUL.
    std::memcpy(d, f.name.data(), f.name.size() < 10 ? f.name.size() : 10);
    d[11] = f.type;
    putLe32(d + 12, f.offset);
    d[16] = static_cast<char>(f.length & 0xFF);
    // Character fields store length >> 8 here, the form parseFields reads back; for lengths up to
    // 255 this byte is 0.
    d[17] = static_cast<char>(f.type == 'C' ? (f.length >> 8) : f.decimals);
    pos += 32;
  }
  h[pos] = '\x0D';
  return h;
}

void patchCountAndDate(char* b, std::uint32_t recordCount, int year, int month, int day) {
  // The year byte is clamped to 0..255: 1890 writes 0, 2200 writes 255. Month and day are written
  // as given, cut to a byte.
  int y = year - 1900;
  b[1] = static_cast<char>(y < 0 ? 0 : y > 255 ? 255 : y);
  b[2] = static_cast<char>(month);
  b[3] = static_cast<char>(day);
  putLe32(b + 4, recordCount);
}

FieldDesc checkNewField(const FieldDesc& in, const std::string& fileName) {
  // Works on a copy so that errors can report the input unchanged.
  FieldDesc f = in;
  while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
  f.name = ascii::upper(f.name);
  f.type = ascii::upper(f.type);
  // Checked after trimming and upper-casing, so "abc  " passes as ABC; an empty name, more than 10
  // characters or a leading digit is rejected.
  if (f.name.empty() || f.name.size() > 10 || (f.name[0] >= '0' && f.name[0] <= '9')) badField(in, fileName);
  for (char c : f.name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) badField(in, fileName);
  switch (f.type) {
    case 'C':
      f.decimals = 0;
      // Character fields take 1 to 254 bytes, and decimals are forced to 0.
      if (f.length < 1 || f.length > 254) badField(in, fileName);
      break;
    case 'N':
    case 'F':
      // Width 1 to 20 and decimals below the width: 10 with 9 decimals passes, 10 with 10 fails.
      if (f.length < 1 || f.length > 20 || f.decimals < 0 || f.decimals >= f.length) badField(in, fileName);
      break;
    // Date, logical and memo fields get fixed sizes; any given length or decimals is overwritten.
    case 'D': f.length = 8; f.decimals = 0; break;
    case 'L': f.length = 1; f.decimals = 0; break;
    case 'M': f.length = 10; f.decimals = 0; break;
    default: badField(in, fileName);
  }
  return f;
}

}  // namespace tav::dbf

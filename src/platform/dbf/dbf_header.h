#pragma once
// The header of a DBF file: the 32-byte table header, the field descriptors and the
// terminator. Reads dBase III, FoxPro 2.x and Visual FoxPro headers; writes FoxPro 2.x ones
// (version 0x03, or 0xF5 with an FPT memo; no Visual FoxPro backlink after the terminator).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/field.h"
#include "platform/win/file.h"

namespace tav::dbf {

inline constexpr unsigned char kCodePageMark852 = 0x64;  // Eastern European MS-DOS
inline constexpr unsigned char kFlagStructuralIndex = 0x01;
inline constexpr unsigned char kFlagMemo = 0x02;
inline constexpr char kEofMarker = 0x1A;
inline constexpr std::uint32_t kMinTableFileSize = 67;
// Lock offsets of tables and memo files (byte-range locks that other processes see): the
// header/append lock at kLockBase, record n at kLockBase + n, the file lock over the whole
// range; the memo header lock at kLockBase of the memo file.
inline constexpr std::uint64_t kLockBase = std::uint64_t(1) << 40;
inline constexpr std::uint64_t kLockRange = std::uint64_t(1) << 32;
// Shared opens: a write of records (or of memo bytes in place) holds this byte of its file
// for itself, and a read shares it, for the time of the one call, so that no read takes a
// record or a memo half written (the host does not keep a read from seeing part of a write
// made at the same time).
inline constexpr std::uint64_t kWriteGuard = kLockBase - 1;

// Holds the write guard of `file` for the life of the object (nothing when `on` is false).
class WriteGuard {
 public:
  WriteGuard(win::File& file, bool on, bool exclusive) : file_(on ? &file : nullptr) {
    if (file_) file_->lockWait(kWriteGuard, 1, exclusive);
  }
  ~WriteGuard() {
    if (file_) file_->unlock(kWriteGuard, 1);
  }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  win::File* file_;
};

enum class MemoKind { None, Fpt, Dbt };

struct TableHeader {
  unsigned char version = 0x03;
  int year = 0, month = 0, day = 0;  // last update; year in full (1900 + byte)
  std::uint32_t recordCount = 0;
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  unsigned char flags = 0;
  unsigned char codePage = 0;
  Layout layout;
  MemoKind memo = MemoKind::None;
  bool memoBinaryPointers = false;  // Visual FoxPro: 4-byte binary block numbers
};

// Parses the fixed 32 bytes: version, date, count, lengths, flags. Returns false when the
// bytes cannot be a table header (too short, lengths out of range).
bool parseFixedHeader(std::string_view bytes, TableHeader& out);
// Parses the field descriptors that follow (bytes holds the whole header). Throws
// RuntimeError "Corruption detected" naming `fileName` when the descriptors do not agree
// with the record length.
void parseFields(std::string_view bytes, TableHeader& out, const std::string& fileName);

// The header of a new FoxPro 2.x table with `layout` and `recordCount` records.
std::string buildHeader(const Layout& layout, std::uint32_t recordCount, unsigned char flags,
                        int year, int month, int day);
// Writes the count and the date into the first 8 bytes of an existing header image.
void patchCountAndDate(char* first8, std::uint32_t recordCount, int year, int month, int day);

// Checks a field description for a new table: name up to 10 characters (letters, digits,
// underscore, not starting with a digit), a type of C N D L M F with a suitable length.
// Returns the description normalised (name upper case, fixed lengths of D L M) or throws
// RuntimeError "Create error".
FieldDesc checkNewField(const FieldDesc& f, const std::string& fileName);

}  // namespace tav::dbf

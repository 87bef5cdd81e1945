#pragma once
// TXT_FILE: one plain text file, opened in a chosen mode, read line by line (or piece by
// piece up to a delimiter), appended to, with readers of "name = value" lines and a
// splitter of separated lines. Failures are reported in `err` and by results; no method
// raises an error.
//
// Lines end in CR LF or in LF alone; a line is read whole however long it is. A code-26
// character ends the text when no line end follows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/dates.h"
#include "platform/win/file.h"

namespace tav::library {

class TxtFile {
 public:
  // Opens `name` (a Windows path in the ANSI code page). Modes: "R" or none: reading only;
  // "W": writing only; "WR", "RW" and anything else: reading and writing; "C": the file is
  // deleted and created empty, open for reading and writing. Test `err` afterwards.
  explicit TxtFile(std::string_view name, std::optional<std::string_view> mode = std::nullopt);
  TxtFile(const TxtFile&) = delete;
  TxtFile& operator=(const TxtFile&) = delete;

  std::string err;             // "" or the text of the last failure
  std::string name;            // the file name as given
  bool chr9 = true;            // false: tabs of what readln/read return become blanks
  std::string kodPl;           // "ANSI": csvToTab converts the line from the ANSI code page
  char separator = ',';        // field separator of csvToTab
  std::optional<int> fl;       // the handle; -1 after a failed open, 0 after close

  // The next line ("" at the end). A "//" comment is cut unless `noCut` or the line holds
  // "://". Trailing blanks are removed.
  std::string readln(bool noCut = false);
  // The next piece up to `delim` ("" at the end).
  std::string read(std::string_view delim);
  // Append a text (without / with CR LF) at the end of the file.
  bool write(std::optional<std::string_view> text);
  bool writeln(std::string_view text = {});
  void close();
  void gotop();
  bool eof(std::optional<bool> set = std::nullopt);

  // The value part of the last line read: after " key" (case-insensitive) and the next "=",
  // trimmed, double quotes taken off; converted from UTF-8 when `utf8`. Without a key,
  // the text after the first "=" with its trailing blanks removed.
  std::string wezC(std::optional<std::string_view> key = std::nullopt, bool utf8 = false) const;
  double wezN() const;
  Date wezD() const;
  bool wezL() const;
  std::uint64_t size() const;

  // The fields of a separated line (the last line read when `line` is absent); no value
  // for an empty line. Double quotes protect separators inside a field.
  std::optional<std::vector<std::string>> csvToTab(
      std::optional<std::string_view> line = std::nullopt) const;

  static constexpr std::size_t kWindow = 5000;

 private:
  enum class Delim { LineEnd, Text };
  // Scans from the read position to the delimiter; nullopt when nothing is left.
  std::optional<std::string> scan(Delim kind, std::string_view delim);
  bool fill();  // appends the next window of the file to the cache; false at its end

  win::File file_;
  bool canRead_ = false;
  bool canWrite_ = false;
  std::string cache_;           // file bytes from cacheOff_
  std::uint64_t cacheOff_ = 0;
  std::uint64_t pos_ = 0;       // where the next line or piece begins (the end after a write)
  bool eof_ = true;
  std::string lastSt_;
};

}  // namespace tav::library

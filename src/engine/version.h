#pragma once
// Release versions. A database or firm data version is written "0YY.MM.NNN" (ten
// characters, as in the `baza` fields of the version tables); a program version
// "YY.MM.NNN" (as in the `tav` fields and the first command-line argument). Both forms parse
// into one value that compares by year, month and release number.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tav::engine {

class Version {
 public:
  constexpr Version() = default;
  constexpr Version(int year, int month, int number) : year_(year), month_(month), number_(number) {}

  // "0YY.MM.NNN" or "YY.MM.NNN", surrounding blanks ignored; no value for any other text.
  static std::optional<Version> parse(std::string_view text);
  // As parse, but a text that is no version (blank, damaged) gives the lowest version, so that
  // every step runs on it, as the text comparison of the version fields would decide.
  static Version parseOrLowest(std::string_view text);

  int year() const { return year_; }
  int month() const { return month_; }
  int number() const { return number_; }

  std::string database() const;  // "026.01.007"
  std::string program() const;   // "26.01.007"
  std::string wariant() const;   // "007"
  double nr() const;             // 26.01 (the `nr` field of a firm's version table)

  friend constexpr auto operator<=>(const Version&, const Version&) = default;
  friend constexpr bool operator==(const Version&, const Version&) = default;

 private:
  int year_ = 0;
  int month_ = 0;
  int number_ = 0;
};

}  // namespace tav::engine

#pragma once
// ASCII case folding: only the letters a-z and A-Z change; every other byte (CP852 and
// CP1250 letters included) stays as it is. Names of fields, tags, aliases and file
// extensions are folded this way; texts of the user's language go through library/texts.h.
#include <string>
#include <string_view>

namespace tav::ascii {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}
inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Equal when they differ only in the case of ASCII letters.
constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Whether `s` is one or more of the digits 0-9 and nothing else.
constexpr bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tav::ascii

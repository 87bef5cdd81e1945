#pragma once
// Code pages of the system: CP852 (the system's texts and table contents), CP1250 (the
// ANSI code page: paths, registry strings, reports) and UTF-8 (sources, host names, Qt).
// The one place where the conversion tables live.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tav::cp {

namespace tables {
inline constexpr char16_t kCP852High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};
inline constexpr char16_t kCP1250High[128] = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021,
    0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
}  // namespace tables

constexpr char16_t cp852ToUnicode(unsigned char b) {
  return b < 128 ? char16_t(b) : tables::kCP852High[b - 128];
}
constexpr char16_t cp1250ToUnicode(unsigned char b) {
  return b < 128 ? char16_t(b) : tables::kCP1250High[b - 128];
}
// The byte of a code point, or -1 when the code page has none.
constexpr int unicodeToCp852(char32_t u) {
  if (u < 128) return int(u);
  for (int i = 0; i < 128; ++i)
    if (tables::kCP852High[i] == u) return 128 + i;
  return -1;
}
constexpr int unicodeToCp1250(char32_t u) {
  if (u < 128) return int(u);
  for (int i = 0; i < 128; ++i)
    if (tables::kCP1250High[i] == u && u != 0xFFFD) return 128 + i;
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed bytes decode to U+FFFD.
constexpr char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t u = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    u = (u << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return u;
}

std::string cp852ToUtf8(std::string_view s);
std::string cp1250ToUtf8(std::string_view s);
// Characters without a byte in the target code page become `replacement`.
std::string utf8ToCp852(std::string_view s, char replacement = '?');
std::string utf8ToCp1250(std::string_view s, char replacement = '?');
// OEM <-> ANSI, as the system converts paths and report lines.
std::string cp852ToCp1250(std::string_view s, char replacement = '?');
std::string cp1250ToCp852(std::string_view s, char replacement = '?');
void appendUtf8(std::string& out, char32_t u);

// Compile-time conversion of a UTF-8 literal to CP852: "Uwaga!!"_852 is a string_view
// over static CP852 bytes. A character outside CP852 is a compile error.
template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

namespace detail {
template <std::size_t N>
struct FixedBytes {
  char bytes[N]{};
  std::size_t size = 0;
};
template <Utf8Literal L>
consteval auto toCp852() {
  constexpr std::size_t n = sizeof(L.text);
  FixedBytes<n> out;
  std::string_view s(L.text, n - 1);
  std::size_t i = 0;
  while (i < s.size()) {
    int b = unicodeToCp852(decodeUtf8(s, i));
    if (b < 0) throw std::logic_error("character outside code page 852");
    out.bytes[out.size++] = static_cast<char>(b);
  }
  return out;
}
template <Utf8Literal L>
inline constexpr auto kCp852 = toCp852<L>();
}  // namespace detail

}  // namespace tav::cp

namespace tav::literals {
template <tav::cp::Utf8Literal L>
constexpr std::string_view operator""_852() {
  return {tav::cp::detail::kCp852<L>.bytes, tav::cp::detail::kCp852<L>.size};
}
}  // namespace tav::literals

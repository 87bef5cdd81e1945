#pragma once
// Little- and big-endian integers in file images; short runs of bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tav::dbf {

inline std::uint16_t getLe16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t getLe32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
         (std::uint32_t(b[3]) << 24);
}
inline std::uint32_t getBe32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
         std::uint32_t(b[3]);
}
inline std::uint16_t getBe16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline void putLe16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
inline void putLe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void putBe32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}
inline void putBe16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v >> 8);
  p[1] = static_cast<char>(v & 0xFF);
}

// Copies `n` bytes between buffers that do not overlap. Runs up to a short record are moved
// in a few overlapping moves of 16, 8, 4 or single bytes (the library's copy costs more than
// that for them); longer ones by the library.
inline void copyBytes(char* d, const char* s, std::size_t n) {
  if (n >= 16) {
    if (n > 128) {
      std::memcpy(d, s, n);
      return;
    }
    for (std::size_t i = 16; i < n; i += 16) std::memcpy(d + i - 16, s + i - 16, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

// Copies `n` bytes between buffers that do not overlap in moves that do not overlap either: 16
// bytes at a time from the start, then 8, 4, 2 and 1 as the rest asks (long runs by the library).
// A copy of bytes that a copy of this kind has just written reads each move as it was written and
// so takes the bytes from the write still under way; a read that spans two writes (as copyBytes
// makes them, overlapping) waits for both to finish.
inline void copyPieces(char* d, const char* s, std::size_t n) {
  if (n > 128) {
    std::memcpy(d, s, n);
    return;
  }
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) std::memcpy(d + i, s + i, 16);
  if (n & 8) {
    std::memcpy(d + i, s + i, 8);
    i += 8;
  }
  if (n & 4) {
    std::memcpy(d + i, s + i, 4);
    i += 4;
  }
  if (n & 2) {
    std::memcpy(d + i, s + i, 2);
    i += 2;
  }
  if (n & 1) d[i] = s[i];
}

// "00" to "99", for writing numbers two digits at a time.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `n` blanks in moves of 16 bytes (fields and short runs).
inline void fillBlanks(char* d, std::size_t n) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (n >= 16) {
    for (std::size_t i = 16; i < n; i += 16) std::memcpy(d + i - 16, kBlanks, 16);
    std::memcpy(d + n - 16, kBlanks, 16);
  } else {
    copyBytes(d, kBlanks, n);
  }
}

}  // namespace tav::dbf

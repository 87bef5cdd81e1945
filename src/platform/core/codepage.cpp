#include "platform/core/codepage.h"

namespace tav::cp {

void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

namespace {
// Byte-to-byte tables between the two 8-bit code pages, built once.
struct Cross {
  unsigned char toAnsi[256];
  unsigned char toOem[256];
  bool ansiOk[256];
  bool oemOk[256];
  Cross() {
    for (int b = 0; b < 256; ++b) {
      int a = unicodeToCp1250(cp852ToUnicode(static_cast<unsigned char>(b)));
      ansiOk[b] = a >= 0;
      toAnsi[b] = static_cast<unsigned char>(a >= 0 ? a : 0);
      int o = unicodeToCp852(cp1250ToUnicode(static_cast<unsigned char>(b)));
      oemOk[b] = o >= 0;
      toOem[b] = static_cast<unsigned char>(o >= 0 ? o : 0);
    }
  }
};
const Cross& cross() {
  static const Cross c;
  return c;
}
}  // namespace

std::string cp852ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) appendUtf8(out, cp852ToUnicode(c));
  return out;
}

std::string cp1250ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (unsigned char c : s) appendUtf8(out, cp1250ToUnicode(c));
  return out;
}

std::string utf8ToCp852(std::string_view s, char replacement) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    int b = unicodeToCp852(decodeUtf8(s, i));
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

std::string utf8ToCp1250(std::string_view s, char replacement) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    int b = unicodeToCp1250(decodeUtf8(s, i));
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

std::string cp852ToCp1250(std::string_view s, char replacement) {
  const Cross& x = cross();
  std::string out(s);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    c = x.ansiOk[b] ? static_cast<char>(x.toAnsi[b]) : replacement;
  }
  return out;
}

std::string cp1250ToCp852(std::string_view s, char replacement) {
  const Cross& x = cross();
  std::string out(s);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    c = x.oemOk[b] ? static_cast<char>(x.toOem[b]) : replacement;
  }
  return out;
}

}  // namespace tav::cp

#include "library/codes.h"

namespace tav::library {

namespace {

std::string& key() {
  static std::string k(kDefaultKodowanie1Key);
  return k;
}

}  // namespace

namespace detail {

std::string BYTE_TO_BIN(std::int64_t n) {
  std::string bits(8, '0');
  unsigned v = static_cast<unsigned>(n) & 0xFFu;
  for (int i = 7; i >= 0; --i, v >>= 1) bits[i] = (v & 1u) ? '1' : '0';
  return bits;
}

int xorByte(int a, int b) { return (a ^ b) & 0xFF; }

}  // namespace detail

std::string BYTE_TO_OPC(std::int64_t n) {
  std::string bits = detail::BYTE_TO_BIN(n);
  return {bits.rbegin(), bits.rend()};
}

int BIN_TO_BYTE(std::string_view bits) {
  int sum = 0;
  for (std::size_t i = 0; i < 8 && i < bits.size(); ++i) {
    char c = bits[i];
    if (c >= '0' && c <= '9') sum += (c - '0') << (7 - i);
  }
  return sum;
}

std::string_view kodowanie1Key() { return key(); }

bool setKodowanie1Key(std::string_view k) {
  if (k.size() != 21) return false;
  for (char c : k)
    if (c < 0x20 || c > 0x7E) return false;
  key() = std::string(k);
  return true;
}

std::string KODOWANIE1(std::string_view text) {
  const std::string& k = key();
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    out[i] = static_cast<char>(detail::xorByte(static_cast<unsigned char>(text[i]),
                                               static_cast<unsigned char>(k[i % k.size()])));
  return out;
}

std::string K_O(std::string_view code) {
  constexpr std::int64_t kMax = 9'999'999'999;
  // Beyond 56^6 one non-zero digit alone outweighs ten digits, whatever the lower ones.
  constexpr std::int64_t kBigWeight = 30'840'979'456;  // 56^6
  std::int64_t value = 0, weight = 1;
  bool outOfRange = false;
  for (std::size_t i = code.size(); i-- > 0;) {
    std::size_t p = kBase56Alphabet.find(code[i]);
    std::int64_t digit = p == std::string_view::npos ? -1 : static_cast<std::int64_t>(p);
    if (weight >= kBigWeight) {
      if (digit != 0) outOfRange = true;
      continue;
    }
    value += digit * weight;
    weight *= 56;
  }
  if (outOfRange || value < 0 || value > kMax) return std::string(10, '*');
  std::string s = std::to_string(value);
  return std::string(10 - s.size(), '0') + s;
}

std::int64_t LICZ_CRC32(std::string_view text) {
  const std::int64_t n = static_cast<std::int64_t>(text.size());
  std::int64_t sum = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    std::int64_t a = static_cast<unsigned char>(text[i - 1]);
    sum += a * i + (a + n) / i;
  }
  return sum;
}

}  // namespace tav::library

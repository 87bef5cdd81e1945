#include "platform/core/collation.h"

#include "platform/core/codepage.h"

namespace tav::collation {

using namespace tav::literals;

std::string_view alphabet() {
  static constexpr std::string_view s =
      "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż"_852;
  return s;
}

const std::array<unsigned char, 256>& weights() {
  static const std::array<unsigned char, 256> w = [] {
    std::array<int, 256> t{};
    int maxWeight = 0;
    std::string_view a = alphabet();
    for (int b = 65; b <= 254; ++b) {
      auto pos = a.find(static_cast<char>(b));
      if (pos != std::string_view::npos) {
        t[b] = 64 + static_cast<int>(pos) + 1;
        if (t[b] > maxWeight) maxWeight = t[b];
      }
    }
    int counter = 0;
    for (int b = 0; b < 256; ++b) {
      if (t[b] == 0) {
        t[b] = counter++;
        if (counter == 65) counter = maxWeight + 1;
      }
    }
    std::array<unsigned char, 256> out{};
    for (int b = 0; b < 256; ++b) out[b] = static_cast<unsigned char>(t[b]);
    return out;
  }();
  return w;
}

int compare(std::string_view a, std::string_view b) {
  const auto& w = weights();
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int d = int(w[static_cast<unsigned char>(a[i])]) - int(w[static_cast<unsigned char>(b[i])]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool equals(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  return trim(a) == trim(b);
}

std::string lppAlphabet() {
  std::string out(255, '\0');
  const auto& w = weights();
  // Weights are a permutation, so placing each code by its weight sorts them.
  std::array<int, 256> byWeight{};
  for (int b = 0; b < 256; ++b) byWeight[w[b]] = b;
  std::size_t k = 0;
  for (int wt = 0; wt < 256; ++wt)
    if (byWeight[wt] != 0) out[k++] = static_cast<char>(byWeight[wt]);
  return out;
}

}  // namespace tav::collation

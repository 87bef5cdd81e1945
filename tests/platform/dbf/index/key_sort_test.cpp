// The order of a tag build's keys: byte order of the whole key, equal keys in record order,
// for keys of every length, few or many distinct values, and keys that differ only past
// their first 16 bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "platform/dbf/index/key_sort.h"

using namespace tav::dbf::index;

namespace {

std::vector<std::uint32_t> expectedOrder(const std::string& keys, int keyLen, std::size_t n) {
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(keys.data() + std::size_t(a) * keyLen, keys.data() + std::size_t(b) * keyLen,
                       static_cast<std::size_t>(keyLen)) < 0;
  });
  return order;
}

struct Case {
  const char* what;
  int keyLen;
  std::size_t n;
  int alphabet;    // distinct byte values per varying position
  int varying;     // positions that vary (the others hold one value)
  int firstVaries; // the first varying position
};

TEST(KeySort, OrderIsByteOrderWithEqualKeysInRecordOrder) {
  const Case cases[] = {
      {"short keys, few values", 1, 5000, 3, 1, 0},
      {"two values in a long key", 40, 3000, 2, 1, 20},
      {"dates", 8, 9000, 10, 4, 4},
      {"random text", 10, 20000, 200, 10, 0},
      {"differing only past 16 bytes", 36, 4000, 4, 3, 30},
      {"prefix and tail both vary", 24, 6000, 3, 24, 0},
      {"all bytes alike", 12, 1000, 1, 0, 0},
      {"below the radix size", 16, 40, 5, 16, 0},
      {"all 256 byte values", 3, 30000, 256, 3, 0},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string keys(std::size_t(c.keyLen) * c.n, 'A');
    for (std::size_t i = 0; i < c.n; ++i)
      for (int p = c.firstVaries; p < c.firstVaries + c.varying && p < c.keyLen; ++p)
        keys[i * c.keyLen + p] = static_cast<char>(0x30 + rng() % c.alphabet);
    EXPECT_EQ(sortKeys(keys.data(), c.keyLen, c.n), expectedOrder(keys, c.keyLen, c.n));
    // Keys that come sorted already, and the same keys backwards.
    std::vector<std::uint32_t> sorted = expectedOrder(keys, c.keyLen, c.n);
    std::string inOrder, backwards;
    for (std::uint32_t i : sorted) inOrder.append(keys, std::size_t(i) * c.keyLen, c.keyLen);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) backwards.append(keys, std::size_t(*it) * c.keyLen, c.keyLen);
    EXPECT_EQ(sortKeys(inOrder.data(), c.keyLen, c.n), expectedOrder(inOrder, c.keyLen, c.n));
    EXPECT_EQ(sortKeys(backwards.data(), c.keyLen, c.n), expectedOrder(backwards, c.keyLen, c.n));
  }
}

}  // namespace

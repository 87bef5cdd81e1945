#include "platform/dbf/index/key_sort.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tav::dbf::index {

namespace {
// The first 16 key bytes as two big-endian numbers decide most comparisons.
struct Item {
  std::uint64_t hi, lo;
  std::uint32_t idx;
};

std::uint64_t bytesAt(const char* k, int from, int keyLen) {
  std::uint64_t v = 0;
  for (int i = from; i < from + 8; ++i) v = (v << 8) | (i < keyLen ? static_cast<unsigned char>(k[i]) : 0u);
  return v;
}

struct Less {
  const char* keys;
  int keyLen;
  bool operator()(const Item& a, const Item& b) const {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (keyLen > 16) {
      int c = std::memcmp(keys + std::size_t(a.idx) * keyLen + 16, keys + std::size_t(b.idx) * keyLen + 16,
                          static_cast<std::size_t>(keyLen - 16));
      if (c != 0) return c < 0;
    }
    return a.idx < b.idx;
  }
};
}  // namespace

std::vector<std::uint32_t> sortKeys(const char* keys, int keyLen, std::size_t n) {
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    const char* k = keys + i * static_cast<std::size_t>(keyLen);
    items[i] = Item{bytesAt(k, 0, keyLen), bytesAt(k, 8, keyLen), static_cast<std::uint32_t>(i)};
  }
  Less less{keys, keyLen};
  // Keys that come in their order already (numbers given out in record order) need no sort;
  // the order of equal keys is the record order either way.
  if (std::is_sorted(items.begin(), items.end(), less)) {
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    return order;
  }
  // Large builds sort two halves on two threads and merge them.
  if (n >= 200000 && std::thread::hardware_concurrency() > 1) {
    auto mid = items.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::thread t([&] { std::sort(items.begin(), mid, less); });
    std::sort(mid, items.end(), less);
    t.join();
    std::inplace_merge(items.begin(), mid, items.end(), less);
  } else {
    std::sort(items.begin(), items.end(), less);
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = items[i].idx;
  return order;
}

void keepFirstOfEqual(const char* keys, int keyLen, std::vector<std::uint32_t>& order) {
  std::size_t out = 0;
  const std::size_t kl = static_cast<std::size_t>(keyLen);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (out > 0 && std::memcmp(keys + order[out - 1] * kl, keys + order[i] * kl, kl) == 0) continue;
    order[out++] = order[i];
  }
  order.resize(out);
}

}  // namespace tav::dbf::index

#include "platform/dbf/index/key_sort.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace tav::dbf::index {

namespace {
// The first 16 key bytes as two big-endian numbers decide most comparisons.
struct Item {
  std::uint64_t hi, lo;
  std::uint32_t idx;
};

std::uint64_t bytesAt(const char* k, int from, int keyLen) {
  if (from + 8 <= keyLen) {
    std::uint64_t v;
    std::memcpy(&v, k + from, 8);
    return __builtin_bswap64(v);
  }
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

// The byte `b` (0..15) of an item's 16-byte prefix.
inline unsigned prefixByte(const Item& it, int b) {
  return b < 8 ? static_cast<unsigned>(it.hi >> (8 * (7 - b))) & 0xFFu
               : static_cast<unsigned>(it.lo >> (8 * (15 - b))) & 0xFFu;
}

// Orders items[0..n) (given in index order) as Less does: a stable byte-wise radix sort of
// the 16-byte prefixes from the last byte to the first, passing over the bytes that all
// keys share, then each run of equal prefixes by the rest of its keys, stably. `other` has
// room for n items; returns where the sorted items are (items or other).
Item* radixSort(Item* items, Item* other, std::size_t n, const char* keys, int keyLen) {
  // The prefix bytes in which keys differ; only these need a pass.
  std::uint64_t hiDiff = 0, loDiff = 0;
  for (std::size_t i = 0; i < n; ++i) {
    hiDiff |= items[i].hi ^ items[0].hi;
    loDiff |= items[i].lo ^ items[0].lo;
  }
  int varying[16], passes = 0;
  for (int b = 0; b < 16; ++b) {
    const std::uint64_t diff = b < 8 ? hiDiff >> (8 * (7 - b)) : loDiff >> (8 * (15 - b));
    if (diff & 0xFFu) varying[passes++] = b;
  }
  std::uint32_t counts[16][256] = {};
  for (std::size_t i = 0; i < n; ++i)
    for (int p = 0; p < passes; ++p) ++counts[p][prefixByte(items[i], varying[p])];
  for (int p = passes - 1; p >= 0; --p) {
    const int b = varying[p];
    std::uint32_t* c = counts[p];
    std::uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += std::exchange(c[v], sum);
    for (std::size_t i = 0; i < n; ++i) other[c[prefixByte(items[i], b)]++] = items[i];
    std::swap(items, other);
  }
  if (keyLen <= 16) return items;
  const std::size_t rest = static_cast<std::size_t>(keyLen - 16);
  auto restOf = [&](const Item& it) { return keys + std::size_t(it.idx) * keyLen + 16; };
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && items[j].hi == items[i].hi && items[j].lo == items[i].lo) ++j;
    if (j - i > 1)
      std::stable_sort(items + i, items + j,
                       [&](const Item& a, const Item& b) { return std::memcmp(restOf(a), restOf(b), rest) < 0; });
    i = j;
  }
  return items;
}

constexpr std::size_t kRadixFrom = 64;

// Working memory of the sort, kept by the thread from one build to the next (see
// kKeptBuildMemory).
class ItemBuffer {
 public:
  Item* get(std::size_t n) {
    if (n > cap_) {
      p_.reset();
      cap_ = std::max(n, cap_ + cap_ / 2);
      p_.reset(new Item[cap_]);
    }
    return p_.get();
  }
  void release() {
    if (cap_ * sizeof(Item) > kKeptBuildMemory) {
      p_.reset();
      cap_ = 0;
    }
  }

 private:
  std::unique_ptr<Item[]> p_;
  std::size_t cap_ = 0;
};

}  // namespace

void sortKeys(const char* keys, int keyLen, std::size_t n, std::vector<std::uint32_t>& order) {
  thread_local ItemBuffer first, second;
  struct Release {
    ~Release() {
      first.release();
      second.release();
    }
  } release;
  Item* items = first.get(n);
  bool sorted = true;
  const Less less{keys, keyLen};
  for (std::size_t i = 0; i < n; ++i) {
    const char* k = keys + i * static_cast<std::size_t>(keyLen);
    items[i] = Item{bytesAt(k, 0, keyLen), bytesAt(k, 8, keyLen), static_cast<std::uint32_t>(i)};
    // Keys that come in their order already (numbers given out in record order) need no
    // sort; the order of equal keys is the record order either way.
    if (sorted && i > 0 && less(items[i], items[i - 1])) sorted = false;
  }
  order.resize(n);
  if (sorted) {
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    return;
  }
  if (n >= kRadixFrom) items = radixSort(items, second.get(n), n, keys, keyLen);
  else std::sort(items, items + n, less);
  for (std::size_t i = 0; i < n; ++i) order[i] = items[i].idx;
}

std::vector<std::uint32_t> sortKeys(const char* keys, int keyLen, std::size_t n) {
  std::vector<std::uint32_t> order;
  sortKeys(keys, keyLen, n, order);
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

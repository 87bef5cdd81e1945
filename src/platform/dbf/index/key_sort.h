#pragma once
// Sorting the keys of a tag build: fixed-length keys in sort form, ties in record order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav::dbf::index {

// A tag build's working memory is kept by the thread from one build to the next (fresh
// memory costs more to map than the work done in it); blocks above this size are given back.
inline constexpr std::size_t kKeptBuildMemory = std::size_t(32) << 20;
template <class C>
void giveBackIfLarge(C& c) {
  if (c.capacity() * sizeof(typename C::value_type) > kKeptBuildMemory) C().swap(c);
}

// The order of n keys of keyLen bytes (memcmp order, equal keys by index): a permutation
// of 0..n-1.
std::vector<std::uint32_t> sortKeys(const char* keys, int keyLen, std::size_t n);
// The same into `order` (resized to n).
void sortKeys(const char* keys, int keyLen, std::size_t n, std::vector<std::uint32_t>& order);

// Drops from `order` every key equal to the one before it (unique tags keep the first).
void keepFirstOfEqual(const char* keys, int keyLen, std::vector<std::uint32_t>& order);

}  // namespace tav::dbf::index

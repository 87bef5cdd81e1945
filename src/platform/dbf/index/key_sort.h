#pragma once
// Sorting the keys of a tag build: fixed-length keys in sort form, ties in record order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tav::dbf::index {

// The order of n keys of keyLen bytes (memcmp order, equal keys by index): a permutation
// of 0..n-1.
std::vector<std::uint32_t> sortKeys(const char* keys, int keyLen, std::size_t n);
// The same into `order` (resized to n).
void sortKeys(const char* keys, int keyLen, std::size_t n, std::vector<std::uint32_t>& order);

// Drops from `order` every key equal to the one before it (unique tags keep the first).
void keepFirstOfEqual(const char* keys, int keyLen, std::vector<std::uint32_t>& order);

}  // namespace tav::dbf::index

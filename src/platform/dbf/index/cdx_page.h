#pragma once
// Pages of a CDX compact index: 512 bytes, addressed by their byte offset in the file.
// A leaf (exterior) page holds compressed keys: a 24-byte header, then one packed entry
// per key [recno | duplicate count | trail count], and the key suffixes stored backwards
// from the end of the page. An interior page holds full keys, each with the record number
// (big-endian) and the child page offset (big-endian); the key is the last key of that
// child. In memory a page is decoded: full keys in sort form (see key.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tav::dbf::index {

inline constexpr std::uint32_t kPageSize = 512;
inline constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr int kLeafHeader = 24;
inline constexpr int kLeafSpace = static_cast<int>(kPageSize) - kLeafHeader;  // 488
inline constexpr int kInteriorHeader = 12;

// What every page of one tree shares.
struct TreeSpec {
  int keyLen = 10;
  char pad = ' ';         // pad byte in sort form (the trail byte)
  bool collated = true;   // character keys in Polish collation (tag directory: false)
  int interiorCapacity() const { return (static_cast<int>(kPageSize) - kInteriorHeader) / (keyLen + 8); }
};

struct Page {
  std::uint32_t offset = 0;
  bool leaf = true;
  bool root = false;
  std::uint32_t left = kNoPage, right = kNoPage;
  std::string keys;                     // count x keyLen bytes, sort form
  std::vector<std::uint32_t> recnos;
  std::vector<std::uint32_t> children;  // interior pages only
  bool dirty = false;

  int count() const { return static_cast<int>(recnos.size()); }
  std::string_view key(int i, int keyLen) const {
    return std::string_view(keys).substr(static_cast<std::size_t>(i) * keyLen, static_cast<std::size_t>(keyLen));
  }
  void insert(int i, std::string_view key, std::uint32_t recno, std::uint32_t child = 0);
  void erase(int i, int keyLen);
  void setKey(int i, std::string_view key, std::uint32_t recno);
  // Moves entries [from, count) to the end of `dst`.
  void moveTail(int from, Page& dst, int keyLen);
};

// Leaf compression, as every compact index writes it: the trail count is the run of pad
// bytes at the end of the key; the duplicate count is the prefix shared with the previous
// key of the page, never reaching into the trailing part of either key; 0 for the first.
struct LeafLayout {
  int bits = 0;          // bits of the duplicate and of the trail count
  int entryBytes = 3;    // bytes per packed entry
  int recnoBits = 0;
  int bytes = 0;         // entries plus suffixes
};
int keyTrail(const char* key, int keyLen, char pad);
int keyDup(const char* key, int trail, const char* prev, int prevTrail, int keyLen);
// The bits of the duplicate and trail counts for a key length.
int countBits(int keyLen);
// Bytes per entry and record-number bits for the largest record number of a page.
void entryFormat(int keyLen, std::uint32_t maxRecno, int& entryBytes, int& recnoBits);
// The layout of entries [from, to) of a leaf as one page (all entries when to < 0).
LeafLayout leafLayout(const Page& p, const TreeSpec& def, int from = 0, int to = -1);

void encodePage(const Page& p, const TreeSpec& def, char out[kPageSize]);
// Decodes a page read from a file; throws RuntimeError (file name given) when it is not a
// sound page of this tree.
Page decodePage(const char in[kPageSize], std::uint32_t offset, const TreeSpec& def,
                const std::string& fileName);

}  // namespace tav::dbf::index

#include "platform/dbf/index/cdx_page.h"

#include <cstring>

#include "platform/core/error.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/key.h"

namespace tav::dbf::index {

void Page::insert(int i, std::string_view key, std::uint32_t recno, std::uint32_t child) {
  keys.insert(static_cast<std::size_t>(i) * key.size(), key);
  recnos.insert(recnos.begin() + i, recno);
  if (!leaf) children.insert(children.begin() + i, child);
  dirty = true;
}

void Page::erase(int i, int keyLen) {
  keys.erase(static_cast<std::size_t>(i) * keyLen, static_cast<std::size_t>(keyLen));
  recnos.erase(recnos.begin() + i);
  if (!leaf) children.erase(children.begin() + i);
  dirty = true;
}

void Page::setKey(int i, std::string_view key, std::uint32_t recno) {
  keys.replace(static_cast<std::size_t>(i) * key.size(), key.size(), key);
  recnos[static_cast<std::size_t>(i)] = recno;
  dirty = true;
}

void Page::moveTail(int from, Page& dst, int keyLen) {
  dst.keys.append(keys, static_cast<std::size_t>(from) * keyLen, std::string::npos);
  keys.resize(static_cast<std::size_t>(from) * keyLen);
  dst.recnos.insert(dst.recnos.end(), recnos.begin() + from, recnos.end());
  recnos.resize(static_cast<std::size_t>(from));
  if (!leaf) {
    dst.children.insert(dst.children.end(), children.begin() + from, children.end());
    children.resize(static_cast<std::size_t>(from));
  }
  dirty = dst.dirty = true;
}

int countBits(int keyLen) {
  int b = 0;
  while ((1 << b) <= keyLen) ++b;
  return b;
}

void entryFormat(int keyLen, std::uint32_t maxRecno, int& entryBytes, int& recnoBits) {
  int bits = countBits(keyLen);
  int need = 1;
  while (need < 32 && (std::uint64_t(1) << need) <= maxRecno) ++need;
  entryBytes = 3;
  while (8 * entryBytes - 2 * bits < need) ++entryBytes;
  recnoBits = 8 * entryBytes - 2 * bits;
  if (recnoBits > 32) recnoBits = 32;
}

int keyTrail(const char* k, int keyLen, char pad) {
  int t = 0;
  const std::uint64_t pads = 0x0101010101010101ull * static_cast<unsigned char>(pad);
  for (std::uint64_t v; t + 8 <= keyLen; t += 8) {
    std::memcpy(&v, k + keyLen - t - 8, 8);
    if (v != pads) break;
  }
  while (t < keyLen && k[keyLen - 1 - t] == pad) ++t;
  return t;
}

int keyDup(const char* k, int trail, const char* prev, int prevTrail, int keyLen) {
  int limit = keyLen - (trail > prevTrail ? trail : prevTrail);
  int d = 0;
  while (d < limit && k[d] == prev[d]) ++d;
  return d;
}

namespace {

}  // namespace

LeafLayout leafLayout(const Page& p, const TreeSpec& def, int from, int to) {
  if (to < 0) to = p.count();
  LeafLayout l;
  l.bits = countBits(def.keyLen);
  std::uint32_t maxRecno = 0;
  for (int i = from; i < to; ++i) maxRecno = p.recnos[static_cast<std::size_t>(i)] > maxRecno ? p.recnos[static_cast<std::size_t>(i)] : maxRecno;
  entryFormat(def.keyLen, maxRecno, l.entryBytes, l.recnoBits);
  const int n = to - from;
  const char* k = p.keys.data();
  int suffixes = 0, prevTrail = 0;
  for (int i = from; i < to; ++i) {
    const char* key = k + static_cast<std::size_t>(i) * def.keyLen;
    int trail = keyTrail(key, def.keyLen, def.pad);
    int dup = i == from ? 0 : keyDup(key, trail, key - def.keyLen, prevTrail, def.keyLen);
    suffixes += def.keyLen - trail - dup;
    prevTrail = trail;
  }
  l.bytes = n * l.entryBytes + suffixes;
  return l;
}

void encodePage(const Page& p, const TreeSpec& def, char out[kPageSize]) {
  std::memset(out, 0, kPageSize);
  const int n = p.count();
  const int kl = def.keyLen;
  putLe16(out, (p.leaf ? 2u : 0u) | (p.root ? 1u : 0u));
  putLe16(out + 2, static_cast<std::uint16_t>(n));
  putLe32(out + 4, p.left);
  putLe32(out + 8, p.right);
  if (!p.leaf) {
    char* e = out + kInteriorHeader;
    for (int i = 0; i < n; ++i, e += kl + 8) {
      std::memcpy(e, p.keys.data() + static_cast<std::size_t>(i) * kl, static_cast<std::size_t>(kl));
      sortToRaw(e, static_cast<std::size_t>(kl), def.collated);
      putBe32(e + kl, p.recnos[static_cast<std::size_t>(i)]);
      putBe32(e + kl + 4, p.children[static_cast<std::size_t>(i)]);
    }
    return;
  }
  LeafLayout l = leafLayout(p, def);
  putLe16(out + 12, static_cast<std::uint16_t>(kLeafSpace - l.bytes));
  putLe32(out + 14, l.recnoBits >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << l.recnoBits) - 1);
  out[18] = static_cast<char>((1 << l.bits) - 1);
  out[19] = static_cast<char>((1 << l.bits) - 1);
  out[20] = static_cast<char>(l.recnoBits);
  out[21] = static_cast<char>(l.bits);
  out[22] = static_cast<char>(l.bits);
  out[23] = static_cast<char>(l.entryBytes);
  char* entry = out + kLeafHeader;
  char* tail = out + kPageSize;
  int prevTrail = 0;
  for (int i = 0; i < n; ++i) {
    const char* key = p.keys.data() + static_cast<std::size_t>(i) * kl;
    int trail = keyTrail(key, kl, def.pad);
    int dup = i == 0 ? 0 : keyDup(key, trail, key - kl, prevTrail, kl);
    prevTrail = trail;
    std::uint64_t v = std::uint64_t(p.recnos[static_cast<std::size_t>(i)]) |
                      std::uint64_t(dup) << l.recnoBits | std::uint64_t(trail) << (l.recnoBits + l.bits);
    for (int b = 0; b < l.entryBytes; ++b) entry[b] = static_cast<char>(v >> (8 * b));
    entry += l.entryBytes;
    int len = kl - trail - dup;
    tail -= len;
    std::memcpy(tail, key + dup, static_cast<std::size_t>(len));
    sortToRaw(tail, static_cast<std::size_t>(len), def.collated);
  }
}

Page decodePage(const char in[kPageSize], std::uint32_t offset, const TreeSpec& def, const std::string& file) {
  Page p;
  p.offset = offset;
  unsigned attr = getLe16(in);
  const int n = static_cast<int>(getLe16(in + 2));
  p.left = getLe32(in + 4);
  p.right = getLe32(in + 8);
  p.leaf = (attr & 2) != 0;
  p.root = (attr & 1) != 0;
  if (attr > 3) throwDbf(kErrCorruption, "INDEX", file);
  const int kl = def.keyLen;
  p.recnos.resize(static_cast<std::size_t>(n));
  p.keys.resize(static_cast<std::size_t>(n) * kl);
  if (!p.leaf) {
    if (n > def.interiorCapacity()) throwDbf(kErrCorruption, "INDEX", file);
    p.children.resize(static_cast<std::size_t>(n));
    const char* e = in + kInteriorHeader;
    for (int i = 0; i < n; ++i, e += kl + 8) {
      char* k = p.keys.data() + static_cast<std::size_t>(i) * kl;
      std::memcpy(k, e, static_cast<std::size_t>(kl));
      rawToSort(k, static_cast<std::size_t>(kl), def.collated);
      p.recnos[static_cast<std::size_t>(i)] = getBe32(e + kl);
      p.children[static_cast<std::size_t>(i)] = getBe32(e + kl + 4);
    }
    return p;
  }
  std::uint32_t recnoMask = getLe32(in + 14);
  unsigned dupMask = static_cast<unsigned char>(in[18]);
  unsigned trailMask = static_cast<unsigned char>(in[19]);
  int recnoBits = static_cast<unsigned char>(in[20]);
  int dupBits = static_cast<unsigned char>(in[21]);
  int entryBytes = static_cast<unsigned char>(in[23]);
  if (entryBytes < 1 || entryBytes > 8 || recnoBits + dupBits + static_cast<unsigned char>(in[22]) > 8 * entryBytes ||
      kLeafHeader + n * entryBytes > static_cast<int>(kPageSize))
    throwDbf(kErrCorruption, "INDEX", file);
  const char* entry = in + kLeafHeader;
  int tail = static_cast<int>(kPageSize);
  std::string raw(static_cast<std::size_t>(kl), ' ');
  const char rawPad = def.pad;  // blank and NUL are their own weights
  for (int i = 0; i < n; ++i, entry += entryBytes) {
    std::uint64_t v = 0;
    for (int b = entryBytes - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(entry[b]);
    std::uint32_t recno = static_cast<std::uint32_t>(v) & recnoMask;
    int dup = static_cast<int>((v >> recnoBits) & dupMask);
    int trail = static_cast<int>((v >> (recnoBits + dupBits)) & trailMask);
    int len = kl - dup - trail;
    if (len < 0 || tail - len < kLeafHeader + n * entryBytes) throwDbf(kErrCorruption, "INDEX", file);
    tail -= len;
    std::memcpy(raw.data() + dup, in + tail, static_cast<std::size_t>(len));
    std::memset(raw.data() + dup + len, rawPad, static_cast<std::size_t>(trail));
    // raw[0..dup) still holds the previous key's bytes.
    char* k = p.keys.data() + static_cast<std::size_t>(i) * kl;
    std::memcpy(k, raw.data(), static_cast<std::size_t>(kl));
    rawToSort(k, static_cast<std::size_t>(kl), def.collated);
    p.recnos[static_cast<std::size_t>(i)] = recno;
  }
  return p;
}

}  // namespace tav::dbf::index

#include "platform/dbf/index/cdx_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/core/error.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/key.h"

namespace tav::dbf::index {

namespace {
constexpr std::size_t kCacheLimit = 16384;
std::uint64_t gVersions = 0;

}  // namespace

// ---- page store ---------------------------------------------------------------------------

PageStore::PageStore(win::File& file, std::uint32_t freeHead, std::uint64_t fileEnd)
    : file_(file), freeHead_(freeHead == kNoPage ? 0 : freeHead), fileEnd_(fileEnd) {}

void PageStore::corrupt() const { throwDbf(kErrCorruption, "INDEX", file_.windowsPath()); }

void PageStore::reset(std::uint32_t freeHead, std::uint64_t fileEnd) {
  cache_.clear();
  used_.clear();
  usedKnown_ = false;
  freeHead_ = freeHead == kNoPage ? 0 : freeHead;
  fileEnd_ = fileEnd;
  freeDirty_ = false;
}

Page& PageStore::get(std::uint32_t offset, const TreeSpec& def) {
  auto it = cache_.find(offset);
  if (it != cache_.end()) return it->second.page;
  if (offset % kPageSize != 0 || offset < 1024 || offset + std::uint64_t(kPageSize) > fileEnd_)
    throwDbf(kErrCorruption, "INDEX", file_.windowsPath());
  char buf[kPageSize];
  if (file_.readAt(offset, buf, kPageSize) != kPageSize) throwDbf(kErrCorruption, "INDEX", file_.windowsPath());
  auto [pos, ok] = cache_.emplace(offset, Cached{decodePage(buf, offset, def, file_.windowsPath()), &def});
  return pos->second.page;
}

Page& PageStore::allocate(const TreeSpec& def, bool leaf) {
  std::uint32_t off;
  if (hasFree()) {
    // A damaged free list may name a page of the header, one past the end or one in use
    // (also through a loop in the list): handing that out would put two pages in one place.
    off = freeHead_;
    if (off % kPageSize != 0 || off < 1024 || off + std::uint64_t(kPageSize) > fileEnd_ || cache_.count(off))
      corrupt();
    if (collect_) {
      if (!usedKnown_) {
        std::vector<std::uint32_t> pages;
        collect_(pages);
        used_.clear();
        used_.insert(pages.begin(), pages.end());
        usedKnown_ = true;
      }
      if (used_.count(off)) corrupt();
    }
    char next[4] = {};
    if (file_.readAt(off, next, 4) != 4) corrupt();
    const std::uint32_t n = getLe32(next);
    freeHead_ = n == kNoPage ? 0 : n;
    freeDirty_ = true;
  } else {
    off = reserve(kPageSize);
  }
  if (usedKnown_) used_.insert(off);
  Cached c{Page{}, &def};
  c.page.offset = off;
  c.page.leaf = leaf;
  c.page.dirty = true;
  auto [pos, ok] = cache_.insert_or_assign(off, std::move(c));
  return pos->second.page;
}

void PageStore::treePages(std::uint32_t root, int keyLen, std::vector<std::uint32_t>& out) {
  const std::uint64_t limit = fileEnd_ / kPageSize + 1;
  std::vector<std::uint32_t> level{root};
  std::uint64_t seen = 0;
  char buf[kPageSize];
  while (!level.empty()) {
    std::vector<std::uint32_t> below;
    for (std::uint32_t off : level) {
      if (++seen > limit) corrupt();
      out.push_back(off);
      auto it = cache_.find(off);
      if (it != cache_.end()) {
        const Page& p = it->second.page;
        if (!p.leaf) below.insert(below.end(), p.children.begin(), p.children.end());
        continue;
      }
      if (off % kPageSize != 0 || off < 1024 || off + std::uint64_t(kPageSize) > fileEnd_ ||
          file_.readAt(off, buf, kPageSize) != kPageSize)
        corrupt();
      if (getLe16(buf) & 2) continue;  // a leaf
      const int n = getLe16(buf + 2);
      if (kInteriorHeader + std::int64_t(n) * (keyLen + 8) > kPageSize) corrupt();
      for (int i = 0; i < n; ++i) below.push_back(getBe32(buf + kInteriorHeader + i * (keyLen + 8) + keyLen + 4));
    }
    level.swap(below);
  }
}

void PageStore::release(std::uint32_t offset) {
  cache_.erase(offset);
  used_.erase(offset);
  char buf[kPageSize] = {};
  for (int i = 0; i < 4; ++i) buf[i] = static_cast<char>(freeHead_ >> (8 * i));
  file_.writeAt(offset, buf, kPageSize);
  freeHead_ = offset;
  freeDirty_ = true;
}

std::uint32_t PageStore::reserve(std::size_t bytes) {
  std::uint64_t off = fileEnd_;
  if (off + bytes > 0xFFFFFE00u) {
    throwDbf(kErrWrite, "INDEX", file_.windowsPath());
  }
  fileEnd_ += bytes;
  usedKnown_ = false;  // pages written in bulk there are not known yet
  return static_cast<std::uint32_t>(off);
}

void PageStore::flush() {
  std::vector<std::uint32_t> dirty;
  for (auto& [off, c] : cache_)
    if (c.page.dirty) dirty.push_back(off);
  std::sort(dirty.begin(), dirty.end());
  char buf[kPageSize];
  for (auto off : dirty) {
    Cached& c = cache_.at(off);
    encodePage(c.page, *c.def, buf);
    file_.writeAt(off, buf, kPageSize);
    c.page.dirty = false;
  }
  if (freeDirty_) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(freeHead_ >> (8 * i));
    file_.writeAt(4, b, 4);
    freeDirty_ = false;
  }
  // A file whose last page was reserved but not yet written keeps its length.
  if (file_.size() < fileEnd_) file_.truncate(fileEnd_);
}

void PageStore::trim() {
  if (cache_.size() < kCacheLimit) return;
  flush();
  cache_.clear();
}

// ---- navigation -------------------------------------------------------------------------

CdxTree::CdxTree(PageStore& store, TreeSpec def, std::uint32_t root)
    : store_(store), spec_(def), root_(root), version_(++gVersions) {}

int CdxTree::cmpEntry(const Page& p, int i, std::string_view key, std::uint32_t recno) const {
  int c = std::memcmp(p.keys.data() + static_cast<std::size_t>(i) * spec_.keyLen, key.data(),
                      static_cast<std::size_t>(spec_.keyLen));
  if (c != 0) return c;
  std::uint32_t r = p.recnos[static_cast<std::size_t>(i)];
  return r < recno ? -1 : (r > recno ? 1 : 0);
}

int CdxTree::search(const Page& p, std::string_view key, std::uint32_t recno) const {
  int lo = 0, hi = p.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (cmpEntry(p, mid, key, recno) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::uint64_t CdxTree::pageLimit() const { return store_.fileEnd() / kPageSize + 1; }

void CdxTree::corrupt() const { throwDbf(kErrCorruption, "INDEX", store_.file().windowsPath()); }

int CdxTree::cmpEntries(const Page& a, int i, const Page& b, int j) const {
  return cmpEntry(a, i, b.key(j, spec_.keyLen), b.recnos[static_cast<std::size_t>(j)]);
}

Page& CdxTree::sibling(const Page& from, bool right, const Page*& lastFull) {
  const std::uint32_t to = right ? from.right : from.left;
  Page& q = page(to);
  if (to == from.offset || !q.leaf || (right ? q.left : q.right) != from.offset) corrupt();
  if (lastFull && q.count() > 0) {
    const bool ordered = right ? cmpEntries(q, 0, *lastFull, lastFull->count() - 1) > 0
                               : cmpEntries(q, q.count() - 1, *lastFull, 0) < 0;
    if (!ordered) corrupt();
  }
  if (q.count() > 0) lastFull = &q;
  return q;
}

CdxTree::Pos CdxTree::normalize(std::uint32_t leaf, int idx) {
  Page* p = &page(leaf);
  const Page* lastFull = p->count() > 0 ? p : nullptr;
  for (std::uint64_t guard = pageLimit(); idx >= p->count(); --guard) {
    if (p->right == kNoPage) return Pos{};
    if (guard == 0) corrupt();
    p = &sibling(*p, true, lastFull);
    idx = 0;
  }
  return Pos{p->offset, idx};
}

CdxTree::Pos CdxTree::first() {
  std::uint32_t off = root_;
  for (int depth = 0;; ++depth) {
    Page& p = page(off);
    if (p.leaf) return normalize(off, 0);
    if (p.count() == 0 || depth > 64) corrupt();
    off = p.children[0];
  }
}

CdxTree::Pos CdxTree::last() {
  std::uint32_t off = root_;
  for (int depth = 0;; ++depth) {
    Page& p = page(off);
    if (p.leaf) return p.count() ? Pos{off, p.count() - 1} : prev(Pos{off, 0});
    if (p.count() == 0 || depth > 64) corrupt();
    off = p.children.back();
  }
}

CdxTree::Pos CdxTree::next(Pos p) {
  if (!p.valid()) return p;
  return normalize(p.page, p.idx + 1);
}

CdxTree::Pos CdxTree::prev(Pos p) {
  if (!p.valid()) return p;
  if (p.idx > 0) return Pos{p.page, p.idx - 1};
  Page* l = &page(p.page);
  const Page* lastFull = l->count() > 0 ? l : nullptr;
  for (std::uint64_t guard = pageLimit();; --guard) {
    if (l->left == kNoPage) return Pos{};
    if (guard == 0) corrupt();
    l = &sibling(*l, false, lastFull);
    if (l->count() > 0) return Pos{l->offset, l->count() - 1};
  }
}

std::uint32_t CdxTree::descend(std::string_view key, std::uint32_t recno, std::vector<Step>& path) {
  std::uint32_t off = root_;
  for (;;) {
    Page& p = page(off);
    if (p.leaf) return off;
    int n = p.count();
    if (n == 0 || path.size() > 64) throwDbf(kErrCorruption, "INDEX", store_.file().windowsPath());
    int lo = search(p, key, recno);
    if (lo == n) lo = n - 1;
    path.push_back(Step{off, lo});
    off = p.children[static_cast<std::size_t>(lo)];
  }
}

CdxTree::Pos CdxTree::lowerBound(std::string_view key, std::uint32_t recno) {
  std::vector<Step> path;
  std::uint32_t leaf = descend(key, recno, path);
  Page& p = page(leaf);
  int lo = search(p, key, recno);
  return normalize(leaf, lo);
}

CdxTree::Pos CdxTree::find(std::string_view key, std::uint32_t recno) {
  Pos p = lowerBound(key, recno);
  if (!p.valid()) return p;
  Page& pg = page(p.page);
  if (cmpEntry(pg, p.idx, key, recno) != 0) return Pos{};
  return p;
}

namespace {
// First index whose key prefix compares >= 0 (upper: > 0) with `prefix`.
int prefixSearch(const Page& p, int keyLen, std::string_view prefix, bool upper) {
  int lo = 0, hi = p.count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c = std::memcmp(p.keys.data() + static_cast<std::size_t>(mid) * keyLen, prefix.data(), prefix.size());
    if (upper ? c <= 0 : c < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
}  // namespace

CdxTree::Pos CdxTree::prefixBound(std::string_view prefix, bool upper) {
  std::uint32_t off = root_;
  for (int depth = 0;; ++depth) {
    Page& p = page(off);
    int i = prefixSearch(p, spec_.keyLen, prefix, upper);
    if (p.leaf) return normalize(off, i);
    if (i == p.count()) return Pos{};
    if (depth > 64) throwDbf(kErrCorruption, "INDEX", store_.file().windowsPath());
    off = p.children[static_cast<std::size_t>(i)];
  }
}

bool CdxTree::contains(std::string_view key) {
  Pos p = prefixLower(key);
  return p.valid() && this->key(p) == key;
}

// ---- changes ----------------------------------------------------------------------------

bool CdxTree::overflows(const Page& p) const {
  if (p.leaf) return leafLayout(p, spec_).bytes > kLeafSpace;
  return p.count() > spec_.interiorCapacity();
}

bool CdxTree::underfull(const Page& p) const {
  if (p.leaf) return leafLayout(p, spec_).bytes < kLeafSpace / 3;
  return p.count() < spec_.interiorCapacity() / 3;
}

bool CdxTree::fitsTogether(const Page& a, const Page& b) const {
  if (!a.leaf) return a.count() + b.count() <= spec_.interiorCapacity();
  Page both;
  both.keys = a.keys + b.keys;
  both.recnos = a.recnos;
  both.recnos.insert(both.recnos.end(), b.recnos.begin(), b.recnos.end());
  return leafLayout(both, spec_).bytes <= kLeafSpace;
}

void CdxTree::split(Page& p, bool appending, std::uint32_t& newOffset) {
  const int n = p.count();
  int k = appending ? n - 1 : n / 2;
  if (k < 1) k = 1;
  if (p.leaf) {
    while (k > 1 && leafLayout(p, spec_, 0, k).bytes > kLeafSpace) --k;
    while (k < n - 1 && leafLayout(p, spec_, k, n).bytes > kLeafSpace) ++k;
  }
  Page& q = store_.allocate(spec_, p.leaf);
  p.moveTail(k, q, spec_.keyLen);
  q.left = p.offset;
  q.right = p.right;
  if (p.right != kNoPage) {
    Page& r = page(p.right);
    r.left = q.offset;
    r.dirty = true;
  }
  p.right = q.offset;
  newOffset = q.offset;
}

void CdxTree::unlink(Page& p) {
  if (p.left != kNoPage) {
    Page& l = page(p.left);
    l.right = p.right;
    l.dirty = true;
  }
  if (p.right != kNoPage) {
    Page& r = page(p.right);
    r.left = p.left;
    r.dirty = true;
  }
}

void CdxTree::fix(std::vector<Step>& path, std::uint32_t cur, bool appending) {
  const int kl = spec_.keyLen;
  auto lastKey = [kl](const Page& p) { return p.key(p.count() - 1, kl); };
  auto lastRecno = [](const Page& p) { return p.recnos.back(); };
  for (;;) {
    Page& p = page(cur);
    const bool hasParent = !path.empty();
    if (overflows(p)) {
      std::uint32_t qOff;
      split(p, appending, qOff);
      Page& q = page(qOff);
      if (!hasParent) {
        Page& r = store_.allocate(spec_, false);
        r.root = true;
        p.root = false;
        p.dirty = true;
        r.insert(0, lastKey(p), lastRecno(p), p.offset);
        r.insert(1, lastKey(q), lastRecno(q), q.offset);
        root_ = r.offset;
        rootChanged_ = true;
        return;
      }
      Step s = path.back();
      path.pop_back();
      Page& par = page(s.page);
      par.setKey(s.idx, lastKey(p), lastRecno(p));
      par.insert(s.idx + 1, lastKey(q), lastRecno(q), q.offset);
      cur = s.page;
      continue;
    }
    if (p.count() == 0) {
      if (!hasParent) {
        if (!p.leaf) {
          p.leaf = true;
          p.children.clear();
          p.dirty = true;
        }
        return;
      }
      Step s = path.back();
      path.pop_back();
      unlink(p);
      store_.release(p.offset);  // p is gone
      page(s.page).erase(s.idx, kl);
      cur = s.page;
      appending = false;
      continue;
    }
    if (!hasParent) {
      if (!p.leaf && p.count() == 1) {
        std::uint32_t child = p.children[0];
        store_.release(p.offset);  // p is gone
        Page& c = page(child);
        c.root = true;
        c.dirty = true;
        root_ = child;
        rootChanged_ = true;
      }
      return;
    }
    Step s = path.back();
    Page& par = page(s.page);
    const bool changed = par.key(s.idx, kl) != lastKey(p) || par.recnos[static_cast<std::size_t>(s.idx)] != lastRecno(p);
    if (changed) par.setKey(s.idx, lastKey(p), lastRecno(p));
    if (underfull(p)) {
      if (s.idx > 0) {
        Page& l = page(par.children[static_cast<std::size_t>(s.idx - 1)]);
        if (fitsTogether(l, p)) {
          p.moveTail(0, l, kl);
          unlink(p);
          store_.release(p.offset);
          par.setKey(s.idx - 1, lastKey(l), lastRecno(l));
          par.erase(s.idx, kl);
          path.pop_back();
          cur = s.page;
          appending = false;
          continue;
        }
      }
      if (s.idx + 1 < par.count()) {
        Page& r = page(par.children[static_cast<std::size_t>(s.idx + 1)]);
        if (fitsTogether(p, r)) {
          r.moveTail(0, p, kl);
          unlink(r);
          store_.release(r.offset);
          par.setKey(s.idx, lastKey(p), lastRecno(p));
          par.erase(s.idx + 1, kl);
          path.pop_back();
          cur = s.page;
          appending = false;
          continue;
        }
      }
    }
    if (!changed) return;
    path.pop_back();
    cur = s.page;
  }
}

void CdxTree::insert(std::string_view key, std::uint32_t recno) {
  std::vector<Step> path;
  std::uint32_t leaf = descend(key, recno, path);
  Page& p = page(leaf);
  int lo = search(p, key, recno);
  p.insert(lo, key, recno);
  bool appending = lo == p.count() - 1 && p.right == kNoPage;
  version_ = ++gVersions;
  fix(path, leaf, appending);
}

bool CdxTree::erase(std::string_view key, std::uint32_t recno) {
  std::vector<Step> path;
  std::uint32_t leaf = descend(key, recno, path);
  Page& p = page(leaf);
  int lo = search(p, key, recno);
  if (lo >= p.count() || cmpEntry(p, lo, key, recno) != 0) return false;
  p.erase(lo, spec_.keyLen);
  version_ = ++gVersions;
  fix(path, leaf, false);
  return true;
}

void CdxTree::releaseAll() {
  std::vector<std::uint32_t> level{root_}, pages;
  while (!level.empty()) {
    std::vector<std::uint32_t> below;
    for (auto off : level) {
      Page& p = page(off);
      pages.push_back(off);
      if (!p.leaf) below.insert(below.end(), p.children.begin(), p.children.end());
    }
    level.swap(below);
    if (pages.size() > (store_.fileEnd() / kPageSize) + 1) throwDbf(kErrCorruption, "INDEX", store_.file().windowsPath());
  }
  for (auto off : pages) store_.release(off);
  version_ = ++gVersions;
}

// ---- bulk build -------------------------------------------------------------------------

std::uint32_t CdxTree::buildPages(const TreeSpec& def, const char* keys, const std::uint32_t* recnos,
                                  const std::uint32_t* order, std::size_t n, std::uint32_t base,
                                  std::string& out) {
  const int kl = def.keyLen;
  struct Ref {
    std::uint32_t item;    // index into keys/recnos of the page's last key
    std::uint32_t offset;  // the page
  };
  std::vector<Ref> level;
  std::size_t pageNo = out.size() / kPageSize;
  auto offsetOf = [base](std::size_t pageIndex) { return base + static_cast<std::uint32_t>(pageIndex * kPageSize); };
  auto keyOf = [keys, kl](std::uint32_t item) { return keys + static_cast<std::size_t>(item) * kl; };

  // Leaves, filled greedily. Each key's trail and duplicate counts are worked out once, as
  // the page takes it, and the page is written from them (as encodePage writes a leaf).
  const int bits = countBits(kl);
  thread_local std::vector<std::uint8_t> trails, dups;
  trails.resize(n);
  dups.resize(n);
  std::vector<std::size_t> leafStarts;
  struct LeafFormat {
    int entryBytes, recnoBits, suffixes;
  };
  std::vector<LeafFormat> formats;
  // entryFormat by the bits of the largest record number, as the page grows.
  int formatNeed = -1, formatBytes = 3, formatRecnoBits = 0;
  auto formatFor = [&](std::uint32_t maxRecno) {
    const int need = std::max(1, std::min(32, static_cast<int>(std::bit_width(maxRecno))));
    if (need != formatNeed) {
      formatNeed = need;
      entryFormat(kl, maxRecno, formatBytes, formatRecnoBits);
    }
  };
  std::size_t i = 0;
  do {
    const std::size_t start = i;
    int suffixes = 0, prevTrail = 0, count = 0;
    std::uint32_t maxRecno = 0;
    formatFor(0);
    int eb = formatBytes, rb = formatRecnoBits;
    for (; i < n; ++i) {
      const char* k = keyOf(order[i]);
      const int trail = keyTrail(k, kl, def.pad);
      const int dup = count == 0 ? 0 : keyDup(k, trail, keyOf(order[i - 1]), prevTrail, kl);
      const std::uint32_t r = recnos[order[i]];
      const std::uint32_t mr = r > maxRecno ? r : maxRecno;
      formatFor(mr);
      if ((count + 1) * formatBytes + suffixes + (kl - trail - dup) > kLeafSpace) break;
      trails[i] = static_cast<std::uint8_t>(trail);
      dups[i] = static_cast<std::uint8_t>(dup);
      suffixes += kl - trail - dup;
      prevTrail = trail;
      maxRecno = mr;
      eb = formatBytes;
      rb = formatRecnoBits;
      ++count;
    }
    leafStarts.push_back(start);
    formats.push_back(LeafFormat{eb, rb, suffixes});
  } while (i < n);
  leafStarts.push_back(n);
  const std::size_t leaves = leafStarts.size() - 1;
  // Room for the interior levels too, so that the pages are not moved as they grow.
  std::size_t pagesAll = leaves;
  for (std::size_t onLevel = leaves; onLevel > 1;) {
    const std::size_t cap = static_cast<std::size_t>(def.interiorCapacity());
    onLevel = (onLevel + cap - 1) / cap;
    pagesAll += onLevel;
  }
  out.reserve(out.size() + pagesAll * kPageSize);
  out.resize(out.size() + leaves * kPageSize);
  for (std::size_t l = 0; l < leaves; ++l) {
    const std::size_t s = leafStarts[l], e = leafStarts[l + 1];
    const LeafFormat& f = formats[l];
    char* pg = out.data() + (pageNo + l) * kPageSize;
    const std::uint32_t offset = offsetOf(pageNo + l);
    putLe16(pg, static_cast<std::uint16_t>(2u | (leaves == 1 ? 1u : 0u)));
    putLe16(pg + 2, static_cast<std::uint16_t>(e - s));
    putLe32(pg + 4, l == 0 ? kNoPage : offsetOf(pageNo + l - 1));
    putLe32(pg + 8, l + 1 == leaves ? kNoPage : offsetOf(pageNo + l + 1));
    const int bytes = static_cast<int>(e - s) * f.entryBytes + f.suffixes;
    putLe16(pg + 12, static_cast<std::uint16_t>(kLeafSpace - bytes));
    putLe32(pg + 14, f.recnoBits >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << f.recnoBits) - 1);
    pg[18] = static_cast<char>((1 << bits) - 1);
    pg[19] = static_cast<char>((1 << bits) - 1);
    pg[20] = static_cast<char>(f.recnoBits);
    pg[21] = static_cast<char>(bits);
    pg[22] = static_cast<char>(bits);
    pg[23] = static_cast<char>(f.entryBytes);
    char* entry = pg + kLeafHeader;
    char* tail = pg + kPageSize;
    for (std::size_t j = s; j < e; ++j) {
      const char* key = keyOf(order[j]);
      const int trail = trails[j], dup = dups[j];
      const std::uint64_t v = std::uint64_t(recnos[order[j]]) | std::uint64_t(dup) << f.recnoBits |
                              std::uint64_t(trail) << (f.recnoBits + bits);
      for (int b = 0; b < f.entryBytes; ++b) entry[b] = static_cast<char>(v >> (8 * b));
      entry += f.entryBytes;
      const int len = kl - trail - dup;
      tail -= len;
      sortToRawCopy(tail, key + dup, static_cast<std::size_t>(len), def.collated);
    }
    if (e > s) level.push_back(Ref{order[e - 1], offset});
  }
  pageNo += leaves;
  if (leaves == 1) return offsetOf(pageNo - 1);

  // Interior levels, entries spread evenly over the pages of a level.
  const std::size_t cap = static_cast<std::size_t>(def.interiorCapacity());
  Page node;
  node.leaf = false;
  while (level.size() > 1) {
    std::size_t pages = (level.size() + cap - 1) / cap;
    std::vector<Ref> up;
    out.resize(out.size() + pages * kPageSize);
    std::size_t at = 0;
    for (std::size_t pg = 0; pg < pages; ++pg) {
      std::size_t cnt = level.size() / pages + (pg < level.size() % pages ? 1 : 0);
      node.keys.clear();
      node.recnos.clear();
      node.children.clear();
      for (std::size_t j = 0; j < cnt; ++j, ++at) {
        node.keys.append(keyOf(level[at].item), static_cast<std::size_t>(kl));
        node.recnos.push_back(recnos[level[at].item]);
        node.children.push_back(level[at].offset);
      }
      node.offset = offsetOf(pageNo + pg);
      node.left = pg == 0 ? kNoPage : offsetOf(pageNo + pg - 1);
      node.right = pg + 1 == pages ? kNoPage : offsetOf(pageNo + pg + 1);
      node.root = pages == 1;
      encodePage(node, def, out.data() + (pageNo + pg) * kPageSize);
      up.push_back(Ref{level[at - 1].item, node.offset});
    }
    pageNo += pages;
    level.swap(up);
  }
  return level[0].offset;
}

}  // namespace tav::dbf::index

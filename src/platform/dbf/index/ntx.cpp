/*
 * Holds one NTX index wholly in memory as a sorted vector of (sort-form key, recno) entries. load
 * walks the file's B-tree pages in key order into that vector. Changes insert and erase entries by
 * binary search and mark the index dirty; write then rebuilds every page from the vector and
 * rewrites the file. Movement works on positions in the vector through a remembered cursor, which
 * each change drops because insertions shift positions. Each method that makes keys calls compile
 * first, so a file whose expression cannot compile yet still loads.
 */
#include "platform/dbf/index/ntx.h"

#include <algorithm>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/key.h"
#include "platform/dbf/index/key_sort.h"

namespace tav::dbf::index {

namespace {
constexpr std::uint32_t kBlock = 1024;

// STR() with leading zeros; a negative number's digits d become chr(44-d), so that it
// sorts before the positive ones.
std::string numberKey(double n, int len, int dec) {
  std::string s = formatNumber(n, len, dec);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') s[i++] = '0';
  if (i < s.size() && s[i] == '-') {
    // The sign and every digit (including the zeros just written) map below '0', and d becomes
    // 44-d, so a larger magnitude gives a smaller byte. For the text " -5", the blank and the sign
    // turn into '0' and then ','; 5 becomes 39, giving ",,'". That sorts before "005" and after
    // the ",,#" of -9.
    s[i] = '0';
    for (auto& c : s)
      if (c >= '0' && c <= '9') c = static_cast<char>(44 - (c - '0'));
  }
  return s;
}

// One slot is held back for the last child: a page is a 2-byte count, m+1 item offsets of 2 bytes
// each, and m+1 items of child, recno and key. For keyLen 10: 1022/20 = 51, so m = 50, and 2 + 102
// + 51*18 = 1022 bytes fit the block.
int maxItems(int keyLen) { return static_cast<int>((kBlock - 2) / static_cast<std::uint32_t>(keyLen + 8 + 2)) - 1; }

}  // namespace

NtxIndex::NtxIndex(std::string path, std::shared_ptr<RecordSource> source, win::File file)
    : path_(std::move(path)), source_(std::move(source)), file_(std::move(file)) {}

// Errors of the final flush are dropped because a destructor must not throw; calling close first
// lets them surface.
NtxIndex::~NtxIndex() {
  try {
    close();
  } catch (...) {
  }
}

std::unique_ptr<NtxIndex> NtxIndex::open(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                         win::Share share, win::Access access) {
  win::File f = win::File::open(winPath, access, share, win::Disposition::OpenExisting);
  std::unique_ptr<NtxIndex> x(new NtxIndex(winPath, std::move(source), std::move(f)));
  x->readOnly_ = access == win::Access::Read;
  x->load();
  return x;
}

std::unique_ptr<NtxIndex> NtxIndex::create(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                           const std::string& tagName, const std::string& key, win::Share share) {
  // The expression first: a bad one leaves no file behind.
  Expression::compile(key, source->scope());
  win::File f = win::File::open(winPath, win::Access::ReadWrite, share, win::Disposition::CreateAlways);
  std::unique_ptr<NtxIndex> x(new NtxIndex(winPath, std::move(source), std::move(f)));
  x->tag_ = ascii::upper(tagName.substr(0, std::min<std::size_t>(tagName.size(), 10)));
  x->keyExpr_ = key;
  x->compile();
  // rebuild fills the entries and writes the file, so a created index is complete on return.
  x->rebuild();
  return x;
}

void NtxIndex::compile() {
  // A compile that throws leaves compiled_ false, so the next call tries again.
  if (compiled_) return;
  key_ = Expression::compile(keyExpr_, source_->scope());
  const char t = key_.type();
  int len = 0, dec = 0;
  if (t == 'N') {
    // Numeric keys take their field's width and decimals when the expression reports them, else 10
    // and 0; numberKey formats to exactly this width.
    len = key_.fieldWidth() > 0 ? key_.fieldWidth() : 10;
    dec = key_.fieldDecimals() > 0 ? key_.fieldDecimals() : 0;
  } else if (t == 'D') {
    len = 8;
  } else if (t == 'L') {
    len = 1;
  } else {
    len = key_.width();
    if (len < 0) {
      // A width that depends on the values is measured on a record of blanks.
      std::string blank(source_->layout().recordLength(), ' '), s;
      key_.appendText(EvalContext{blank.data(), 0}, s);
      len = static_cast<int>(s.size());
    }
  }
  if (len < 1 || len > 256) throwDbf(kErrCreate, "INDEX", path_);
  // A file written elsewhere keeps its own key length.
  if (keyLen_ == 0) {
    keyLen_ = len;
    keyDec_ = dec;
  }
  keyType_ = t;
  compiled_ = true;
}

// The key text of a record, in sort form.
std::string NtxIndex::keyOf(const EvalContext& ctx) const {
  std::string s;
  switch (keyType_) {
    case 'N': s = numberKey(key_.number(ctx), keyLen_, keyDec_); break;
    case 'D': s = Date{key_.julian(ctx)}.dtos(); break;
    case 'L': s.assign(1, key_.logical(ctx) ? 'T' : 'F'); break;
    default: key_.appendText(ctx, s); break;
  }
  // Every key is cut or blank-padded to keyLen_, so all keys are the same length and compare
  // bytewise after rawToSort.
  s.resize(static_cast<std::size_t>(keyLen_), ' ');
  rawToSort(s.data(), s.size(), true);
  return s;
}

// ---- the file ----------------------------------------------------------------------------

void NtxIndex::load() {
  char h[kBlock];
  const std::uint64_t size = file_.size();
  // A valid file holds at least the header block and one page.
  if (size < 2 * kBlock || file_.readAt(0, h, kBlock) != kBlock) throwDbf(kErrCorruption, "INDEX", path_);
  unsigned sig = getLe16(h);
  if ((sig & ~1u) != 6 && sig != 3) throwDbf(kErrCorruption, "INDEX", path_);
  version_ = static_cast<std::uint16_t>(getLe16(h + 2));
  const std::uint32_t root = getLe32(h + 4);
  const int itemSize = static_cast<int>(getLe16(h + 12));
  keyLen_ = static_cast<int>(getLe16(h + 14));
  keyDec_ = static_cast<int>(getLe16(h + 16));
  const int maxItem = static_cast<int>(getLe16(h + 18));
  keyExpr_ = std::string(h + 22, strnlen(h + 22, 256));
  tag_ = std::string(h + 538, strnlen(h + 538, 11));
  if (tag_.empty()) {
    // Files of older programs carry no tag name: the order is named after the file.
    std::size_t slash = path_.find_last_of("\\/:");
    std::string base = path_.substr(slash == std::string::npos ? 0 : slash + 1);
    tag_ = ascii::upper(base.substr(0, base.find('.')));
  }
  // Rejects a header whose item size disagrees with the key length, or whose count, offset table
  // and items would not fit in one block under the layout maxItems uses.
  if (keyLen_ < 1 || keyLen_ > 256 || itemSize != keyLen_ + 8 || maxItem < 2 ||
      2 + 2 * (maxItem + 1) + (maxItem + 1) * itemSize > static_cast<int>(kBlock))
    throwDbf(kErrCorruption, "INDEX", path_);
  std::vector<std::pair<std::string, std::uint32_t>> raw;
  // In order: each item's child, then the item; the last child after the items.
  struct Frame {
    // Slots run from 0 to count, and the slot at count holds only the last child. childDone marks
    // a child already pushed, so the slot's item is emitted on the second visit, giving in-order
    // output.
    int slot = 0;
    bool childDone = false;
    std::vector<char> data;
  };
  std::vector<Frame> stack;
  auto push = [&](std::uint32_t off) {
    // A child must be block-aligned, past the header and inside the file. Already holding 32
    // frames counts as damage, which bounds the depth.
    if (off % kBlock != 0 || off < kBlock || off + std::uint64_t(kBlock) > size || stack.size() > 32)
      throwDbf(kErrCorruption, "INDEX", path_);
    Frame f{0, false, std::vector<char>(kBlock)};
    if (file_.readAt(off, f.data.data(), kBlock) != kBlock) throwDbf(kErrCorruption, "INDEX", path_);
    // The offset table has maxItem+1 entries, so a larger count would read slots past it.
    if (static_cast<int>(getLe16(f.data.data())) > maxItem) throwDbf(kErrCorruption, "INDEX", path_);
    stack.push_back(std::move(f));
  };
  // A root of 0 is an empty tree.
  if (root != 0) push(root);
  // Each page takes at most 2*(maxItem+1)+1 steps, so a sound tree stays within this bound, and
  // page links that loop throw instead of running forever.
  std::size_t guard = (size / kBlock + 1) * static_cast<std::size_t>(maxItem + 2) * 2;
  while (!stack.empty()) {
    if (guard-- == 0) throwDbf(kErrCorruption, "INDEX", path_);
    Frame& f = stack.back();
    const char* d = f.data.data();
    const int count = static_cast<int>(getLe16(d));
    if (f.slot > count) {
      stack.pop_back();
      continue;
    }
    // Offsets come from the page's own table, and each one must leave a whole item inside the
    // block.
    const unsigned itemOff = getLe16(d + 2 + 2 * f.slot);
    if (itemOff + static_cast<unsigned>(itemSize) > kBlock) throwDbf(kErrCorruption, "INDEX", path_);
    const char* item = d + itemOff;
    if (!f.childDone) {
      f.childDone = true;
      const std::uint32_t child = getLe32(item);
      if (child != 0) push(child);
      continue;
    }
    if (f.slot < count) raw.emplace_back(std::string(item + 8, static_cast<std::size_t>(keyLen_)), getLe32(item + 4));
    ++f.slot;
    f.childDone = false;
  }
  entries_.clear();
  entries_.reserve(raw.size());
  // The entries keep the file's in-order sequence, and every later binary search relies on that
  // order.
  for (auto& [k, r] : raw) {
    rawToSort(k.data(), k.size(), true);
    entries_.push_back(Entry{std::move(k), r});
  }
  try {
    compile();
  } catch (const RuntimeError&) {
    // The key names a field or alias that is not there yet: compiled at first change.
  }
}

void NtxIndex::write() {
  const int kl = keyLen_;
  const int itemSize = kl + 8;
  const int m = maxItems(kl);
  const std::size_t n = entries_.size();
  // out holds the whole file from the header block on, zero-filled, so unused bytes stay zero. cap
  // grows next until it reaches n: for m = 50 it is 0, 50, 2600, so 100 entries need height 2.
  std::string out(kBlock, '\0');
  // Pages in post-order after the header; a subtree of height h holds (m+1)^h - 1 items.
  std::vector<std::uint64_t> cap{0};
  while (cap.back() < n) cap.push_back(cap.back() * static_cast<std::uint64_t>(m + 1) + m);
  std::string rawKey;
  auto writePage = [&](const std::vector<std::pair<std::size_t, std::uint32_t>>& items, std::uint32_t lastChild) {
    std::uint32_t off = static_cast<std::uint32_t>(out.size());
    out.resize(out.size() + kBlock, '\0');
    char* p = out.data() + off;
    putLe16(p, static_cast<std::uint16_t>(items.size()));
    // Every page gets the full table of m+1 slot offsets in fixed order, whatever its count.
    for (int i = 0; i <= m; ++i) putLe16(p + 2 + 2 * i, static_cast<std::uint16_t>(2 + 2 * (m + 1) + i * itemSize));
    for (std::size_t i = 0; i <= items.size(); ++i) {
      char* it = p + 2 + 2 * (m + 1) + i * static_cast<std::size_t>(itemSize);
      // The slot after the items carries only the rightmost child pointer.
      if (i == items.size()) {
        putLe32(it, lastChild);
        break;
      }
      const Entry& e = entries_[items[i].first];
      putLe32(it, items[i].second);
      putLe32(it + 4, e.recno);
      // Keys go back to raw bytes in a reused buffer, while the entries keep their sort form.
      rawKey = e.key;
      sortToRaw(rawKey.data(), rawKey.size(), true);
      std::memcpy(it + 8, rawKey.data(), rawKey.size());
    }
    return off;
  };
  // Builds the subtree of entries [lo, hi) whose height is h; returns its page.
  auto build = [&](auto& self, std::size_t lo, std::size_t hi, std::size_t h) -> std::uint32_t {
    const std::size_t cnt = hi - lo;
    // A leaf takes all of [lo, hi), because the parent's split keeps cnt within cap[1], which is
    // m.
    if (h <= 1) {
      std::vector<std::pair<std::size_t, std::uint32_t>> items;
      for (std::size_t i = lo; i < hi; ++i) items.emplace_back(i, 0);
      return writePage(items, 0);
    }
    // Children: as few as the height allows, the entries spread evenly.
    const std::uint64_t sub = cap[h - 1];
    // children = ceil((cnt+1)/(sub+1)), and the children-1 items between them sit in this page.
    // Example, m = 50 with 100 entries at height 2: sub is 50 and children is 151/51 = 2. The 99
    // subtree entries split as 50 and 49, and entry 50 becomes the root's item.
    std::size_t children = static_cast<std::size_t>((cnt + 1 + sub) / (sub + 1));
    // At least two, so an interior page always has an item.
    if (children < 2) children = 2;
    const std::size_t inSubtrees = cnt - (children - 1);
    std::vector<std::pair<std::size_t, std::uint32_t>> items;
    std::size_t at = lo;
    std::uint32_t lastChild = 0;
    for (std::size_t c = 0; c < children; ++c) {
      // The first inSubtrees % children children take one extra entry.
      std::size_t size = inSubtrees / children + (c < inSubtrees % children ? 1 : 0);
      std::uint32_t child = self(self, at, at + size, h - 1);
      at += size;
      // After every child but the last, the next entry becomes this page's item, giving child,
      // item, child in order.
      if (c + 1 < children) items.emplace_back(at++, child);
      else lastChild = child;
    }
    return writePage(items, lastChild);
  };
  // With no entries cap stays {0}, so an empty index gets a leaf root with no items.
  const std::size_t height = cap.size() - 1 == 0 ? 1 : cap.size() - 1;
  // Pages are appended children first, so the root is the last page written and every page starts
  // after the header.
  std::uint32_t root = build(build, 0, n, height);

  char* h = out.data();
  putLe16(h, 6);
  // The header's version rises by one on each write.
  putLe16(h + 2, ++version_);
  putLe32(h + 4, root);
  putLe32(h + 8, 0);
  putLe16(h + 12, static_cast<std::uint16_t>(itemSize));
  putLe16(h + 14, static_cast<std::uint16_t>(kl));
  putLe16(h + 16, static_cast<std::uint16_t>(keyDec_));
  putLe16(h + 18, static_cast<std::uint16_t>(m));
  putLe16(h + 20, static_cast<std::uint16_t>(m / 2));
  // At most 255 bytes are copied, so a zero byte from the fill ends the expression within the 256
  // bytes load reads.
  std::memcpy(h + 22, keyExpr_.data(), std::min<std::size_t>(keyExpr_.size(), 255));
  std::memcpy(h + 538, tag_.data(), std::min<std::size_t>(tag_.size(), 11));
  file_.writeAt(0, out.data(), out.size());
  // Truncation drops any pages of a larger earlier file beyond the new end.
  file_.truncate(out.size());
  dirty_ = false;
}

// ---- changes ----------------------------------------------------------------------------

void NtxIndex::rebuild() {
  compile();
  std::string keys;
  std::vector<std::uint32_t> recnos;
  // Keys are gathered back to back, keyLen_ bytes each, in scan order, and sortKeys breaks ties by
  // that order.
  source_->scan([&](std::uint32_t recno, const char* rec) {
    keys += keyOf(EvalContext{rec, recno});
    recnos.push_back(recno);
  });
  std::vector<std::uint32_t> order = sortKeys(keys.data(), keyLen_, recnos.size());
  entries_.clear();
  entries_.reserve(order.size());
  for (auto i : order)
    entries_.push_back(Entry{keys.substr(std::size_t(i) * keyLen_, static_cast<std::size_t>(keyLen_)), recnos[i]});
  cursorValid_ = false;
  dirty_ = true;
  // Writes at once, unless the index is read-only or its file is closed.
  flush();
}

void NtxIndex::recordAppended(const RecordImage& record) {
  compile();
  Entry e{keyOf(EvalContext{record.bytes, record.recno}), record.recno};
  // upper_bound places the entry after any equal ones; the file itself is written only at flush or
  // close.
  entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), e), e);
  cursorValid_ = false;
  dirty_ = true;
}

void NtxIndex::recordChanged(const RecordImage& before, const RecordImage& after) {
  compile();
  Entry o{keyOf(EvalContext{before.bytes, before.recno}), before.recno};
  Entry n{keyOf(EvalContext{after.bytes, after.recno}), after.recno};
  // An unchanged key leaves the entry and the cursor as they are.
  if (o.key == n.key) return;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), o);
  // Only an exact (key, recno) match is erased, and the new entry is inserted even when none was
  // found.
  if (it != entries_.end() && it->key == o.key && it->recno == o.recno) entries_.erase(it);
  entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), n), n);
  cursorValid_ = false;
  dirty_ = true;
}

void NtxIndex::flush() {
  if (dirty_ && !readOnly_ && file_.isOpen()) write();
}

void NtxIndex::close() {
  // A closed file makes a second close, such as the destructor's, do nothing.
  if (!file_.isOpen()) return;
  flush();
  file_.close();
}

Order* NtxIndex::order(const std::string& tagName) {
  // The comparison ignores case, and trailing blanks are trimmed from the asked name only.
  std::string a = ascii::upper(tagName), b = ascii::upper(tag_);
  while (!a.empty() && a.back() == ' ') a.pop_back();
  return a == b ? this : nullptr;
}

// ---- movement ---------------------------------------------------------------------------

std::uint32_t NtxIndex::at(std::size_t i) {
  // A position past the end gives 0 (no record) and forgets the cursor.
  if (i >= entries_.size()) {
    cursorValid_ = false;
    return 0;
  }
  cursor_ = i;
  cursorValid_ = true;
  return entries_[i].recno;
}

std::size_t NtxIndex::locate(std::uint32_t recno, bool& exact) {
  // When the cursor already sits on recno, its position is used without making a key.
  if (cursorValid_ && cursor_ < entries_.size() && entries_[cursor_].recno == recno) {
    exact = true;
    return cursor_;
  }
  compile();
  // Otherwise the key is remade from the record's current bytes. The result is exact only when an
  // entry has both this key and this recno; else i is where that entry would go.
  Entry e{keyOf(EvalContext{source_->record(recno), recno}), recno};
  auto it = std::lower_bound(entries_.begin(), entries_.end(), e);
  exact = it != entries_.end() && it->key == e.key && it->recno == recno;
  return static_cast<std::size_t>(it - entries_.begin());
}

std::uint32_t NtxIndex::first() { return at(0); }
std::uint32_t NtxIndex::last() { return entries_.empty() ? 0 : at(entries_.size() - 1); }

std::uint32_t NtxIndex::next(std::uint32_t recno) {
  bool exact;
  std::size_t i = locate(recno, exact);
  // When not exact, the entry at i already lies after the record's place, so it is the next one.
  return at(exact ? i + 1 : i);
}

std::uint32_t NtxIndex::prev(std::uint32_t recno) {
  bool exact;
  std::size_t i = locate(recno, exact);
  // At the first entry there is no previous one: at(size) gives 0 and clears the cursor.
  return i == 0 ? at(entries_.size()) : at(i - 1);
}

Order::SeekResult NtxIndex::seek(const Value& key, bool soft, bool last) {
  compile();
  std::string k;
  // Text is taken as a prefix for any key type; a date or number must match the tag's type and is
  // formatted as keyOf does.
  if (key.isText()) {
    k = key.text();
  } else if (key.isDate() && keyType_ == 'D') {
    k = key.date().dtos();
  } else if (key.isNumber() && keyType_ == 'N') {
    k = numberKey(key.number(), keyLen_, keyDec_);
  } else {
    throwDbf(kErrDataType, "DBSEEK", path_);
  }
  // Cut but not padded, so a short text matches every key that begins with it.
  if (k.size() > static_cast<std::size_t>(keyLen_)) k.resize(static_cast<std::size_t>(keyLen_));
  rawToSort(k.data(), k.size(), true);
  // Only the first k.size() bytes of each entry are compared, so [lo, hi) spans the entries that
  // begin with k. For sort-form keys aa, abc, abd, ac and k = ab, lo is abc and hi is ac.
  auto prefixLess = [&](const Entry& e, const std::string& p) { return e.key.compare(0, p.size(), p) < 0; };
  auto lessPrefix = [&](const std::string& p, const Entry& e) { return e.key.compare(0, p.size(), p) > 0; };
  auto lo = std::lower_bound(entries_.begin(), entries_.end(), k, prefixLess);
  auto hi = std::upper_bound(entries_.begin(), entries_.end(), k, lessPrefix);
  SeekResult r;
  if (lo != hi) {
    r.found = true;
    r.recno = at(static_cast<std::size_t>((last ? hi - 1 : lo) - entries_.begin()));
    return r;
  }
  // A soft miss rests on the entry after where k would be (0 past the end), while a hard miss
  // forgets the cursor.
  if (soft) r.recno = at(static_cast<std::size_t>(lo - entries_.begin()));
  else cursorValid_ = false;
  return r;
}

}  // namespace tav::dbf::index

#include "platform/dbf/index/cdx.h"

#include <algorithm>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/core/services.h"
#include "platform/dbf/index/key_sort.h"

namespace tav::dbf::index {

namespace {
constexpr std::uint32_t kHeaderSize = 1024;
constexpr int kPoolSize = 512;



std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The tag-directory key of a tag name: upper case, blank padded to 10.
std::string dirKey(std::string_view name) {
  std::string k = ascii::upper(name.substr(0, 10));
  k.resize(10, ' ');
  return k;
}
}  // namespace

// ---- tags and their orders ----------------------------------------------------------------

struct CdxIndex::Tag {
  std::string name;
  std::uint32_t header = 0;
  std::string keyExpr, forExpr;
  std::uint8_t options = 0x60;
  bool descending = false;
  int keyLen = 0;
  TreeSpec def;
  std::unique_ptr<CdxTree> tree;
  bool compiled = false;
  std::string compileError;  // set when the expressions cannot be compiled here
  KeyMaker maker;
  Expression cond;
  std::unique_ptr<TagOrder> order;
  std::uint32_t root = 0;  // of a loaded tag, until its tree exists
  bool building = false;   // its keys are being gathered: a record written meanwhile is among them

  bool unique() const { return options & 0x01; }
  bool hasFor() const { return !forExpr.empty(); }
};

class CdxIndex::TagOrder : public Order {
 public:
  TagOrder(CdxIndex& index, Tag& tag) : index_(index), tag_(tag) {}

  std::string tagName() const override { return tag_.name; }

  std::uint32_t first() override {
    Operation read(index_, false);
    index_.ensureCompiled(tag_);
    return remember(tag_.descending ? tree().last() : tree().first());
  }
  std::uint32_t last() override {
    Operation read(index_, false);
    index_.ensureCompiled(tag_);
    return remember(tag_.descending ? tree().first() : tree().last());
  }
  std::uint32_t next(std::uint32_t recno) override { return step(recno, true); }
  std::uint32_t prev(std::uint32_t recno) override { return step(recno, false); }

  SeekResult seek(const Value& key, bool soft, bool last) override {
    Operation read(index_, false);
    index_.ensureCompiled(tag_);
    std::string k = tag_.maker.seekKey(key);
    CdxTree& t = tree();
    // Descending tags keep their keys ascending on disk: the first key of the order is
    // the physically last one.
    const bool wantLast = tag_.descending ? !last : last;
    CdxTree::Pos pos;
    if (wantLast) {
      CdxTree::Pos up = t.prefixUpper(k);
      pos = up.valid() ? t.prev(up) : t.last();
    } else {
      pos = t.prefixLower(k);
    }
    SeekResult r;
    if (pos.valid() && t.key(pos).substr(0, k.size()) == k) {
      r.found = true;
      r.recno = remember(pos);
      return r;
    }
    if (!soft) {
      cursorValid_ = false;
      return r;
    }
    // Soft seek: the next key in the order's direction.
    CdxTree::Pos lower = t.prefixLower(k);
    if (tag_.descending) pos = lower.valid() ? t.prev(lower) : t.last();
    else pos = lower;
    r.recno = remember(pos);
    return r;
  }

 private:
  CdxTree& tree() { return *tag_.tree; }

  std::uint32_t remember(CdxTree::Pos p) {
    if (!p.valid()) {
      cursorValid_ = false;
      return 0;
    }
    cursor_ = p;
    cursorRecno_ = tree().recno(p);
    cursorVersion_ = tree().version();
    cursorValid_ = true;
    return cursorRecno_;
  }

  std::uint32_t step(std::uint32_t recno, bool forward) {
    Operation read(index_, false);
    CdxTree& t = tree();
    const bool physNext = forward != tag_.descending;
    CdxTree::Pos pos;
    bool exact;
    if (cursorValid_ && cursorRecno_ == recno && cursorVersion_ == t.version()) {
      pos = cursor_;
      exact = true;
    } else {
      // Found again from the record's current key; a record that is not in the tag (its
      // FOR condition is false) continues from where its key would stand.
      index_.ensureCompiled(tag_);
      EvalContext ctx{index_.source_->record(recno), recno};
      std::string k = tag_.maker.make(ctx);
      pos = t.lowerBound(k, recno);
      exact = pos.valid() && t.recno(pos) == recno && t.key(pos) == k;
    }
    if (physNext) return remember(exact ? t.next(pos) : pos);
    return remember(pos.valid() ? t.prev(pos) : t.last());
  }

  CdxIndex& index_;
  Tag& tag_;
  CdxTree::Pos cursor_;
  std::uint32_t cursorRecno_ = 0;
  std::uint64_t cursorVersion_ = 0;
  bool cursorValid_ = false;
};

// ---- opening and creating -----------------------------------------------------------------

CdxIndex::CdxIndex(std::string path, std::shared_ptr<RecordSource> source, win::File file)
    : path_(std::move(path)), source_(std::move(source)), file_(std::move(file)) {}

CdxIndex::~CdxIndex() {
  try {
    close();
  } catch (...) {
  }
}

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                         win::Share share, win::Access access) {
  win::File f = win::File::open(winPath, access, share, win::Disposition::OpenExisting);
  std::unique_ptr<CdxIndex> x(new CdxIndex(winPath, std::move(source), std::move(f)));
  x->readOnly_ = access == win::Access::Read;
  x->shared_ = share == win::Share::Shared;
  x->load();
  return x;
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& winPath, std::shared_ptr<RecordSource> source,
                                           win::Share share) {
  win::File f = win::File::open(winPath, win::Access::ReadWrite, share, win::Disposition::CreateAlways);
  std::unique_ptr<CdxIndex> x(new CdxIndex(winPath, std::move(source), std::move(f)));
  x->shared_ = share == win::Share::Shared;
  x->initEmpty();
  return x;
}

void CdxIndex::initEmpty() {
  // Compound header, then the empty tag directory as a root leaf.
  std::string buf(kHeaderSize + kPageSize, '\0');
  putLe32(buf.data(), kHeaderSize);
  putLe32(buf.data() + 4, 0);
  putBe32(buf.data() + 8, 0);
  putLe16(buf.data() + 12, 10);
  buf[14] = static_cast<char>(0xE0);
  buf[15] = 1;
  putLe16(buf.data() + 504, 1);
  putLe16(buf.data() + 506, 1);
  putLe16(buf.data() + 508, 0);
  putLe16(buf.data() + 510, 1);
  Page root;
  root.offset = kHeaderSize;
  root.leaf = true;
  root.root = true;
  encodePage(root, dirSpec_, buf.data() + kHeaderSize);
  // A file just created is empty already; cutting it to nothing all the same would make the
  // host write it out when it is closed, as it does for a file emptied to be replaced.
  if (file_.size() != 0) file_.truncate(0);
  file_.writeAt(0, buf.data(), buf.size());
  if (store_) store_->reset(0, buf.size());
  else newStore(0, buf.size());
  dir_ = std::make_unique<CdxTree>(*store_, dirSpec_, kHeaderSize);
  version_ = 0;
}

void CdxIndex::newStore(std::uint32_t freeHead, std::uint64_t fileEnd) {
  store_ = std::make_unique<PageStore>(file_, freeHead, fileEnd);
  store_->setUsedPages([this](std::vector<std::uint32_t>& out) {
    for (std::uint32_t off = 0; off < kHeaderSize; off += kPageSize) out.push_back(off);
    store_->treePages(dir_->root(), dirSpec_.keyLen, out);
    for (const auto& t : tags_) {
      out.push_back(t->header);
      out.push_back(t->header + kPageSize);
      if (t->tree) store_->treePages(t->tree->root(), t->keyLen, out);
      else if (t->root != 0) store_->treePages(t->root, t->keyLen, out);
    }
  });
}

void CdxIndex::load() {
  char h[kHeaderSize];
  const std::uint64_t size = file_.size();
  if (size < kHeaderSize + kPageSize || file_.readAt(0, h, kHeaderSize) != kHeaderSize) throwDbf(kErrCorruption, "INDEX", path_);
  std::uint32_t root = getLe32(h);
  std::uint32_t freeHead = getLe32(h + 4);
  version_ = getBe32(h + 8);
  if (getLe16(h + 12) != 10 || !(static_cast<unsigned char>(h[14]) & 0x40)) throwDbf(kErrCorruption, "INDEX", path_);
  if (store_) store_->reset(freeHead, size);
  else newStore(freeHead, size);
  dir_ = std::make_unique<CdxTree>(*store_, dirSpec_, root);
  // The directory: tag names and the offsets of their headers.
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (CdxTree::Pos p = dir_->first(); p.valid(); p = dir_->next(p)) {
    entries.emplace_back(dir_->recno(p), trimRight(std::string(dir_->key(p))));
    if (entries.size() > 4096) throwDbf(kErrCorruption, "INDEX", path_);
  }
  std::sort(entries.begin(), entries.end());
  // Tags read again (another process changed the file) keep their objects, so that orders
  // taken from them stay usable.
  std::vector<std::unique_ptr<Tag>> old = std::move(tags_);
  tags_.clear();
  for (auto& [off, name] : entries) {
    if (off % kPageSize != 0 || off < kHeaderSize || off + std::uint64_t(kHeaderSize) > size) throwDbf(kErrCorruption, "INDEX", path_);
    char th[kHeaderSize];
    if (file_.readAt(off, th, kHeaderSize) != kHeaderSize) throwDbf(kErrCorruption, "INDEX", path_);
    std::unique_ptr<Tag> t;
    for (auto& o : old)
      if (o && o->name == name) t = std::move(o);
    if (!t) {
      t = std::make_unique<Tag>();
      t->order = std::make_unique<TagOrder>(*this, *t);
      t->name = name;
    }
    const char* pool = th + kHeaderSize - kPoolSize;
    std::size_t keyEnd = strnlen(pool, kPoolSize);
    std::string keyExpr(pool, keyEnd), forExpr;
    if (keyEnd + 1 < static_cast<std::size_t>(kPoolSize))
      forExpr = std::string(pool + keyEnd + 1, strnlen(pool + keyEnd + 1, kPoolSize - keyEnd - 1));
    const int keyLen = static_cast<int>(getLe16(th + 12));
    if (keyLen < 1 || keyLen > 240) throwDbf(kErrCorruption, "INDEX", path_);
    if (keyExpr != t->keyExpr || forExpr != t->forExpr || keyLen != t->keyLen) {
      t->compiled = false;
      t->compileError.clear();
      t->cond = Expression();
    }
    t->header = off;
    t->keyLen = keyLen;
    t->keyExpr = keyExpr;
    t->forExpr = forExpr;
    t->options = static_cast<std::uint8_t>(th[14]);
    t->descending = getLe16(th + 502) != 0;
    t->root = getLe32(th);
    t->tree.reset();
    // The key type (and so the pad byte of the pages) comes from the expression; a tag
    // whose expression names what is not there yet gets its tree at first use.
    compile(*t);
    tags_.push_back(std::move(t));
  }
  for (auto& o : old)
    if (o) {
      o->tree.reset();
      o->root = 0;
      dropped_.push_back(std::move(o));
    }
}

void CdxIndex::begin() {
  store_->trim();
  if (!shared_) return;
  char b[4];
  if (file_.readAt(8, b, 4) == 4 && getBe32(b) != version_) load();
}

CdxIndex::Operation::Operation(CdxIndex& x, bool change) : x_(x), change_(change) {
  if (x_.accessDepth_++ > 0) return;
  try {
    if (x_.shared_) {
      int tries = 0;
      while (!x_.file_.tryLock(0, 1, change_)) {
        if (++tries >= 500) {
          throwDbf(kErrLock, "INDEX", x_.path_, win::kErrSharingViolation);
        }
        pauseHundredths(1);
      }
      locked_ = true;
    }
    x_.begin();
  } catch (...) {
    if (locked_) x_.file_.unlock(0, 1);
    --x_.accessDepth_;
    throw;
  }
}

CdxIndex::Operation::~Operation() {
  if (--x_.accessDepth_ > 0 || !locked_) return;
  if (change_) {
    try {
      x_.flush();
    } catch (...) {
    }
  }
  x_.file_.unlock(0, 1);
}

void CdxIndex::compile(Tag& t) {
  if (!t.compiled) try {
    ExprScope scope = source_->scope();
    std::string blank(source_->layout().recordLength(), ' ');
    KeyMaker maker(Expression::compile(t.keyExpr, scope), blank.data());
    if (t.keyLen != 0 && maker.length() != t.keyLen) {
      if (maker.type() != KeyType::Character) {
        RuntimeError e("Invalid key length", "INDEX", path_, 20, 0, "DBFCDX");
        throw e;
      }
      maker.setLength(t.keyLen);
    }
    t.maker = std::move(maker);
    if (!t.forExpr.empty()) {
      t.cond = Expression::compile(t.forExpr, scope);
      if (t.cond.type() != 'L') {
        RuntimeError e("Argument error", "FOR", "", 1, 0, "BASE");
        e.subCode = 1081;
        throw e;
      }
    }
    t.compiled = true;
    t.compileError.clear();
  } catch (const RuntimeError& e) {
    t.compileError = e.description + " (" + e.operation + ")";
    return;
  }
  if (!t.tree && t.root != 0) {
    t.def.keyLen = t.keyLen;
    t.def.pad = padByte(t.maker.type());
    t.def.collated = t.maker.type() == KeyType::Character;
    t.tree = std::make_unique<CdxTree>(*store_, t.def, t.root);
  }
}

void CdxIndex::ensureCompiled(Tag& t, bool needTree) {
  compile(t);
  if (t.compiled && (t.tree || !needTree)) return;
  if (t.compiled) {
    RuntimeError e("Tag not found", "INDEX", path_, 21, 0, "DBFCDX");
    e.args = std::vector<ErrorArg>{{'C', t.name}};
    throw e;
  }
  RuntimeError e(t.compileError, "INDEX", path_, 20, 0, "DBFCDX");
  throw e;
}

CdxIndex::Tag* CdxIndex::findTag(std::string_view name) const {
  std::string n = ascii::upper(name);
  for (const auto& t : tags_)
    if (ascii::upper(t->name) == n) return t.get();
  return nullptr;
}

void CdxIndex::writeTagHeader(const Tag& t, char* h) const {
  std::memset(h, 0, kHeaderSize);
  putLe32(h, t.tree ? t.tree->root() : 0);
  putLe32(h + 4, kNoPage);
  putBe32(h + 8, 0);
  putLe16(h + 12, static_cast<std::uint16_t>(t.keyLen));
  h[14] = static_cast<char>(t.options);
  h[15] = 1;
  putLe16(h + 502, t.descending ? 1 : 0);
  const unsigned keyLen = static_cast<unsigned>(t.keyExpr.size()) + 1;
  const unsigned forLen = static_cast<unsigned>(t.forExpr.size()) + 1;
  putLe16(h + 504, keyLen);
  putLe16(h + 506, forLen);
  putLe16(h + 508, 0);
  putLe16(h + 510, keyLen);
  char* pool = h + kHeaderSize - kPoolSize;
  std::memcpy(pool, t.keyExpr.data(), t.keyExpr.size());
  std::memcpy(pool + keyLen, t.forExpr.data(), t.forExpr.size());
}

// ---- tags -------------------------------------------------------------------------------

Order& CdxIndex::createTag(const TagSpec& def) {
  Operation change(*this, true);
  std::string name = trimRight(ascii::upper(def.name.substr(0, std::min<std::size_t>(def.name.size(), 10))));
  if (name.empty()) {
    RuntimeError e("Invalid tag name", "INDEX", path_, 20, 0, "DBFCDX");
    throw e;
  }
  std::string forExpr = trimRight(def.condition);
  if (def.key.size() + forExpr.size() + 2 > static_cast<std::size_t>(kPoolSize)) {
    RuntimeError e("Expression too long", "INDEX", path_, 20, 0, "DBFCDX");
    throw e;
  }
  // The expressions first, on their own: a bad one leaves the file as it was.
  ExprScope scope = source_->scope();
  Expression::compile(def.key, scope);
  if (!forExpr.empty()) Expression::compile(forExpr, scope);

  // A tag of that name is replaced by the same object, so that an order taken from it
  // stays usable; it moves to the end of the tag order.
  std::unique_ptr<Tag> t;
  if (Tag* old = findTag(name)) {
    drop(*old);
    auto it = std::find_if(tags_.begin(), tags_.end(), [old](const auto& p) { return p.get() == old; });
    t = std::move(*it);
    tags_.erase(it);
    t->compiled = false;
    t->compileError.clear();
    t->cond = Expression();
  } else {
    t = std::make_unique<Tag>();
    t->order = std::make_unique<TagOrder>(*this, *t);
  }
  t->name = name;
  t->keyExpr = def.key;
  t->forExpr = forExpr;
  t->descending = def.descending;
  t->options = static_cast<std::uint8_t>(0x60 | (def.unique ? 0x01 : 0) | (forExpr.empty() ? 0 : 0x08));
  t->keyLen = 0;
  Tag& tag = *t;
  tags_.push_back(std::move(t));
  try {
    ensureCompiled(tag, false);
    tag.building = true;
    build(tag);
    tag.building = false;
  } catch (...) {
    tag.building = false;
    tags_.pop_back();
    throw;
  }
  changed_ = true;
  flush();
  return *tag.order;
}

void CdxIndex::createTags(const std::vector<TagSpec>& defs, std::vector<Order*>& made) {
  made.clear();
  Operation change(*this, true);
  // The keys of every tag in one reading of the table, made as the tag's own build makes
  // them. A definition that createTag refuses leaves the tags to createTag alone, which
  // builds those before it and then raises its error.
  // The buffers are the thread's own from one call to the next (see build).
  thread_local std::vector<Gathered> gathered;
  struct Release {
    ~Release() {
      for (Gathered& g : gathered) g.release();
    }
  } release;
  bool haveGathered = false;
  if (defs.size() > 1) {
    std::vector<KeyMaker> makers;
    std::vector<Expression> conds;
    const bool usable = guarded([&] {
      ExprScope scope = source_->scope();
      std::string blank(source_->layout().recordLength(), ' ');
      for (const TagSpec& def : defs) {
        const std::string forExpr = trimRight(def.condition);
        if (trimRight(ascii::upper(def.name.substr(0, std::min<std::size_t>(def.name.size(), 10)))).empty() ||
            def.key.size() + forExpr.size() + 2 > static_cast<std::size_t>(kPoolSize))
          throw RuntimeError("Invalid tag", "INDEX", path_, 20, 0, "DBFCDX");
        makers.emplace_back(Expression::compile(def.key, scope), blank.data());
        conds.push_back(forExpr.empty() ? Expression() : Expression::compile(forExpr, scope));
        if (!forExpr.empty() && conds.back().type() != 'L')
          throw RuntimeError("Argument error", "FOR", "", 1, 0, "BASE");
      }
    });
    // A key that cannot be made for a record also leaves the tags to createTag.
    haveGathered = usable && guarded([&] {
          gathered.resize(defs.size());
          const std::uint32_t count = source_->recordCount();
          for (std::size_t i = 0; i < defs.size(); ++i) {
            gathered[i].keys.clear();
            gathered[i].recnos.clear();
            gathered[i].keys.reserve(std::size_t(count) * static_cast<std::size_t>(makers[i].length()));
            gathered[i].recnos.reserve(count);
          }
          source_->scan([&](std::uint32_t recno, const char* rec) {
            EvalContext ctx{rec, recno};
            for (std::size_t i = 0; i < defs.size(); ++i) {
              if (conds[i].valid() && !conds[i].logical(ctx)) continue;
              makers[i].append(ctx, gathered[i].keys);
              gathered[i].recnos.push_back(recno);
            }
          });
        });
  }
  struct Forget {
    Gathered*& g;
    ~Forget() { g = nullptr; }
  } forget{gathered_};
  for (std::size_t i = 0; i < defs.size(); ++i) {
    gathered_ = haveGathered ? &gathered[i] : nullptr;
    made.push_back(&createTag(defs[i]));
  }
}

void CdxIndex::build(Tag& t) {
  t.keyLen = t.maker.length();
  t.def.keyLen = t.keyLen;
  t.def.pad = padByte(t.maker.type());
  t.def.collated = t.maker.type() == KeyType::Character;

  // Every key of the table, in sort form, then sorted. The keys, their order and the pages
  // are made in memory the thread keeps from one build to the next (see kKeptBuildMemory).
  const std::size_t kl = static_cast<std::size_t>(t.keyLen);
  thread_local Gathered own;
  thread_local std::vector<std::uint32_t> order;
  thread_local std::string out;
  struct Release {
    ~Release() {
      own.release();
      giveBackIfLarge(order);
      giveBackIfLarge(out);
    }
  } release;
  Gathered& g = gathered_ ? *gathered_ : own;
  std::string& keys = g.keys;
  std::vector<std::uint32_t>& recnos = g.recnos;
  if (gathered_) {
    gathered_ = nullptr;
  } else {
    keys.clear();
    recnos.clear();
    const std::uint32_t count = source_->recordCount();
    keys.reserve(std::size_t(count) * kl);
    recnos.reserve(count);
    const bool hasFor = t.hasFor();
    source_->scan([&](std::uint32_t recno, const char* rec) {
      EvalContext ctx{rec, recno};
      if (hasFor && !t.cond.logical(ctx)) return;
      t.maker.append(ctx, keys);
      recnos.push_back(recno);
    });
  }
  sortKeys(keys.data(), t.keyLen, recnos.size(), order);
  if (t.unique()) keepFirstOfEqual(keys.data(), t.keyLen, order);

  // Header and pages in one piece at the end of the file.
  const std::uint32_t base = static_cast<std::uint32_t>(store_->fileEnd());
  out.assign(kHeaderSize, '\0');
  std::uint32_t root = CdxTree::buildPages(t.def, keys.data(), recnos.data(), order.data(), order.size(), base, out);
  if (store_->reserve(out.size()) != base) throwDbf(kErrCorruption, "INDEX", path_);
  t.header = base;
  t.tree = std::make_unique<CdxTree>(*store_, t.def, root);
  writeTagHeader(t, out.data());
  file_.writeAt(base, out.data(), out.size());
  dir_->insert(dirKey(t.name), t.header);
}

// Takes a tag out of the directory and puts its pages on the free list.
void CdxIndex::drop(Tag& t) {
  dir_->erase(dirKey(t.name), t.header);
  if (t.tree) {
    t.tree->releaseAll();
  } else {
    // Only the child offsets are read, so the key type does not matter.
    TreeSpec def{t.keyLen, ' ', true};
    CdxTree(*store_, def, t.root).releaseAll();
  }
  store_->release(t.header);
  store_->release(t.header + kPageSize);
  t.tree.reset();
  t.root = 0;
}

bool CdxIndex::deleteTag(std::string_view name) {
  Operation change(*this, true);
  Tag* t = findTag(name);
  if (!t) return false;
  drop(*t);
  tags_.erase(std::find_if(tags_.begin(), tags_.end(), [t](const auto& p) { return p.get() == t; }));
  changed_ = true;
  flush();
  return true;
}

std::vector<TagInfo> CdxIndex::tags() const {
  std::vector<TagInfo> r;
  for (const auto& t : tags_) {
    TagInfo i;
    i.name = t->name;
    i.key = t->keyExpr;
    i.condition = t->forExpr;
    i.unique = t->unique();
    i.descending = t->descending;
    i.keyLength = t->keyLen;
    i.keyType = t->compiled ? static_cast<char>(t->maker.type()) : 'C';
    r.push_back(std::move(i));
  }
  return r;
}

std::vector<std::string> CdxIndex::tagNames() const {
  std::vector<std::string> r;
  for (const auto& t : tags_) r.push_back(t->name);
  return r;
}

Order* CdxIndex::order(const std::string& tagName) {
  Operation read(*this, false);
  Tag* t = findTag(tagName);
  return t ? t->order.get() : nullptr;
}

// ---- maintenance ------------------------------------------------------------------------

void CdxIndex::recordAppended(const RecordImage& record) {
  Operation change(*this, true);
  EvalContext ctx{record.bytes, record.recno};
  for (auto& t : tags_) {
    if (t->building) continue;
    ensureCompiled(*t);
    if (t->hasFor() && !t->cond.logical(ctx)) continue;
    std::string k = t->maker.make(ctx);
    if (t->unique() && t->tree->contains(k)) continue;
    t->tree->insert(k, record.recno);
    changed_ = true;
  }
}

void CdxIndex::recordChanged(const RecordImage& before, const RecordImage& after) {
  Operation change(*this, true);
  EvalContext b{before.bytes, before.recno}, a{after.bytes, after.recno};
  for (auto& t : tags_) {
    if (t->building) continue;
    ensureCompiled(*t);
    bool wasIn = !t->hasFor() || t->cond.logical(b);
    bool isIn = !t->hasFor() || t->cond.logical(a);
    std::string oldKey = wasIn ? t->maker.make(b) : std::string();
    std::string newKey = isIn ? t->maker.make(a) : std::string();
    if (wasIn == isIn && oldKey == newKey) continue;
    if (wasIn) t->tree->erase(oldKey, before.recno);
    if (isIn && !(t->unique() && t->tree->contains(newKey))) t->tree->insert(newKey, after.recno);
    changed_ = true;
  }
}

void CdxIndex::rebuild() {
  // The file is written anew with the same tags, in their order; the tag objects (and the
  // orders taken from them) stay. Its change counter goes on, so that other opens read it
  // again.
  Operation change(*this, true);
  const std::uint32_t version = version_;
  std::vector<std::unique_ptr<Tag>> tags = std::move(tags_);
  tags_.clear();
  initEmpty();
  version_ = version;
  for (auto& t : tags) {
    ensureCompiled(*t, false);
    build(*t);
    tags_.push_back(std::move(t));
  }
  changed_ = true;
  flush();
}

void CdxIndex::flush() {
  if (!store_ || readOnly_) return;
  store_->flush();
  for (auto& t : tags_) {
    if (!t->tree || !t->tree->rootChanged()) continue;
    char b[4];
    putLe32(b, t->tree->root());
    file_.writeAt(t->header, b, 4);
    t->tree->clearRootChanged();
  }
  if (dir_->rootChanged()) {
    char b[4];
    putLe32(b, dir_->root());
    file_.writeAt(0, b, 4);
    dir_->clearRootChanged();
  }
  if (changed_) {
    char b[4];
    putBe32(b, ++version_);
    file_.writeAt(8, b, 4);
    changed_ = false;
  }
}

void CdxIndex::close() {
  if (!file_.isOpen()) return;
  flush();
  tags_.clear();
  dir_.reset();
  store_.reset();
  file_.close();
}

}  // namespace tav::dbf::index

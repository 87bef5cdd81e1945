#include "platform/dbf/table.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>

#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/core/work_tick.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/table_swap_files.h"

namespace tav::dbf {

namespace {

[[noreturn]] void noField(std::string_view name, const char* operation) {
  RuntimeError e = dbfError(kErrNoVar, operation);
  e.args = std::vector<ErrorArg>{{'C', std::string(name)}};
  throw e;
}

// What inserting one key into a tag costs against sorting one key into a new tag.
constexpr std::uint64_t kInsertToBuildCost = 8;

// The bytes of a table's first read at its open: the fixed header and the fields of a table
// of up to 255 fields (with a Visual FoxPro backlink).
constexpr std::size_t kFirstHeaderRead = 8704;

bool binaryType(char type) {
  return type == 'I' || type == 'B' || type == 'Y' || type == 'T' || type == 'G' || type == 'P' ||
         type == '0' || type == 'Q' || type == 'V' || type == 'W';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Opening, creating, closing

std::unique_ptr<Table> Table::open(const std::string& winPath, bool exclusive, bool readOnly, TableLinks links) {
  std::unique_ptr<Table> t(new Table);
  t->links_ = std::move(links);
  t->exclusive_ = exclusive;
  t->readOnly_ = readOnly;
  t->setAppendsInLine();
  const auto access = readOnly ? win::Access::Read : win::Access::ReadWrite;
  const auto share = exclusive ? win::Share::Exclusive : win::Share::Shared;
  // A swap of the table's files that a stopped process left half done is finished or undone
  // before anything is read.
  swap::recover(swap::filesOf(winPath));
  try {
    t->file_ = win::File::open(winPath, access, share);
  } catch (const RuntimeError& e) {
    throwDbf(kErrOpen, "DBUSEAREA", winPath, e.osCode);
  }
  // The header comes with the first read, unless it is longer than any of 255 fields.
  std::string head(kFirstHeaderRead, '\0');
  const std::size_t got = t->file_.readAt(0, head.data(), head.size());
  if (got < 32 || !parseFixedHeader(std::string_view(head).substr(0, 32), t->header_))
    throwDbf(kErrCorruption, "DBUSEAREA", winPath);
  const std::size_t headerLength = t->header_.headerLength;
  if (headerLength > got) {
    head.resize(headerLength);
    if (got < kFirstHeaderRead || t->file_.readAt(0, head.data(), head.size()) < head.size())
      throwDbf(kErrCorruption, "DBUSEAREA", winPath);
  }
  head.resize(headerLength);
  parseFields(head, t->header_, winPath);
  t->fieldCount_ = static_cast<unsigned>(t->header_.layout.fieldCount());
  t->setInLineFields();

  // The header against the file: records the count names but the file lacks were lost
  // (the file was cut short) and the table is not opened. Less than a record past the
  // counted ones is the end-of-file marker or what an append cut off before its count left:
  // the next append writes over it. Whole records past the count are records the file holds
  // that the header does not count (a damaged count, or an append whose process stopped
  // before its count): an append would write over them or count records no one committed,
  // so the table opens to be read but not to be written exclusively (a shared open refuses
  // the append, RecordStore::appendShared).
  const std::uint64_t size = t->file_.size();
  const std::uint32_t hl = t->header_.headerLength, rl = t->header_.recordLength;
  const std::uint64_t held = size > hl ? (size - hl) / rl : 0;
  if (t->header_.recordCount > held) throwDbf(kErrCorruption, "DBUSEAREA", winPath);
  if (exclusive && !readOnly && held > t->header_.recordCount) throwDbf(kErrCorruption, "DBUSEAREA", winPath);
  const std::uint32_t count = t->header_.recordCount;
  t->store_ = RecordStore(&t->file_, hl, rl, count, !exclusive);

  if (t->header_.memo != MemoKind::None) {
    const std::string memoPath = companionPath(winPath, t->header_.memo == MemoKind::Fpt ? ".fpt" : ".dbt");
    try {
      t->memo_ = std::make_unique<MemoFile>(memoPath, t->header_.memo, access, share);
    } catch (const RuntimeError& e) {
      throwDbf(kErrOpen, "DBUSEAREA", memoPath, e.osCode);
    }
    MemoFile* memo = t->memo_.get();
    t->store_.setBeforeWrite([memo] { memo->flush(); });
    if (!exclusive) t->store_.setAfterSharedRead([memo] { memo->dropReadAhead(); });
  }

  t->blank_.assign(rl, ' ');
  const bool vfp = t->header_.version == 0x30 || t->header_.version == 0x31 || t->header_.version == 0x32;
  for (const auto& f : t->layout().fields())
    if ((f.type == 'M' && f.length == 4) || (vfp && binaryType(f.type)))
      std::memset(t->blank_.data() + f.offset, 0, static_cast<std::size_t>(f.length));
  t->rec_ = t->blank_;
  t->cur_ = t->rec_.data();
  t->store_.lendTo(&t->cur_, t->rec_.data(), t->blank_.data());
  t->orig_ = t->blank_;

  // The structural index opens with the table only when the header says it has one: a
  // .cdx of the same name left beside a table created anew is not its index.
  if (t->links_.indexOpener && (t->header_.flags & kFlagStructuralIndex)) {
    auto bag = t->links_.indexOpener(*t, companionPath(winPath, ".cdx"), false);
    if (bag) t->addIndex(std::move(bag));
  }
  t->goTop();
  return t;
}

void Table::create(const std::string& winPath, const std::vector<FieldDesc>& structure) {
  std::vector<FieldDesc> fields;
  for (const auto& f : structure) {
    FieldDesc c = checkNewField(f, winPath);
    for (const auto& other : fields)
      if (other.name == c.name) {
        RuntimeError e = dbfError(kErrCreate, "DBCREATE", winPath);
        e.args = std::vector<ErrorArg>{{'C', c.name}};
        throw e;
      }
    fields.push_back(std::move(c));
  }
  if (fields.empty()) throwDbf(kErrCreate, "DBCREATE", winPath);
  Layout layout(std::move(fields));
  if (layout.recordLength() > 65535) throwDbf(kErrCreate, "DBCREATE", winPath);
  const std::tm now = localNow();
  std::string h = buildHeader(layout, 0, 0, now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  h.push_back(kEofMarker);
  try {
    win::File f = win::File::open(winPath, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
    f.writeAt(0, h.data(), h.size());
    f.close();
    if (layout.hasMemo()) MemoFile::createFpt(companionPath(winPath, ".fpt"));
  } catch (const RuntimeError& e) {
    if (e.subSystem == "DBFCDX") throw;
    throwDbf(kErrCreate, "DBCREATE", winPath, e.osCode);
  }
}

Table::~Table() {
  try {
    close();
  } catch (...) {
  }
}

void Table::closeFiles() {
  indexes_.clear();
  setAppendsInLine();
  order_ = nullptr;
  if (memo_) {
    try {
      memo_->close();
    } catch (...) {
    }
    memo_.reset();
  }
  locks_.clear();
  fileLocked_ = false;
  file_.close();
}

void Table::close() {
  if (!file_.isOpen()) return;
  std::exception_ptr failure;
  try {
    goCold();
    for (auto& bag : indexes_) bag->flush();
    flushAll();
  } catch (...) {
    failure = std::current_exception();
    // What the buffers of an exclusive open could not write (a full disk) is dropped, and
    // the indexes, which may hold keys of records that never reached the file, are built
    // anew over the records it holds.
    if (exclusive_ && !readOnly_) guarded([&] { rollback(); });
  }
  closeFiles();
  if (failure) std::rethrow_exception(failure);
}

void Table::flushAll() {
  if (memo_) memo_->flush();
  store_.flush();
}

// ---------------------------------------------------------------------------------------
// Structure and fields

const FieldDesc& Table::field(int pos) const {
  if (pos < 1 || pos > fieldCount()) {
    RuntimeError e = dbfError(kErrBound, "FIELDGET", path());
    e.args = std::vector<ErrorArg>{{'N', std::to_string(pos)}};
    throw e;
  }
  return header_.layout.field(pos - 1);
}

void Table::setInLineFields() {
  inLineFields_.clear();
  for (const FieldDesc& f : header_.layout.fields()) {
    char kind = 0;
    switch (f.type) {
      case 'C':
      case 'D':
      case 'L':
      case 'M': kind = f.type; break;
      case 'N':
      case 'F': kind = 'N'; break;
      default: break;
    }
    if (f.length < 0 || f.length > 0xFFFF || f.decimals < 0 || f.decimals > 0xFF) kind = 0;
    inLineFields_.push_back({f.offset, static_cast<std::uint16_t>(f.length), static_cast<std::uint8_t>(f.decimals), kind});
  }
}

std::uint32_t Table::memoBlock(const char* p, int length) {
  if (length == 4) return getLe32(p);
  // A blank field (the memo field of a new record) at once.
  constexpr std::uint64_t kBlanks8 = 0x2020202020202020ull;
  if (length >= 8) {
    std::uint64_t first, last;
    std::memcpy(&first, p, 8);
    std::memcpy(&last, p + length - 8, 8);
    if (first == kBlanks8 && last == kBlanks8) return 0;
  }
  std::uint32_t v = 0;
  for (int i = 0; i < length; ++i) {
    char c = p[i];
    if (c >= '0' && c <= '9') v = v * 10 + static_cast<std::uint32_t>(c - '0');
    else if (c != ' ' && c != '\0') return 0;
  }
  return v;
}

void Table::setMemoBlock(char* p, int length, std::uint32_t block) {
  if (length == 4) {
    putLe32(p, block);
    return;
  }
  blankMemo(p, static_cast<std::size_t>(length));
  // Its last digits that the field holds, two at a time.
  int i = length;
  for (; block >= 10 && i >= 2; i -= 2) {
    const std::uint32_t q = block / 100;
    std::memcpy(p + i - 2, kDigitPairs + 2 * static_cast<std::size_t>(block - q * 100), 2);
    block = q;
  }
  if (block != 0 && i >= 1) p[i - 1] = static_cast<char>('0' + block % 10);
}

std::string Table::memoText(const FieldDesc& f, const char* record) {
  if (!memo_) return {};
  return memo_->read(memoBlock(record + f.offset, f.length));
}

Value Table::get(int pos) {
  const FieldDesc& f = field(pos);
  if (f.type == 'M') return Value(memoText(f, cur_));
  return decodeField(f, cur_);
}

Value Table::get(std::string_view name) {
  int pos = fieldPos(name);
  if (pos == 0) noField(name, "FIELDGET");
  return get(pos);
}

void Table::putValue(const FieldDesc& f, const Value& v) {
  if (f.type == 'M') {
    if (!v.isText() && !v.isNil()) {
      RuntimeError e = dbfError(kErrDataType, "REPLACE", path());
      e.args = std::vector<ErrorArg>{{'C', f.name}};
      throw e;
    }
    const std::string_view text = v.isNil() ? std::string_view() : std::string_view(v.text());
    // An empty text frees nothing and takes no block: the old block is not looked up.
    char* p = cur_ + f.offset;
    const std::uint32_t block = memo_->write(text.empty() ? 0 : memoBlock(p, f.length), text);
    setMemoBlock(p, f.length, block);
    return;
  }
  encodeField(f, cur_, v);
}

bool Table::putMemoInLine(const InLineField& f, std::string_view text) {
  if (!memo_) return false;
  char* p = cur_ + f.offset;
  setMemoBlock(p, f.length, memo_->write(memoBlock(p, f.length), text));
  return true;
}

void Table::putAny(int pos, const Value& v) {
  const auto& fields = header_.layout.fields();
  const FieldDesc& f = pos >= 1 && std::size_t(pos - 1) < fields.size() ? fields[std::size_t(pos - 1)] : field(pos);
  if (readOnly_ || !exclusive_) requireChangeable("REPLACE");
  if (eof_) return;  // the end-of-file position takes no values
  makeHot();
  if (f.type != 'M') {
    encodeField(f, cur_, v);
  } else if (v.isNil() || (v.isText() && v.text().empty())) {
    blankMemo(cur_ + f.offset, static_cast<std::size_t>(f.length));
  } else {
    putValue(f, v);
  }
}

void Table::put(std::string_view name, const Value& v) {
  int pos = fieldPos(name);
  if (pos == 0) noField(name, "REPLACE");
  put(pos, v);
}

// ---------------------------------------------------------------------------------------
// The record buffer

void Table::readOnlyError(const char* operation) { throwDbf(kErrReadOnly, operation, path()); }

void Table::requireChangeable(const char* operation) {
  requireWritable(operation);
  if (!eof_ && !isLocked(recno_)) throwDbf(kErrUnlocked, operation, path());
}

void Table::touchDate() {
  touched_ = true;
  const std::tm now = localNow();
  store_.setDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

void Table::heat() {
  orig_ = rec_;
  hot_ = true;
  inLineCount_ = exclusive_ ? fieldCount_ : 0;
  touch();
}

void Table::goCold() {
  if (!hot_) return;
  hot_ = false;
  inLineCount_ = 0;
  const bool appended = appended_;
  appended_ = false;
  if (cur_ != rec_.data()) {
    // An appended record changed in the window (the table has no index to tell).
    store_.giveBack();
    return;
  }
  store_.write(recno_, rec_.data());
  // A record appended while the indexes wait is told of when they catch up.
  if (deferredFrom_ != 0 && recno_ >= deferredFrom_) return;
  const RecordImage after{recno_, rec_.data()};
  for (auto& bag : indexes_) {
    if (appended) bag->recordAppended(after);
    else bag->recordChanged(RecordImage{recno_, orig_.data()}, after);
  }
  if (!indexes_.empty()) indexesAhead_ = true;
}

void Table::loadRecord(std::uint32_t recno) {
  store_.read(recno, rec_.data());
  recno_ = recno;
  eof_ = false;
}

void Table::loadPhantom() {
  std::memcpy(rec_.data(), blank_.data(), blank_.size());
  recno_ = store_.count() + 1;
  eof_ = true;
}

bool Table::visible() {
  if (settings().deletedHidden && cur_[0] == '*') return false;
  if (filter_ && !filter_()) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Navigation

std::uint32_t Table::nextOf(std::uint32_t recno) {
  if (order_) return order_->next(recno);
  if (recno < store_.count()) return recno + 1;
  if (!exclusive_ && recno < store_.refreshCount()) return recno + 1;
  return 0;
}

std::uint32_t Table::prevOf(std::uint32_t recno) {
  if (order_) return order_->prev(recno);
  return recno > 1 ? recno - 1 : 0;
}

std::uint32_t Table::firstOf() {
  if (order_) return order_->first();
  return lastRec() >= 1 ? 1 : 0;
}

std::uint32_t Table::lastOf() {
  if (order_) return order_->last();
  return lastRec();
}

std::uint32_t Table::settle(std::uint32_t recno, bool forward) {
  while (recno != 0) {
    loadRecord(recno);
    if (visible()) return recno;
    recno = forward ? nextOf(recno) : prevOf(recno);
  }
  return 0;
}

std::uint32_t Table::lastRec() {
  if (!exclusive_ && !hot_) store_.refreshCount();
  return store_.count();
}

void Table::goEnd(bool top) {
  goCold();
  found_ = false;
  bof_ = false;
  if (settle(top ? firstOf() : lastOf(), top) == 0) {
    loadPhantom();
    bof_ = true;
  }
  moved();
}

void Table::goTop() { goEnd(true); }

void Table::goBottom() { goEnd(false); }

void Table::goTo(std::uint32_t recno) {
  workTick();
  goCold();
  found_ = false;
  bof_ = false;
  if (recno >= 1 && recno <= lastRec()) loadRecord(recno);
  else loadPhantom();
  moved();
}

void Table::skip(long n) {
  workTick();
  goCold();
  found_ = false;
  if (n == 0) {
    if (!eof_) loadRecord(recno_);
    moved();
    return;
  }
  bof_ = false;
  if (n > 0) {
    for (; n > 0 && !eof_; --n) {
      if (settle(nextOf(recno_), true) == 0) loadPhantom();
    }
  } else {
    for (; n < 0; ++n) {
      std::uint32_t r = eof_ ? settle(lastOf(), false) : settle(prevOf(recno_), false);
      if (r == 0) {
        // Before the first record: stand on the first one with the beginning flag.
        bof_ = true;
        if (settle(firstOf(), true) == 0) loadPhantom();
        break;
      }
    }
  }
  moved();
}

// ---------------------------------------------------------------------------------------
// Records

bool Table::appendBlankAny() {
  netErr_ = false;
  requireWritable("APPEND");
  goCold();
  std::uint32_t r;
  if (exclusive_) {
    // The record reaches the window when it goes cold (blank until then for any reader).
    r = store_.append(blank_.data(), true);
  } else if (fileLocked_) {
    r = store_.appendShared(blank_.data());
  } else {
    if (!file_.tryLock(kLockBase, 1, true)) {
      netErr_ = true;
      return false;
    }
    try {
      r = store_.appendShared(blank_.data());
    } catch (...) {
      file_.unlock(kLockBase, 1);
      throw;
    }
    file_.unlock(kLockBase, 1);
    // The new record is locked for its writer; the other record locks are released.
    for (std::uint32_t held : locks_) file_.unlock(kLockBase + held, 1);
    locks_.clear();
    if (file_.tryLock(kLockBase + r, 1, true)) locks_.insert(r);
  }
  copyBytes(rec_.data(), blank_.data(), blank_.size());
  becomeAppended(r);
  return true;
}

void Table::markDeleted(bool deleted) {
  requireChangeable(deleted ? "DELETE" : "RECALL");
  if (eof_) return;
  makeHot();
  cur_[0] = deleted ? '*' : ' ';
}

// ---------------------------------------------------------------------------------------
// Locks

bool Table::isLocked(std::uint32_t recno) const {
  return exclusive_ || fileLocked_ || locks_.count(recno) != 0;
}

bool Table::lockRecord(std::uint32_t recno) {
  if (isLocked(recno)) return true;
  if (!file_.tryLock(kLockBase + recno, 1, true)) return false;
  locks_.insert(recno);
  return true;
}

bool Table::rlock() {
  if (exclusive_ || fileLocked_) return true;
  goCold();
  for (auto it = locks_.begin(); it != locks_.end();) {
    if (*it != recno_) {
      file_.unlock(kLockBase + *it, 1);
      it = locks_.erase(it);
    } else {
      ++it;
    }
  }
  return lockRecord(recno_);
}

bool Table::lockFile() {
  if (exclusive_ || fileLocked_) return true;
  goCold();
  if (!file_.tryLock(kLockBase, kLockRange, true)) return false;
  // The file lock covers the record locks, which it replaces.
  locks_.clear();
  fileLocked_ = true;
  return true;
}

void Table::unlockRecord(std::uint32_t recno) {
  if (exclusive_ || fileLocked_ || locks_.count(recno) == 0) return;
  if (recno == recno_) goCold();
  file_.unlock(kLockBase + recno, 1);
  locks_.erase(recno);
}

void Table::unlock() {
  if (exclusive_) return;
  goCold();
  if (memo_) memo_->flush();
  if (fileLocked_) {
    file_.unlock(kLockBase, kLockRange);
    fileLocked_ = false;
  }
  for (std::uint32_t r : locks_) file_.unlock(kLockBase + r, 1);
  locks_.clear();
}

// ---------------------------------------------------------------------------------------
// Commit, rollback, pack, zap

void Table::commit() {
  goCold();
  for (auto& bag : indexes_) bag->flush();
  flushAll();
  indexesAhead_ = deferredFrom_ != 0;
  if (!readOnly_) {
    // The memo file first: a committed record must not point at memo blocks that are not
    // on the disk yet.
    if (memo_) memo_->sync();
    file_.flush();
  }
}

void Table::rollback() {
  if (hot_) {
    std::memcpy(rec_.data(), appended_ ? blank_.data() : orig_.data(), rec_.size());
    hot_ = appended_ = false;
    inLineCount_ = 0;
  }
  store_.discard();
  if (memo_) memo_->discard();
  // Indexes were told of changes that are now gone.
  if (indexesAhead_)
    for (auto& bag : indexes_) bag->rebuild();
  indexesAhead_ = false;
  deferredFrom_ = 0;
  if (!eof_ && recno_ <= store_.count()) loadRecord(recno_);
  else loadPhantom();
}

void Table::pack() {
  requireWritable("PACK");
  if (!exclusive_) throwDbf(kErrShared, "PACK", path());
  goCold();
  flushAll();
  store_.pack();
  touch();
  store_.flush();
  // The buffer held a record of the old numbering: the indexes read the packed file.
  loadPhantom();
  deferredFrom_ = 0;
  for (auto& bag : indexes_) bag->rebuild();
  goTop();
}

void Table::zap() {
  requireWritable("ZAP");
  if (!exclusive_) throwDbf(kErrShared, "ZAP", path());
  // The records go before the memos, and the current record's changes once the records
  // are gone: a zap that fails on the way (buffered records that cannot be written) leaves
  // the table as it was, and one that stops half way no record pointing into an emptied
  // memo file.
  store_.truncate(0);
  hot_ = appended_ = false;
  inLineCount_ = 0;
  if (memo_) memo_->zap();
  touch();
  store_.flush();
  deferredFrom_ = 0;
  for (auto& bag : indexes_) bag->rebuild();
  goTop();
}

// ---------------------------------------------------------------------------------------
// Locate, orders, seek

bool Table::locate(std::function<bool()> condition) {
  locateCondition_ = std::move(condition);
  goTop();
  while (!eof_ && !locateCondition_()) skip(1);
  found_ = !eof_;
  return found_;
}

bool Table::continueLocate() {
  if (!locateCondition_ || eof_) {
    found_ = false;
    return false;
  }
  skip(1);
  while (!eof_ && !locateCondition_()) skip(1);
  found_ = !eof_;
  return found_;
}

void Table::addIndex(std::unique_ptr<IndexBag> bag) {
  goCold();
  indexes_.push_back(std::move(bag));
  setAppendsInLine();
}

void Table::openIndex(const std::string& winPath) {
  for (const auto& bag : indexes_)
    if (equalsIgnoreCase(bag->path(), winPath)) return;
  if (!links_.indexOpener) throwDbf(kErrUnsupported, "ORDLISTADD", winPath);
  auto bag = links_.indexOpener(*this, winPath, true);
  if (!bag) throwDbf(kErrOpen, "ORDLISTADD", winPath, win::kErrFileNotFound);
  addIndex(std::move(bag));
}

void Table::clearIndexes() {
  goCold();
  for (auto& bag : indexes_) bag->flush();
  order_ = nullptr;
  indexes_.clear();
  setAppendsInLine();
  indexesAhead_ = false;
}

std::string Table::setOrder(std::string_view tagName) {
  goCold();
  std::string previous = order_ ? order_->tagName() : std::string();
  if (tagName.empty()) {
    order_ = nullptr;
    return previous;
  }
  for (auto& bag : indexes_) {
    if (Order* o = bag->order(std::string(tagName))) {
      order_ = o;
      return previous;
    }
  }
  RuntimeError e = dbfError(kErrNoOrder, "ORDSETFOCUS", path());
  e.args = std::vector<ErrorArg>{{'C', std::string(tagName)}};
  throw e;
}

bool Table::seek(const Value& key, std::optional<bool> soft, bool last) {
  if (!order_) throwDbf(kErrNoOrder, "DBSEEK", path());
  goCold();
  const bool isSoft = soft.value_or(settings().softSeek);
  found_ = false;
  bof_ = false;
  const Order::SeekResult res = order_->seek(key, isSoft, last);
  if (res.found && res.recno != 0) {
    std::uint32_t r = res.recno;
    loadRecord(r);
    bool inMatches = true;
    std::uint32_t boundary = 0;  // the other end of the run of equal keys
    while (!visible()) {
      if (boundary == 0) boundary = order_->seek(key, false, !last).recno;
      if (r == boundary) {
        inMatches = false;
        if (last) break;
      }
      r = last ? prevOf(r) : nextOf(r);
      if (r == 0) {
        inMatches = false;
        break;
      }
      loadRecord(r);
    }
    if (inMatches) {
      found_ = true;
    } else if (last) {
      // No visible record holds the key: the soft position follows the equal keys.
      std::uint32_t after = isSoft ? settle(nextOf(res.recno), true) : 0;
      if (after == 0) loadPhantom();
    } else if (r == 0 || !isSoft) {
      loadPhantom();
    }
  } else if (isSoft && res.recno != 0) {
    if (settle(res.recno, true) == 0) loadPhantom();
  } else {
    loadPhantom();
  }
  moved();
  return found_;
}

// ---------------------------------------------------------------------------------------
// Record images for the index layer

RecordImage Table::readRecord(std::uint32_t recno) {
  if (recno == recno_ && !eof_) return image();
  scratch_.resize(blank_.size());
  if (recno >= 1 && recno <= store_.count()) store_.read(recno, scratch_.data());
  else std::memcpy(scratch_.data(), blank_.data(), blank_.size());
  return RecordImage{recno, scratch_.data()};
}

void Table::scan(const std::function<void(const RecordImage&)>& fn) {
  goCold();
  // A shared open reads the records in windows, as a bulk copy reads its source.
  struct Bulk {
    Table* table;
    ~Bulk() {
      if (table) table->setBulkRead(false);
    }
  } bulk{!exclusive_ && !store_.bulkRead() ? this : nullptr};
  if (bulk.table) setBulkRead(true);
  const std::uint32_t n = lastRec();
  for (std::uint32_t r = 1; r <= n; ++r) {
    workTick();
    if (r == recno_ && !eof_) fn(image());
    else fn(RecordImage{r, store_.peek(r)});
  }
}

void Table::setStructuralIndex(bool has) {
  requireWritable("ORDCREATE");
  unsigned char flags = has ? (header_.flags | kFlagStructuralIndex) : (header_.flags & ~kFlagStructuralIndex);
  if (flags == header_.flags) return;
  header_.flags = flags;
  const char b = static_cast<char>(flags);
  file_.writeAt(28, &b, 1);
}

// ---------------------------------------------------------------------------------------
// Copying records between tables

namespace {

// How a field of a copy is filled: its bytes moved as they stand (same type and width),
// a text cut or padded with blanks, or through its value (memos, conversions).
enum class FieldMove { Bytes, Text, Value };

// The type of the values a field gives and takes: texts (C, M and the others), numbers (N,
// F), dates, logicals.
char valueKind(char fieldType) {
  switch (fieldType) {
    case 'N':
    case 'F': return 'N';
    case 'D': return 'D';
    case 'L': return 'L';
    default: return 'C';
  }
}

struct FieldPlan {
  int source = 0, target = 0;  // positions
  const FieldDesc* from = nullptr;
  const FieldDesc* to = nullptr;
  FieldMove move = FieldMove::Value;
  // Bytes: the bytes moved, which may span several fields lying side by side in both tables.
  std::size_t fromOffset = 0, toOffset = 0, length = 0;
};

}  // namespace

void Table::setBulkRead(bool on) {
  store_.setBulkRead(on);
  if (memo_) memo_->setBulkRead(on);
}

void Table::deferIndexes() {
  if (!exclusive_ || indexes_.empty() || deferredFrom_ != 0) return;
  goCold();
  deferredFrom_ = store_.count() + 1;
  // A rollback meanwhile would leave the indexes without records the file keeps.
  indexesAhead_ = true;
}

void Table::catchUpIndexes() {
  const std::uint32_t from = deferredFrom_;
  if (from == 0) return;
  deferredFrom_ = 0;
  // The record still in the buffer reaches the indexes when it is written.
  const std::uint32_t last = store_.count() - (hot_ && appended_ ? 1 : 0);
  if (last < from) return;
  const std::uint32_t added = last - from + 1;
  // Inserting a key costs several times what sorting it into a new tag does.
  if (std::uint64_t(added) * kInsertToBuildCost >= last) {
    for (auto& bag : indexes_) bag->rebuild();
    return;
  }
  std::string record;
  for (std::uint32_t r = from; r <= last; ++r) {
    record.assign(store_.peek(r), blank_.size());
    for (auto& bag : indexes_) bag->recordAppended(RecordImage{r, record.data()});
  }
}

void Table::transfer(Table& source, Table& target, const CopyScope& scope,
                     const std::vector<std::pair<int, int>>& pairs) {
  std::vector<FieldPlan> plan;
  for (const auto& [s, t] : pairs) {
    FieldPlan p{s, t, &source.field(s), &target.field(t)};
    if (p.from->type == p.to->type && p.from->type != 'M') {
      if (p.from->length == p.to->length && p.from->decimals == p.to->decimals) p.move = FieldMove::Bytes;
      else if (p.from->type == 'C') p.move = FieldMove::Text;
    }
    if (p.move == FieldMove::Bytes) {
      p.fromOffset = static_cast<std::size_t>(p.from->offset);
      p.toOffset = static_cast<std::size_t>(p.to->offset);
      p.length = static_cast<std::size_t>(p.to->length);
      // A field that follows the previous one in both tables joins its move.
      if (!plan.empty()) {
        FieldPlan& last = plan.back();
        if (last.move == FieldMove::Bytes && last.fromOffset + last.length == p.fromOffset &&
            last.toOffset + last.length == p.toOffset) {
          last.length += p.length;
          continue;
        }
      }
    }
    plan.push_back(p);
  }
  // A field whose values the target's field of that name cannot take stops the copy before
  // the first record is appended.
  for (const FieldPlan& p : plan) {
    if (p.move == FieldMove::Value && valueKind(p.from->type) != valueKind(p.to->type)) {
      RuntimeError e = dbfError(kErrDataType, "APPEND", target.path());
      e.args = std::vector<ErrorArg>{{'C', p.to->name}};
      throw e;
    }
  }
  // A shared source read in natural order is read in windows (a snapshot of each window).
  // The appended records reach the target's indexes at the end, in one go, unless a
  // condition runs meanwhile (it might seek in the target).
  struct Bulk {
    Table& source;
    Bulk(Table& s, Table& target, bool defer) : source(s) {
      if (!source.order_) source.setBulkRead(true);
      if (defer) target.deferIndexes();
    }
    ~Bulk() { source.setBulkRead(false); }
  } bulk(source, target, !scope.forCondition && !scope.whileCondition);
  try {
    if (scope.record) source.goTo(*scope.record);
    else if (!(scope.whileCondition || scope.next || scope.rest)) source.goTop();
    std::uint32_t done = 0;
    while (!source.eof()) {
      if (scope.next && done >= *scope.next) break;
      if (scope.whileCondition && !scope.whileCondition(source)) break;
      if (!scope.forCondition || scope.forCondition(source)) {
        if (!target.appendBlank()) throwDbf(kErrAppendLock, "APPEND", target.path());
        const char* from = source.cur_;
        char* to = target.cur_;
        for (const FieldPlan& p : plan) {
          switch (p.move) {
            case FieldMove::Bytes: std::memcpy(to + p.toOffset, from + p.fromOffset, p.length); break;
            case FieldMove::Text: {
              const std::size_t n = static_cast<std::size_t>(std::min(p.from->length, p.to->length));
              std::memcpy(to + p.to->offset, from + p.from->offset, n);
              std::memset(to + p.to->offset + n, ' ', static_cast<std::size_t>(p.to->length) - n);
              break;
            }
            case FieldMove::Value: target.putValue(*p.to, source.get(p.source)); break;
          }
        }
        // While deleted records are hidden only a record the scope names itself (RECORD n, or
        // the current one where the scope starts) can be deleted: it keeps its mark too.
        if (source.deleted()) to[0] = '*';
      }
      ++done;
      if (scope.record) break;
      source.skip(1);
    }
    target.goCold();
  } catch (...) {
    guarded([&] { target.catchUpIndexes(); });
    throw;
  }
  target.catchUpIndexes();
}

void Table::copyTo(const std::string& winPath, const CopyScope& scope) {
  goCold();
  std::vector<int> chosen;
  if (scope.fields.empty()) {
    for (int i = 1; i <= fieldCount(); ++i) chosen.push_back(i);
  } else {
    for (const auto& name : scope.fields) {
      int pos = fieldPos(name);
      bool dup = false;
      for (int c : chosen) dup = dup || c == pos;
      if (pos > 0 && !dup) chosen.push_back(pos);
    }
  }
  std::vector<FieldDesc> structure;
  std::vector<std::pair<int, int>> pairs;
  for (int pos : chosen) {
    FieldDesc f = field(pos);
    if (f.type == 'M') f.length = 10;
    structure.push_back(f);
    pairs.emplace_back(pos, static_cast<int>(structure.size()));
  }
  create(winPath, structure);
  auto target = open(winPath, true, false, links_);
  transfer(*this, *target, scope, pairs);
  target->close();
}

void Table::appendFrom(const std::string& winPath, const CopyScope& scope) {
  requireWritable("APPEND");
  goCold();
  auto source = open(winPath, false, true, links_);
  std::vector<std::pair<int, int>> pairs;
  auto pairField = [&](int t) {
    int s = source->fieldPos(field(t).name);
    if (s > 0) pairs.emplace_back(s, t);
  };
  if (scope.fields.empty()) {
    for (int t = 1; t <= fieldCount(); ++t) pairField(t);
  } else {
    for (const auto& name : scope.fields)
      if (int t = fieldPos(name); t > 0) pairField(t);
  }
  transfer(*source, *this, scope, pairs);
  source->close();
}

}  // namespace tav::dbf

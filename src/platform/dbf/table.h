#pragma once
// One open DBF table: its file, memo file and index files, the current record and the
// movements through the records in natural order or in a controlling order.
//
// The current record is held in a record buffer. Changes (field writes, delete, recall, a
// new record) stay in the buffer until the table leaves the record (any movement, seek,
// commit, close); then the record is written and the open indexes are told
// (IndexBag::recordAppended / recordChanged). Records hidden by the run's settings (deleted
// records while they are hidden) and by a filter are passed over by every movement except
// goTo.
//
// Exclusive opens write through buffers (see RecordStore, MemoFile); shared opens read every
// record afresh and write at once, and need a record or file lock before a change. Failures
// raise RuntimeError (subsystem "DBFCDX") with the generic xBase codes of dbf_error.h.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dbf/dbf_header.h"
#include "platform/dbf/field.h"
#include "platform/dbf/index_bag.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/record_store.h"
#include "platform/dbf/value.h"
#include "platform/win/file.h"

namespace tav::dbf {

class Table;

// Opens an index file for a table (the index layer's CDX and NTX files). With `mustExist`
// false a missing file yields nullptr (the structural index looked for at open); otherwise
// it throws.
using IndexFileOpener =
    std::function<std::unique_ptr<IndexBag>(Table& table, const std::string& winPath, bool mustExist)>;

// What the layer that opens a table lends it (the work areas do, see workarea/workspace.h; a
// bare open lends nothing): the opener of its index files (none: the table opens no index
// file), and the tables of the work areas by alias, which alias->field in the keys of its
// indexes reads (none: a key reads only the table's own fields). A table opened from
// another one (copyTo, appendFrom) gets the same.
struct TableLinks {
  IndexFileOpener indexOpener{};
  std::function<Table*(std::string_view alias)> areaTable{};
};

// Which records a copy or an import takes from its source, as xBase's scope clauses:
// FOR and WHILE conditions on the source's current record, NEXT n records or the one RECORD
// n, or the REST from the current record. With neither WHILE, NEXT, RECORD nor REST the
// source is read from its top.
struct CopyScope {
  std::vector<std::string> fields{};  // field names; empty: all fields
  std::function<bool(Table& source)> forCondition{};
  std::function<bool(Table& source)> whileCondition{};
  std::optional<std::uint32_t> next{};
  std::optional<std::uint32_t> record{};
  bool rest = false;
};

class Table {
 public:
  // Opens the table file `winPath` (with its extension), with its memo file and, when
  // `links` has an index opener, its structural index (the .cdx of the same name). The
  // system opens its tables through the work areas (Workspace::use, openTable).
  static std::unique_ptr<Table> open(const std::string& winPath, bool exclusive, bool readOnly,
                                     TableLinks links);
  // Creates an empty FoxPro table (and its .fpt when a field is a memo), replacing files that
  // exist. Field descriptions are checked (names up to 10 characters, types C N F D L M).
  static void create(const std::string& winPath, const std::vector<FieldDesc>& structure);

  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Writes what is pending and closes the files (throws when a write fails; the table is
  // closed all the same, in an exclusive open without what it could not write and with its
  // indexes rebuilt over the records the file holds).
  void close();
  bool isOpen() const { return file_.isOpen(); }

  const std::string& path() const { return file_.windowsPath(); }
  bool exclusive() const { return exclusive_; }
  bool readOnly() const { return readOnly_; }
  const TableHeader& header() const { return header_; }
  const TableLinks& links() const { return links_; }

  // Structure. Positions count from 1.
  const Layout& layout() const { return header_.layout; }
  int fieldCount() const { return header_.layout.fieldCount(); }
  int fieldPos(std::string_view name) const { return header_.layout.find(name) + 1; }
  const FieldDesc& field(int pos) const;

  // Navigation.
  void goTop();
  void goBottom();
  void goTo(std::uint32_t recno);
  void skip(long n = 1);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  bool found() const { return found_; }
  std::uint32_t recNo() const { return recno_; }
  // The number of records, deleted ones included.
  std::uint32_t lastRec();

  // Fields of the current record; at the end-of-file position every field shows its empty
  // value. Memo fields read and take texts.
  Value get(int pos);
  Value get(std::string_view name);
  [[gnu::always_inline]] void put(int pos, const Value& v) {
    // A field of the record that an exclusive open is changing already (an appended one,
    // mostly) takes a value of its own type in line.
    const unsigned i = static_cast<unsigned>(pos) - 1u;
    if (i < inLineCount_ && putInLine(inLineFields_[i], v)) return;
    putAny(pos, v);
  }
  void put(std::string_view name, const Value& v);

  // Appends a blank record and makes it current. In a shared open it takes the append lock
  // and then locks the new record; when another process holds the lock the result is false,
  // nothing is appended and netErr() is set.
  [[gnu::always_inline]] bool appendBlank() {
    // An exclusive open without indexes (no index is told of the record) in line: the new
    // record is changed where the store's window keeps it, and the one appended before
    // stays there as it stands.
    if (!appendsInLine_) return appendBlankAny();
    netErr_ = false;
    if (cur_ == rec_.data()) goCold();
    if (!store_.lendBlank()) {
      hot_ = false;
      inLineCount_ = 0;
      store_.appendLentAny();
    }
    becomeAppended(store_.count());
    return true;
  }
  bool netErr() const { return netErr_; }
  void deleteRecord() { markDeleted(true); }
  void recall() { markDeleted(false); }
  bool deleted() const { return cur_[0] == '*'; }

  // Locks (always granted in an exclusive open). rlock releases the other record locks and
  // locks the current record; lockRecord adds one record to the held locks.
  bool rlock();
  bool lockRecord(std::uint32_t recno);
  bool lockFile();
  void unlockRecord(std::uint32_t recno);
  void unlock();
  bool isLocked(std::uint32_t recno) const;
  bool fileLocked() const { return fileLocked_; }

  // Writes the pending changes and flushes the files to the host's storage.
  void commit();
  // Drops the changes not written yet: the current record's and the buffered ones.
  void rollback();
  // Removes the deleted records / all records (exclusive opens only); indexes are rebuilt.
  void pack();
  void zap();

  // Finds the first visible record, from the top, that meets `condition` in the controlling
  // order; found() tells the outcome, eof() is true when none did.
  bool locate(std::function<bool()> condition);
  bool continueLocate();

  // Filter: a condition on the current record that movements honour.
  void setFilter(std::function<bool()> filter) { filter_ = std::move(filter); }
  void clearFilter() { filter_ = nullptr; }
  bool hasFilter() const { return static_cast<bool>(filter_); }

  // Index files and the controlling order.
  void addIndex(std::unique_ptr<IndexBag> bag);
  // Opens an index file through the table's index opener (already open: nothing happens).
  void openIndex(const std::string& winPath);
  // Closes every index file; the table is in natural order.
  void clearIndexes();
  const std::vector<std::unique_ptr<IndexBag>>& indexes() const { return indexes_; }
  Order* order() const { return order_; }
  void setOrder(Order* order) { goCold(); order_ = order; }
  // Makes the tag `tagName` of an open index file the controlling order ("" for the natural
  // order) and returns the previous tag's name ("" when there was none).
  std::string setOrder(std::string_view tagName);
  // Seeks `key` in the controlling order; soft defaults to the run's soft-seek setting;
  // `last` finds the last of equal keys. A text key shorter than the tag's keys finds the
  // first key that begins with it.
  bool seek(const Value& key, std::optional<bool> soft = {}, bool last = false);
  // Called after every movement (the work area follows its relations).
  void setMovedHook(std::function<void()> hook) { movedHook_ = std::move(hook); }

  // Record images for key evaluation. image() is the current record's bytes (blank at the
  // end-of-file position). readRecord() reads any record as stored (the current one with
  // its pending changes). The bytes of both stay valid until the next call on the table.
  RecordImage image() const { return RecordImage{recno_, cur_}; }
  RecordImage readRecord(std::uint32_t recno);
  // Calls `fn` for every record in natural order, deleted ones included (index builds); a
  // shared open reads them in windows, each record as the file held it at its window's read.
  void scan(const std::function<void(const RecordImage&)>& fn);
  // The memo text of a memo field in a record image.
  std::string memoText(const FieldDesc& f, const char* record);
  // Sets or clears the header's "has structural index" flag.
  void setStructuralIndex(bool has);

  // COPY TO: creates the table `winPath` with the chosen fields and copies the scope's
  // records into it; deletion marks and memo texts are carried (deleted records are passed
  // over while they are hidden, except one the scope starts on or names). The source ends
  // where the scope left it.
  void copyTo(const std::string& winPath, const CopyScope& scope = {});
  // APPEND FROM: appends the scope's records of the table file `winPath` (opened shared,
  // read-only), filling the fields of the same name.
  void appendFrom(const std::string& winPath, const CopyScope& scope = {});

 private:
  Table() = default;
  void requireWritable(const char* operation) {
    if (readOnly_) [[unlikely]] readOnlyError(operation);
  }
  [[noreturn]] void readOnlyError(const char* operation);
  void requireChangeable(const char* operation);
  void touch() {
    if (!touched_) touchDate();
  }
  [[gnu::noinline]] void touchDate();
  // The current record takes changes (its stored bytes kept in orig_).
  void makeHot() {
    if (!hot_) heat();
  }
  [[gnu::noinline]] void heat();
  void goCold();
  void loadRecord(std::uint32_t recno);
  void loadPhantom();
  bool visible();
  std::uint32_t nextOf(std::uint32_t recno);
  std::uint32_t prevOf(std::uint32_t recno);
  std::uint32_t firstOf();
  std::uint32_t lastOf();
  // The first visible record from `recno` on, moving forward (or backward); 0 when none.
  std::uint32_t settle(std::uint32_t recno, bool forward);
  void moved() {
    if (movedHook_) movedHook_();
  }
  void goEnd(bool top);
  void markDeleted(bool deleted);
  bool appendBlankAny();
  // The appended record `r` is the current one, taking changes.
  void becomeAppended(std::uint32_t r) {
    recno_ = r;
    eof_ = bof_ = found_ = false;
    hot_ = appended_ = true;
    inLineCount_ = exclusive_ ? fieldCount_ : 0;
    touch();
    moved();
  }
  // The block number in the memo field of `length` bytes at `p` (0: none), and its writing.
  static std::uint32_t memoBlock(const char* p, int length);
  static void setMemoBlock(char* p, int length, std::uint32_t block);
  void putValue(const FieldDesc& f, const Value& v);
  void putAny(int pos, const Value& v);
  // A field as the in-line writes read it: its place and size, and its kind: 'C' text,
  // 'N' number (N and F), 'D' date, 'L' logical, 'M' memo, 0 anything else (putAny).
  struct InLineField {
    std::uint32_t offset;
    std::uint16_t length;
    std::uint8_t decimals;
    char kind;
  };
  void setInLineFields();
  // Writes a value of the field's own type into the record buffer (a text into a memo
  // field); false, writing nothing, for anything else.
  [[gnu::always_inline]] bool putInLine(const InLineField& f, const Value& v) {
    char* p = cur_ + f.offset;
    switch (v.type()) {
      case Value::Type::Character:
        if (f.kind == 'C') {
          putText(p, f.length, v.text());
          return true;
        }
        if (f.kind != 'M') return false;
        if (!v.text().empty()) return putMemoInLine(f, v.text());
        blankMemo(p, f.length);
        return true;
      case Value::Type::Numeric:
        if (f.kind != 'N') return false;
        putNumber(p, v.number(), f.length, f.decimals);
        return true;
      case Value::Type::Date:
        if (f.kind != 'D') return false;
        putDate(p, f.length, v.date());
        return true;
      case Value::Type::Logical:
        if (f.kind != 'L') return false;
        *p = v.logicalValue() ? 'T' : 'F';
        return true;
      default: return false;
    }
  }
  // A text into a memo field (putValue); false, writing nothing, when the table has no memo file.
  [[gnu::noinline]] bool putMemoInLine(const InLineField& f, std::string_view text);
  // The empty memo takes no block and frees none: the field is blank (binary: zero).
  [[gnu::always_inline]] static void blankMemo(char* p, std::size_t length) {
    if (length == 10) {
      // The common width, in two stores.
      std::memcpy(p, "        ", 8);
      std::memcpy(p + 2, "        ", 8);
    } else if (length == 4) {
      std::memset(p, 0, 4);
    } else {
      fillBlanks(p, length);
    }
  }
  void flushAll();
  void closeFiles();
  // Shared opens: reads of records and memos through windows (RecordStore::setBulkRead).
  void setBulkRead(bool on);
  // Records appended from now on reach the indexes only at catchUpIndexes (exclusive opens
  // with indexes; a bulk copy): then the indexes are rebuilt, or told of each record when
  // few were added to many.
  void deferIndexes();
  void catchUpIndexes();
  // Copies the records in `scope` of `source` into `target`, fields paired in `pairs`.
  static void transfer(Table& source, Table& target, const CopyScope& scope,
                       const std::vector<std::pair<int, int>>& pairs);

  TableLinks links_;
  win::File file_;
  std::unique_ptr<MemoFile> memo_;
  TableHeader header_;
  RecordStore store_;
  bool exclusive_ = true;
  bool readOnly_ = false;
  bool touched_ = false;
  bool appendsInLine_ = false;  // exclusive_ && !readOnly_ && no index (appendBlank)
  void setAppendsInLine() { appendsInLine_ = exclusive_ && !readOnly_ && indexes_.empty(); }

  unsigned fieldCount_ = 0;
  std::string rec_;    // current record buffer
  // The current record's bytes: rec_, or, while a record appended in an exclusive open with
  // no index is hot, its place in the store's window (RecordStore::appendLent).
  char* cur_ = nullptr;
  std::string orig_;   // the record as stored before the pending changes (an appended one: blank_)
  std::string blank_;  // the blank record
  std::string scratch_;
  std::uint32_t recno_ = 1;
  bool eof_ = true, bof_ = true, found_ = false;
  bool hot_ = false, appended_ = false;
  // The fields that put writes in line: all (fieldCount_) while the current record is hot in
  // an exclusive open, else none.
  unsigned inLineCount_ = 0;
  std::vector<InLineField> inLineFields_;
  bool indexesAhead_ = false;  // indexes may not match the records the file keeps
  std::uint32_t deferredFrom_ = 0;  // appended records from this one on wait for the indexes
  bool netErr_ = false;

  bool fileLocked_ = false;
  std::unordered_set<std::uint32_t> locks_;

  std::vector<std::unique_ptr<IndexBag>> indexes_;
  Order* order_ = nullptr;
  std::function<bool()> filter_;
  std::function<bool()> locateCondition_;
  std::function<void()> movedHook_;
};

}  // namespace tav::dbf

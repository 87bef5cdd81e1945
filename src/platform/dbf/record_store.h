#pragma once
// The records of a DBF file between the header and the end-of-file marker, with the record
// count of the header. In an exclusive open the records pass through a window of
// consecutive records in memory: reads fill it in large blocks, changes and appended
// records stay in it until the window moves or is flushed, so that a scan or a bulk append
// makes one system call per window, not per record; a table that is not large is held whole
// once it is read at random (seeks, skips in an index order). In a shared open every read goes to the
// file (other processes change it) and every write goes through at once, except while a
// bulk read is on (see setBulkRead).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/bytes.h"
#include "platform/win/file.h"

namespace tav::dbf {

class RecordStore {
 public:
  RecordStore() = default;
  RecordStore(win::File* file, std::uint32_t headerLength, std::uint32_t recordLength,
              std::uint32_t count, bool shared);

  std::uint32_t count() const { return count_; }
  // Records the file holds with its header as last written by this open.
  std::uint32_t writtenCount() const { return headerCount_; }
  // Reads the count of the header again (shared opens: others append).
  std::uint32_t refreshCount();

  // Copies record `recno` (1..count) into `out`.
  void read(std::uint32_t recno, char* out);
  // A view of record `recno`, valid until the next call on the store.
  const char* peek(std::uint32_t recno);
  void write(std::uint32_t recno, const char* record) {
    // A record of the window of an exclusive open (an appended one, mostly) in line.
    if (!shared_ && !whole_ && inWindow(recno)) {
      const std::int64_t i = recno - first_;
      copyBytes(buf_.data() + std::size_t(i) * recordLength_, record, recordLength_);
      if (i == unwritten_) unwritten_ = -1;
      if (dirtyLo_ < 0 || i < dirtyLo_) dirtyLo_ = i;
      if (i > dirtyHi_) dirtyHi_ = i;
      return;
    }
    writeAny(recno, record);
  }
  // Adds a record after the last one; returns its number. With `later`, the caller writes
  // the record (write) before anything else: until then the window takes `record`'s bytes
  // only when something else reads or moves it (`record` stays valid as long as the store).
  std::uint32_t append(const char* record, bool later = false) {
    // The next record of a window that holds it already, in line.
    const std::uint32_t r = count_ + 1;
    if (unwritten_ < 0 && r == first_ + n_ && n_ < limit() && buf_.size() >= std::size_t(n_ + 1) * recordLength_ + 1) {
      if (!later) return addToWindow(record, r);
      unwritten_ = n_;
      unwrittenBytes_ = record;
      blankTo_ = 0;
      return addToWindow(nullptr, r);
    }
    return appendAny(record);
  }
  // Exclusive opens: records appended to be changed in place (appendLent). `*holder` is
  // where the caller finds the record it changes, `home` its own record buffer and `blank`
  // the bytes of a new record (all valid as long as the store).
  void lendTo(char** holder, char* home, const char* blank) {
    lentHolder_ = holder;
    lentHome_ = home;
    lentBlank_ = blank;
  }
  // Adds a blank record after the last one and points *holder at its bytes in the window,
  // where the caller changes them. The record lent before (if any) is the window's from
  // now on as it stands (written). Anything that reads, writes out or moves the window
  // first takes a lent record away: its bytes go to `home`, *holder points there, and the
  // window's record is blank until the caller writes it (write), as with append(record,
  // later).
  void appendLent() {
    if (!lendBlank()) appendLentAny();
  }
  // appendLent for the next record of a window that holds it blank already, in line; false,
  // doing nothing, otherwise (appendLentAny appends it).
  bool lendBlank() {
    if (n_ < blankTo_) {
      lendNext(count_ + 1);
      return true;
    }
    return false;
  }
  void appendLentAny();
  // The lent record is the window's as it stands (written); *holder points at a copy of it
  // in `home`.
  void giveBack();
  // Shared opens: adds a record after the last one in the file, writing it, the end-of-file
  // marker and the header count at once (the caller holds the append lock).
  std::uint32_t appendShared(const char* record);

  // Writes the changed records, the end-of-file marker and the header count.
  void flush();
  // Forgets changes and appended records that were not written yet.
  void discard();
  // Cuts the file to `count` records (zap), writing marker and count.
  void truncate(std::uint32_t count);
  // Removes the records marked deleted, keeping the order of the others, in large blocks;
  // returns the new count.
  std::uint32_t pack();
  // Called before changed records are written (the memo file writes its texts first, so
  // that no record on disk points to a memo that is not).
  void setBeforeWrite(std::function<void()> f) { beforeWrite_ = std::move(f); }
  // Shared opens: called after every read of records from the file (the memo file drops
  // what it read ahead, which may be older than the records).
  void setAfterSharedRead(std::function<void()> f) { afterSharedRead_ = std::move(f); }
  // The date of the last update, written with the count (year in full).
  void setDate(int year, int month, int day);
  // Shared opens: while on, reads pass through the window as in an exclusive open (a bulk
  // copy reading its source in natural order). The count of the header is read again before
  // every window, and a window never goes past it: records up to that count are whole (an
  // append writes its record before the count). A window is one read starting at a record,
  // so each record is as the file held it at that read. Exclusive opens: no effect.
  void setBulkRead(bool on);
  bool bulkRead() const { return bulkRead_; }

 private:
  std::uint64_t offsetOf(std::uint32_t recno) const {
    return headerLength_ + std::uint64_t(recno - 1) * recordLength_;
  }
  void writeAny(std::uint32_t recno, const char* record);
  std::uint32_t appendAny(const char* record);
  // Makes the window end with the last record, with room for one more.
  void placeForAppend();
  // Puts `record`, the table's record `r`, after the window's last (the buffer has room).
  std::uint32_t addToWindow(const char* record, std::uint32_t r) {
    const std::int64_t i = n_;
    if (record) copyBytes(buf_.data() + std::size_t(i) * recordLength_, record, recordLength_);
    ++n_;
    count_ = r;
    if (dirtyLo_ < 0) dirtyLo_ = i;
    dirtyHi_ = i;
    return r;
  }
  // The appended record not written yet takes its bytes, and a lent record goes to its
  // holder's buffer (before the window is read, written out or moved).
  void settle() {
    if (unwritten_ >= 0 || lent_ >= 0) settleAny();
  }
  // Lends the blank record after the window's last as the table's record `r`.
  void lendNext(std::uint32_t r) {
    lent_ = n_;
    *lentHolder_ = buf_.data() + std::size_t(n_) * recordLength_;
    addToWindow(nullptr, r);
  }
  void settleAny();
  void load(std::uint32_t recno);  // makes the window hold `recno` (<= count + 1)
  // The buffer holds at least `records` records and the byte after them; when it grows, its
  // first `keep` records are kept.
  void reserve(std::uint32_t records, std::uint32_t keep) {
    if (buf_.size() < std::size_t(records) * recordLength_ + 1) growBuffer(records, keep);
  }
  void growBuffer(std::uint32_t records, std::uint32_t keep);
  // Forgets the window (after its changes were written or dropped).
  void resetWindow();
  void readDirect(std::uint32_t recno, char* out);
  bool windowed() const { return !shared_ || bulkRead_; }
  bool inWindow(std::uint32_t recno) const { return recno >= first_ && recno < first_ + n_; }
  // The records the window may hold (the whole table grows by its appends).
  std::uint32_t limit() const { return whole_ ? std::max(cap_, wholeCap_) : cap_; }
  // Writes the window's records `lo` to `hi` (indexes), with the end-of-file marker when the
  // last is the table's last and not yet counted.
  void writeRun(std::int64_t lo, std::int64_t hi);
  // The whole table held: writes the changed blocks of records and the appended records.
  void writeDirtyBlocks();
  void writeHeaderCount(std::uint32_t count);
  void writeEofMarker(std::uint32_t count);

  win::File* file_ = nullptr;
  std::uint32_t headerLength_ = 0;
  std::uint32_t recordLength_ = 1;
  std::uint32_t count_ = 0;        // records as this open sees them
  std::uint32_t headerCount_ = 0;  // count in the header as written or read
  bool shared_ = false;
  bool bulkRead_ = false;  // shared open reading through the window
  std::function<void()> beforeWrite_;
  std::function<void()> afterSharedRead_;
  int year_ = 0, month_ = 0, day_ = 0;
  bool dateDirty_ = false;
  // The window: records first_ .. first_ + n_ - 1, capacity cap_ records; the buffer grows
  // as the window needs it.
  // The window's bytes. Their memory goes back to a spare list of the process when the
  // window grows or the store goes, and new windows take it from there: memory touched
  // for the first time costs more than reading the records into it.
  class Buffer {
   public:
    Buffer() = default;
    Buffer(Buffer&& o) noexcept : bytes_(std::move(o.bytes_)), length_(std::exchange(o.length_, 0)) {}
    Buffer& operator=(Buffer&& o) noexcept;
    ~Buffer() { release(); }
    char* data() const { return bytes_.get(); }
    std::size_t size() const { return length_; }
    // At least `size` bytes, the first `keep` of the old ones kept.
    void grow(std::size_t size, std::size_t keep);
    void release();
    // Whether spare memory of the process would hold `size` bytes.
    static bool spareFor(std::size_t size);

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t length_ = 0;
  };
  Buffer buf_;
  std::string one_;  // a record read outside the window
  std::uint32_t cap_ = 1;
  std::uint32_t smallCap_ = 1;  // window of a random access
  std::uint32_t wholeCap_ = 0;  // records of a table held whole (exclusive opens)
  std::uint32_t jumps_ = 0;     // random accesses so far
  bool whole_ = false;          // the window holds the whole table
  std::uint32_t first_ = 1;
  std::uint32_t n_ = 0;
  std::int64_t dirtyLo_ = -1, dirtyHi_ = -1;  // indexes into the window
  std::int64_t unwritten_ = -1;               // an appended record of the window not written yet
  const char* unwrittenBytes_ = nullptr;      // its bytes until it is
  std::int64_t lent_ = -1;                    // an appended record of the window lent out
  // The buffer's records n_ .. blankTo_ - 1 are blank (appendLent); more than n_ only while
  // the window ends with the last record and holds no unwritten one (0 whenever either ends).
  std::uint32_t blankTo_ = 0;
  char** lentHolder_ = nullptr;
  char* lentHome_ = nullptr;
  const char* lentBlank_ = nullptr;
  std::vector<char> dirtyBlocks_;  // whole table: changed blocks of smallCap_ records
};

}  // namespace tav::dbf

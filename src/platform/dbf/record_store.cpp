#include "platform/dbf/record_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/dbf_header.h"

namespace tav::dbf {

namespace {
constexpr std::uint32_t kWindowBytes = 256u << 10;
constexpr std::uint32_t kSmallWindowBytes = 4u << 10;
// Records appended to be changed in place are made blank this many bytes ahead.
constexpr std::uint32_t kBlankAheadBytes = 8u << 10;
// Exclusive opens: a table up to this size is read whole once its random reads (seeks,
// skips in an index order) are many, so that the later ones are served from memory: when
// spare memory can hold it, once the small windows have read a quarter of the table; else
// (memory touched for the first time costs many small reads) once they have read it four
// times over.
constexpr std::uint32_t kWholeTableBytes = 32u << 20;
constexpr std::uint32_t kJumpsBeforeWhole = 8;
}

namespace {

// Window memory that stores gave back, for the next windows of the process.
struct Spare {
  std::unique_ptr<char[]> bytes;
  std::size_t length;
};
constexpr std::size_t kSpareBytes = 64u << 20;
constexpr std::size_t kSmallSpare = 1u << 20;
std::mutex gSpareMutex;
std::vector<Spare> gSpares;
std::size_t gSpareTotal = 0;

}  // namespace

RecordStore::Buffer& RecordStore::Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    release();
    bytes_ = std::move(o.bytes_);
    length_ = std::exchange(o.length_, 0);
  }
  return *this;
}

namespace {

// The spare that a window of `size` bytes takes: the smallest that is large enough and not
// far larger (a small window leaves the large spares to the tables held whole).
std::vector<Spare>::iterator spareFit(std::size_t size) {
  auto best = gSpares.end();
  for (auto it = gSpares.begin(); it != gSpares.end(); ++it)
    if (it->length >= size && (best == gSpares.end() || it->length < best->length)) best = it;
  if (best != gSpares.end() && best->length > std::max(size * 4, kSmallSpare)) best = gSpares.end();
  return best;
}

}  // namespace

bool RecordStore::Buffer::spareFor(std::size_t size) {
  std::lock_guard<std::mutex> lock(gSpareMutex);
  return spareFit(size) != gSpares.end();
}

void RecordStore::Buffer::grow(std::size_t size, std::size_t keep) {
  std::unique_ptr<char[]> grown;
  std::size_t length = size;
  {
    std::lock_guard<std::mutex> lock(gSpareMutex);
    auto best = spareFit(size);
    if (best != gSpares.end()) {
      grown = std::move(best->bytes);
      length = best->length;
      gSpareTotal -= length;
      gSpares.erase(best);
    }
  }
  // New bytes are not cleared: records fill them before they are read or written.
  if (!grown) grown = std::make_unique_for_overwrite<char[]>(size);
  if (keep > 0) std::memcpy(grown.get(), bytes_.get(), keep);
  release();
  bytes_ = std::move(grown);
  length_ = length;
}

void RecordStore::Buffer::release() {
  if (!bytes_) return;
  std::lock_guard<std::mutex> lock(gSpareMutex);
  // The largest are kept: the smaller spares go first when the list is full.
  std::sort(gSpares.begin(), gSpares.end(), [](const Spare& a, const Spare& b) { return a.length > b.length; });
  while (!gSpares.empty() && gSpareTotal + length_ > kSpareBytes && gSpares.back().length < length_) {
    gSpareTotal -= gSpares.back().length;
    gSpares.pop_back();
  }
  if (gSpareTotal + length_ <= kSpareBytes) {
    gSpareTotal += length_;
    gSpares.push_back({std::move(bytes_), length_});
  }
  bytes_.reset();
  length_ = 0;
}

RecordStore::RecordStore(win::File* file, std::uint32_t headerLength, std::uint32_t recordLength,
                         std::uint32_t count, bool shared)
    : file_(file),
      headerLength_(headerLength),
      recordLength_(recordLength),
      count_(count),
      headerCount_(count),
      shared_(shared) {
  cap_ = shared ? 1 : std::max<std::uint32_t>(1, kWindowBytes / recordLength);
  smallCap_ = std::max<std::uint32_t>(1, kSmallWindowBytes / recordLength);
  wholeCap_ = shared ? 0 : kWholeTableBytes / recordLength;
}

void RecordStore::growBuffer(std::uint32_t records, std::uint32_t keep) {
  blankTo_ = 0;
  const std::size_t need = std::size_t(records) * recordLength_ + 1;
  // Grown in steps while records are appended one by one.
  const std::size_t size = std::max(need, std::min(buf_.size() * 2, std::size_t(limit()) * recordLength_ + 1));
  buf_.grow(size, std::size_t(keep) * recordLength_);
}

void RecordStore::settleAny() {
  if (unwritten_ >= 0) {
    copyBytes(buf_.data() + std::size_t(unwritten_) * recordLength_, unwrittenBytes_, recordLength_);
    unwritten_ = -1;
  }
  if (lent_ >= 0) {
    // Its place is blank until the holder writes it back.
    char* p = buf_.data() + std::size_t(lent_) * recordLength_;
    giveBack();
    copyBytes(p, lentBlank_, recordLength_);
  }
}

void RecordStore::giveBack() {
  if (lent_ < 0) return;
  copyBytes(lentHome_, buf_.data() + std::size_t(lent_) * recordLength_, recordLength_);
  *lentHolder_ = lentHome_;
  lent_ = -1;
}

void RecordStore::appendLentAny() {
  giveBack();
  placeForAppend();
  // Blank records ahead, a few kilobytes at a time: one copy doubled up to the end.
  // (The buffer keeps a byte after its records.)
  const std::size_t room = (buf_.size() - 1) / recordLength_;
  const std::uint32_t to = static_cast<std::uint32_t>(std::min<std::size_t>(
      {room, limit(), std::size_t(n_) + std::max<std::uint32_t>(1, kBlankAheadBytes / recordLength_)}));
  char* p = buf_.data() + std::size_t(n_) * recordLength_;
  const std::size_t bytes = std::size_t(to - n_) * recordLength_;
  std::memcpy(p, lentBlank_, recordLength_);
  for (std::size_t done = recordLength_; done < bytes; done *= 2) std::memcpy(p + done, p, std::min(done, bytes - done));
  blankTo_ = to;
  lendNext(count_ + 1);
}

void RecordStore::resetWindow() {
  unwritten_ = -1;
  blankTo_ = 0;
  if (lent_ >= 0) {
    // A lent record is dropped with the window: its holder has its own buffer again.
    *lentHolder_ = lentHome_;
    lent_ = -1;
  }
  n_ = 0;
  first_ = 1;
  whole_ = false;
  dirtyBlocks_.clear();
}

std::uint32_t RecordStore::refreshCount() {
  if (!shared_) return count_;
  char b[4];
  if (file_->readAt(4, b, 4) == 4) {
    std::uint32_t c = getLe32(b);
    // Never beyond what the file holds.
    std::uint64_t size = file_->size();
    std::uint64_t held = size > headerLength_ ? (size - headerLength_) / recordLength_ : 0;
    count_ = headerCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(c, held));
  }
  return count_;
}

void RecordStore::load(std::uint32_t recno) {
  settle();
  if (inWindow(recno)) return;
  flush();
  // A shared open takes the count first: the records up to it are whole.
  if (shared_) refreshCount();
  // A record right after the window continues a scan: a whole window from it. Any other
  // jump (a seek, a skip in index order) reads a small aligned window.
  const bool scan = n_ == 0 || recno == first_ + n_;
  whole_ = false;
  blankTo_ = 0;
  if (!scan && !shared_ && count_ <= wholeCap_) {
    const std::uint32_t blocks = count_ / smallCap_;
    ++jumps_;
    whole_ = jumps_ >= std::max(kJumpsBeforeWhole, blocks * 4) ||
             (jumps_ >= std::max(kJumpsBeforeWhole, blocks / 4) &&
              Buffer::spareFor(std::size_t(count_) * recordLength_ + 1));
  }
  const std::uint32_t span = whole_ ? count_ : scan ? cap_ : std::min(cap_, smallCap_);
  first_ = whole_ ? 1 : scan && n_ != 0 ? recno : (recno - 1) / span * span + 1;
  n_ = count_ >= first_ ? std::min(span, count_ - first_ + 1) : 0;
  if (n_ == 0) return;
  reserve(n_, 0);
  const std::size_t want = std::size_t(n_) * recordLength_;
  std::size_t got;
  {
    WriteGuard guard(*file_, shared_, false);
    got = file_->readAt(offsetOf(first_), buf_.data(), want);
  }
  if (got < want) std::memset(buf_.data() + got, ' ', want - got);
  if (shared_ && afterSharedRead_) afterSharedRead_();
}

void RecordStore::readDirect(std::uint32_t recno, char* out) {
  std::size_t got;
  {
    WriteGuard guard(*file_, shared_, false);
    got = file_->readAt(offsetOf(recno), out, recordLength_);
  }
  if (got < recordLength_) std::memset(out + got, ' ', recordLength_ - got);
  if (shared_ && afterSharedRead_) afterSharedRead_();
}

void RecordStore::read(std::uint32_t recno, char* out) {
  if (windowed()) {
    load(recno);
    if (inWindow(recno)) {
      std::memcpy(out, buf_.data() + std::size_t(recno - first_) * recordLength_, recordLength_);
      return;
    }
  }
  readDirect(recno, out);
}

const char* RecordStore::peek(std::uint32_t recno) {
  if (windowed()) {
    load(recno);
    if (inWindow(recno)) return buf_.data() + std::size_t(recno - first_) * recordLength_;
  }
  one_.resize(recordLength_);
  readDirect(recno, one_.data());
  return one_.data();
}

void RecordStore::writeAny(std::uint32_t recno, const char* record) {
  settle();
  if (shared_) {
    {
      WriteGuard guard(*file_, true, true);
      file_->writeAt(offsetOf(recno), record, recordLength_);
    }
    if (inWindow(recno)) std::memcpy(buf_.data() + std::size_t(recno - first_) * recordLength_, record, recordLength_);
    return;
  }
  if (!inWindow(recno)) load(recno);
  const std::int64_t i = recno - first_;
  copyBytes(buf_.data() + std::size_t(i) * recordLength_, record, recordLength_);
  if (dirtyLo_ < 0 || i < dirtyLo_) dirtyLo_ = i;
  if (i > dirtyHi_) dirtyHi_ = i;
  if (whole_) {
    const std::size_t b = std::size_t(i) / smallCap_;
    if (dirtyBlocks_.size() <= b) dirtyBlocks_.resize(b + 1, 0);
    dirtyBlocks_[b] = 1;
  }
}

std::uint32_t RecordStore::appendAny(const char* record) {
  placeForAppend();
  return addToWindow(record, count_ + 1);
}

void RecordStore::placeForAppend() {
  settle();
  const std::uint32_t r = count_ + 1;
  if (!(r == first_ + n_ && n_ < limit())) {
    blankTo_ = 0;
    flush();
    whole_ = false;
    first_ = (r - 1) / cap_ * cap_ + 1;
    n_ = r - first_;
    if (n_ > 0) {
      reserve(n_, 0);
      const std::size_t want = std::size_t(n_) * recordLength_;
      std::size_t got = file_->readAt(offsetOf(first_), buf_.data(), want);
      if (got < want) std::memset(buf_.data() + got, ' ', want - got);
    }
  }
  reserve(n_ + 1, n_);
}

std::uint32_t RecordStore::appendShared(const char* record) {
  refreshCount();
  // Under the append lock no other append is under way: whole records past the count are
  // records the header does not count (see Table::open), which the append must not write
  // over.
  const std::uint64_t size = file_->size();
  if (size >= offsetOf(count_ + 2)) throwDbf(kErrCorruption, "DBAPPEND", file_->windowsPath());
  const std::uint32_t r = count_ + 1;
  std::string img(record, recordLength_);
  img.push_back(kEofMarker);
  try {
    file_->writeAt(offsetOf(r), img.data(), img.size());
  } catch (...) {
    // A record written in part (a full disk) is cut off again.
    guarded([&] { file_->truncate(size); });
    throw;
  }
  count_ = r;
  writeHeaderCount(r);
  return r;
}

void RecordStore::writeHeaderCount(std::uint32_t count) {
  char b[8];
  patchCountAndDate(b, count, year_, month_, day_);
  if (dateDirty_) file_->writeAt(1, b + 1, 7);
  else file_->writeAt(4, b + 4, 4);
  dateDirty_ = false;
  headerCount_ = count;
}

void RecordStore::writeEofMarker(std::uint32_t count) {
  const char eof = kEofMarker;
  file_->writeAt(offsetOf(count + 1), &eof, 1);
}

void RecordStore::writeRun(std::int64_t lo, std::int64_t hi) {
  const std::uint32_t last = first_ + static_cast<std::uint32_t>(hi);
  std::size_t bytes = std::size_t(hi - lo + 1) * recordLength_;
  char* start = buf_.data() + std::size_t(lo) * recordLength_;
  // The run's last record is the table's last: the end-of-file marker goes with it.
  if (last == count_ && last > headerCount_) {
    start[bytes] = kEofMarker;
    ++bytes;
    blankTo_ = 0;  // the marker went into the next record's place
  }
  file_->writeAt(offsetOf(first_ + static_cast<std::uint32_t>(lo)), start, bytes);
}

void RecordStore::writeDirtyBlocks() {
  // Records past the count last written are appended ones, all to be written.
  const std::int64_t appended = std::int64_t(headerCount_) + 1 - first_;
  const std::int64_t size = smallCap_;
  auto dirty = [&](std::int64_t b) {
    return (std::size_t(b) < dirtyBlocks_.size() && dirtyBlocks_[std::size_t(b)]) || (b + 1) * size > appended;
  };
  const std::int64_t lastBlock = dirtyHi_ / size;
  for (std::int64_t b = dirtyLo_ / size; b <= lastBlock; ++b) {
    if (!dirty(b)) continue;
    std::int64_t e = b;
    while (e < lastBlock && dirty(e + 1)) ++e;
    writeRun(std::max(dirtyLo_, b * size), std::min(dirtyHi_, (e + 1) * size - 1));
    b = e;
  }
}

void RecordStore::flush() {
  settle();
  if (dirtyLo_ >= 0) {
    if (beforeWrite_) beforeWrite_();
    if (whole_) writeDirtyBlocks();
    else writeRun(dirtyLo_, dirtyHi_);
    dirtyLo_ = dirtyHi_ = -1;
    dirtyBlocks_.clear();
  }
  if (shared_) {
    if (dateDirty_) {
      char b[8];
      patchCountAndDate(b, 0, year_, month_, day_);
      file_->writeAt(1, b + 1, 3);
      dateDirty_ = false;
    }
    return;
  }
  if (count_ != headerCount_ || dateDirty_) writeHeaderCount(count_);
}

void RecordStore::discard() {
  unwritten_ = -1;
  dirtyLo_ = dirtyHi_ = -1;
  resetWindow();
  count_ = headerCount_;
  dateDirty_ = false;
  // Exclusive opens: records of a failed write past the count are cut off, so that the file
  // ends at its counted records and the end-of-file marker (whole records past the count
  // would keep the table from being written again).
  if (shared_ || !file_->isOpen() || !file_->isWritable()) return;
  const std::uint64_t end = offsetOf(headerCount_ + 1);
  guarded([&] {
    if (file_->size() <= end + 1) return;
    file_->truncate(end + 1);
    writeEofMarker(headerCount_);
  });
}

void RecordStore::truncate(std::uint32_t count) {
  flush();
  resetWindow();
  file_->truncate(offsetOf(count + 1));
  writeEofMarker(count);
  count_ = count;
  writeHeaderCount(count);
}

std::uint32_t RecordStore::pack() {
  flush();
  resetWindow();
  reserve(cap_, 0);
  std::uint32_t kept = 0;
  for (std::uint32_t r = 1; r <= count_; r += cap_) {
    const std::uint32_t m = std::min(cap_, count_ - r + 1);
    const std::size_t want = std::size_t(m) * recordLength_;
    std::size_t got = file_->readAt(offsetOf(r), buf_.data(), want);
    if (got < want) std::memset(buf_.data() + got, ' ', want - got);
    // Records move only towards the start, so the write never overtakes the reads.
    std::size_t out = 0;
    for (std::uint32_t i = 0; i < m; ++i) {
      const char* rec = buf_.data() + std::size_t(i) * recordLength_;
      if (rec[0] == '*') continue;
      if (out != std::size_t(i) * recordLength_) std::memmove(buf_.data() + out, rec, recordLength_);
      out += recordLength_;
    }
    // Nothing removed so far and nothing in this block: the records are in place.
    if (out > 0 && !(kept + 1 == r && out == want)) file_->writeAt(offsetOf(kept + 1), buf_.data(), out);
    kept += static_cast<std::uint32_t>(out / recordLength_);
  }
  truncate(kept);
  return kept;
}

void RecordStore::setBulkRead(bool on) {
  if (!shared_ || on == bulkRead_) return;
  bulkRead_ = on;
  resetWindow();
  cap_ = on ? std::max<std::uint32_t>(1, kWindowBytes / recordLength_) : 1;
  if (!on) {
    buf_.release();
  }
}

void RecordStore::setDate(int year, int month, int day) {
  if (year_ == year && month_ == month && day_ == day && !dateDirty_ && year_ != 0) return;
  year_ = year;
  month_ = month;
  day_ = day;
  dateDirty_ = true;
}

}  // namespace tav::dbf

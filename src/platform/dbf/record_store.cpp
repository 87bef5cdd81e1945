#include "platform/dbf/record_store.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

// ---------------------------------------------------------------------------------------
// Writing behind

// The writes that go before a window (the memos its records point to), the window's records
// (with the end-of-file marker when they end the table) and then the header count, made on
// the writer thread.
struct RecordStore::Job {
  win::File* file = nullptr;
  Buffer bytes;
  std::size_t from = 0;  // of the bytes
  std::uint64_t offset = 0;
  std::size_t length = 0;
  CountBytes header;  // length 0: the count stays
  std::uint32_t count = 0;
  std::atomic<bool> done{false};  // set by the writer once the job has run
  std::exception_ptr failure;
  bool failedBefore = false;  // its failure was thrown: written again before anything else
  std::function<void()> lead;  // writes made before the records

  void run() {
    if (lead) lead();
    file->writeAt(offset, bytes.data() + from, length);
    if (header.length > 0) file->writeAt(header.from, header.bytes + header.from, header.length);
  }
};

namespace {

// One thread of the process writes the windows of every store, in the order handed over;
// it starts with the first window and stops before every fork (the child starts without it,
// the parent starts it again with the next window).
// A bulk append hands over a window every few tenths of a millisecond: the writer, once idle,
// and a store waiting for its window keep looking for a short while before they sleep, so
// that a steady append makes no system calls for the handover.
struct Writer {
  std::mutex gate;  // held while a job is handed over, and over a fork
  std::mutex mutex;
  std::condition_variable work;  // a job queued, or the thread told to stop
  std::condition_variable done;  // a job done
  std::deque<RecordStore::Job*> queue;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> queued{0};   // jobs handed over and not taken yet (a hint for the look)
  std::atomic<int> pending{0};  // jobs queued or under way
  std::atomic<int> waiters{0};  // threads waiting for a job to be done
  bool sleeping = false;        // the writer waits for work (mutex held)
  bool hooked = false;
};

// Never destroyed: a store may still wait for it while the process ends. A child of a fork
// has one of its own (afterForkInChild).
Writer*& writerOfProcess() {
  static Writer* w = new Writer;
  return w;
}
Writer& writer() { return *writerOfProcess(); }

thread_local bool tWriterThread = false;

std::atomic<bool> gWriteBehind{true};

// Looks for `ready` for up to `micros` microseconds; true once it holds.
template <class Ready>
bool spinFor(Ready ready, int micros) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

constexpr int kWriterSpinMicros = 300;
constexpr int kWaitSpinMicros = 100;

void runJobs() {
  tWriterThread = true;
  Writer& w = writer();
  for (;;) {
    spinFor([&] { return w.queued.load(std::memory_order_acquire) > 0 || w.stop.load(std::memory_order_acquire); },
            kWriterSpinMicros);
    RecordStore::Job* job;
    {
      std::unique_lock lock(w.mutex);
      while (w.queue.empty() && !w.stop.load(std::memory_order_relaxed)) {
        w.sleeping = true;
        w.work.wait(lock);
        w.sleeping = false;
      }
      if (w.queue.empty()) return;
      job = w.queue.front();
      w.queue.pop_front();
      w.queued.fetch_sub(1, std::memory_order_relaxed);
    }
    try {
      job->run();
    } catch (...) {
      job->failure = std::current_exception();
    }
    // A waiter counts itself before it looks at what it waits for: either it sees the job
    // done, or the writer sees it and wakes it under the mutex that it sleeps with.
    job->done.store(true);
    w.pending.fetch_sub(1);
    if (w.waiters.load() > 0) {
      std::lock_guard lock(w.mutex);
      w.done.notify_all();
    }
  }
}

// Waits until `ready` holds (a job's or every job's end): first looking, then sleeping.
template <class Ready>
void waitUntil(Ready ready) {
  if (spinFor(ready, kWaitSpinMicros)) return;
  Writer& w = writer();
  std::unique_lock lock(w.mutex);
  w.waiters.fetch_add(1);
  w.done.wait(lock, ready);
  w.waiters.fetch_sub(1);
}

void waitAll() {
  Writer& w = writer();
  if (tWriterThread || w.pending.load(std::memory_order_acquire) == 0) return;
  waitUntil([&] { return w.pending.load() == 0; });
}

void stopBeforeFork() {
  Writer& w = writer();
  w.gate.lock();
  {
    std::lock_guard lock(w.mutex);
    w.stop.store(true, std::memory_order_release);
    w.work.notify_all();
  }
  if (w.thread.joinable()) w.thread.join();
  w.stop.store(false, std::memory_order_relaxed);
}

void afterFork() { writer().gate.unlock(); }

// The parent's other threads are not in the child: one that was waiting for a window, or
// leaving that wait, stays counted as a waiter of the writer's condition and may hold its
// lock for good. The child starts with a new writer (the parent's, its jobs all written,
// is left as the fork found it).
void afterForkInChild() {
  Writer* w = new Writer;
  w->hooked = true;  // the fork handlers and the exit wait come with the process
  writerOfProcess() = w;
}

// Whether a writer thread may run beside this one: not in a process held to one CPU (the
// process's affinity is read once).
bool twoCpus() {
  static const bool two = [] {
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
  }();
  return two;
}

// Queues `job`; false when no thread can be had.
bool submit(RecordStore::Job* job) {
  Writer& w = writer();
  std::lock_guard gate(w.gate);
  if (!w.hooked) {
    if (::pthread_atfork(stopBeforeFork, afterFork, afterForkInChild) != 0) return false;
    std::atexit(waitAll);
    win::setBackgroundWritesWait(waitAll);
    w.hooked = true;
  }
  if (!w.thread.joinable()) {
    try {
      w.thread = std::thread(runJobs);
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    std::lock_guard lock(w.mutex);
    try {
      w.queue.push_back(job);
    } catch (...) {
      return false;  // no memory: written in line
    }
    w.pending.fetch_add(1);
    if (w.sleeping) w.work.notify_one();
  }
  // Told after the mutex is free: a writer that looks for work takes it without waiting for
  // the mutex.
  w.queued.fetch_add(1, std::memory_order_release);
  return true;
}

void waitFor(const RecordStore::Job& job) {
  waitUntil([&] { return job.done.load(); });
}

}  // namespace

void RecordStore::JobEnd::operator()(Job* job) const {
  waitFor(*job);
  delete job;
}

bool RecordStore::setWriteBehind(bool on) { return gWriteBehind.exchange(on, std::memory_order_relaxed); }

bool RecordStore::writesBehind() { return gWriteBehind.load(std::memory_order_relaxed) && twoCpus(); }

bool RecordStore::writeBehind() {
  if (!writesBehind() || win::writesObserved()) return false;
  finishWrite();
  // A copy the file's marks ask for is made here, before the writer changes the file, and
  // before the memos are handed over: a copy that fails leaves them buffered.
  file_->settleCopyOnWrite();
  // The next window's buffer: mostly the one of the window written before.
  Buffer next;
  next.grow(std::size_t(cap_) * recordLength_ + 1, 0);
  auto job = std::make_unique<Job>();
  if (handOver_) job->lead = handOver_();
  else if (beforeWrite_) beforeWrite_();
  job->file = file_;
  job->offset = offsetOf(first_ + static_cast<std::uint32_t>(dirtyLo_));
  job->length = runBytes(dirtyLo_, dirtyHi_);
  if (count_ != headerCount_ || dateDirty_) job->header = countBytes(count_);
  job->count = count_;
  job->from = std::size_t(dirtyLo_) * recordLength_;
  job->bytes = std::move(buf_);
  if (!submit(job.get())) {
    // No thread to be had: written here, with the outcome a writer would have left.
    try {
      job->run();
    } catch (...) {
      job->failure = std::current_exception();
    }
    job->done.store(true);
  }
  job_.reset(job.release());
  dirtyLo_ = dirtyHi_ = -1;
  dirtyBlocks_.clear();
  dateDirty_ = false;
  buf_ = std::move(next);
  return true;
}

void RecordStore::finishWriteAny() {
  Job& job = *job_;
  if (!job.failedBefore) {
    waitFor(job);
    if (job.failure) {
      job.failedBefore = true;
      std::rethrow_exception(std::exchange(job.failure, nullptr));
    }
  } else {
    // Written again, as a flush writes again what it could not write.
    job.run();
  }
  headerCount_ = job.count;
  job_.reset();
}

void RecordStore::dropWrite() {
  if (!job_) return;
  waitFor(*job_);
  if (!job_->failure && !job_->failedBefore) headerCount_ = job_->count;
  job_.reset();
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
    // A full window of appends is written behind when the next one starts with the record.
    const bool behind = !shared_ && !whole_ && r == first_ + n_ && (r - 1) % cap_ == 0 && dirtyLo_ >= 0 &&
                        writeBehind();
    if (!behind) flush();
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

RecordStore::CountBytes RecordStore::countBytes(std::uint32_t count) const {
  CountBytes c;
  patchCountAndDate(c.bytes, count, year_, month_, day_);
  c.from = dateDirty_ ? 1 : 4;
  c.length = dateDirty_ ? 7 : 4;
  return c;
}

void RecordStore::writeHeaderCount(std::uint32_t count) {
  const CountBytes c = countBytes(count);
  file_->writeAt(c.from, c.bytes + c.from, c.length);
  dateDirty_ = false;
  headerCount_ = count;
}

void RecordStore::writeEofMarker(std::uint32_t count) {
  const char eof = kEofMarker;
  file_->writeAt(offsetOf(count + 1), &eof, 1);
}

std::size_t RecordStore::runBytes(std::int64_t lo, std::int64_t hi) {
  const std::uint32_t last = first_ + static_cast<std::uint32_t>(hi);
  std::size_t bytes = std::size_t(hi - lo + 1) * recordLength_;
  // The run's last record is the table's last: the end-of-file marker goes with it.
  if (last == count_ && last > headerCount_) {
    buf_.data()[std::size_t(lo) * recordLength_ + bytes] = kEofMarker;
    ++bytes;
    blankTo_ = 0;  // the marker went into the next record's place
  }
  return bytes;
}

void RecordStore::writeRun(std::int64_t lo, std::int64_t hi) {
  const std::size_t bytes = runBytes(lo, hi);
  file_->writeAt(offsetOf(first_ + static_cast<std::uint32_t>(lo)), buf_.data() + std::size_t(lo) * recordLength_,
                 bytes);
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
  finishWrite();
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
  dropWrite();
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

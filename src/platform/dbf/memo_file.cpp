#include "platform/dbf/memo_file.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/dbf_error.h"
#include "platform/core/services.h"
#include "platform/dbf/bytes.h"

namespace tav::dbf {

namespace {
constexpr std::uint32_t kHeaderSize = 512;
constexpr std::size_t kPendingLimit = 1u << 20;
constexpr std::size_t kWindowSize = 64u << 10;
constexpr int kLockTries = 200;

[[noreturn]] void corrupt(const std::string& path) { throwDbf(kErrCorruption, "MEMOREAD", path); }
}  // namespace

void MemoFile::createFpt(const std::string& winPath, std::uint32_t blockSize) {
  win::File f = win::File::open(winPath, win::Access::ReadWrite, win::Share::Exclusive,
                                win::Disposition::CreateAlways);
  std::string h(kHeaderSize, '\0');
  putBe32(h.data(), (kHeaderSize + blockSize - 1) / blockSize);
  putBe16(h.data() + 6, static_cast<std::uint16_t>(blockSize));
  f.writeAt(0, h.data(), h.size());
  f.close();
}

MemoFile::MemoFile(const std::string& winPath, MemoKind kind, win::Access access, win::Share share)
    : kind_(kind), shared_(share == win::Share::Shared), readOnly_(access == win::Access::Read) {
  file_ = win::File::open(winPath, access, share);
  char h[32] = {};
  if (file_.readAt(0, h, sizeof h) < 8) corrupt(winPath);
  if (kind_ == MemoKind::Fpt) {
    blockSize_ = getBe16(h + 6);
    if (blockSize_ == 0) blockSize_ = kDefaultBlockSize;
    headerNextFree_ = getBe32(h);
  } else {
    std::uint32_t bs = getLe16(h + 20);
    blockSize_ = (bs >= 32 && bs <= 32768 && bs % 32 == 0) ? bs : 512;
    dbase4_ = blockSize_ != 512 || getLe16(h + 20) == 512;
    headerNextFree_ = getLe32(h);
  }
  const std::uint32_t first = blocksFor(kHeaderSize);
  // A header pointing before the first block or past the end is repaired on the next append.
  std::uint64_t fileBlocks = (file_.size() + blockSize_ - 1) / blockSize_;
  nextFree_ = std::clamp<std::uint64_t>(headerNextFree_, first, std::max<std::uint64_t>(fileBlocks, first));
  if (headerNextFree_ < first) nextFree_ = std::max<std::uint32_t>(first, static_cast<std::uint32_t>(fileBlocks));
  pendingBase_ = nextFree_;
}

MemoFile::~MemoFile() {
  try {
    close();
  } catch (...) {
  }
}

std::uint32_t MemoFile::blocksFor(std::size_t bytes) const {
  return static_cast<std::uint32_t>((bytes + blockSize_ - 1) / blockSize_);
}

std::size_t MemoFile::readBytes(std::uint64_t offset, char* out, std::size_t n) {
  const std::uint64_t pendingStart = std::uint64_t(pendingBase_) * blockSize_;
  std::size_t done = 0;
  // Bytes of appended memos still in memory.
  if (!pending_.empty() && offset + n > pendingStart) {
    if (offset >= pendingStart) {
      std::uint64_t rel = offset - pendingStart;
      if (rel >= pending_.size()) return 0;
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, pending_.size() - rel));
      std::memcpy(out, pending_.data() + rel, k);
      return k;
    }
    std::size_t head = static_cast<std::size_t>(pendingStart - offset);
    done = readBytes(offset, out, head);
    if (done < head) return done;
    return done + readBytes(pendingStart, out + head, n - head);
  }
  if (shared_ && !bulkRead_) return file_.readAt(offset, out, n);
  if (offset < windowStart_ || offset + n > windowStart_ + window_.size()) {
    if (n >= kWindowSize) {
      WriteGuard guard(file_, shared_, false);
      return file_.readAt(offset, out, n);
    }
    loadWindow(offset);
  }
  std::uint64_t rel = offset - windowStart_;
  std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, window_.size() - rel));
  std::memcpy(out, window_.data() + rel, k);
  return k;
}

void MemoFile::loadWindow(std::uint64_t offset) {
  window_.resize(kWindowSize);
  std::size_t got;
  {
    WriteGuard guard(file_, shared_, false);
    got = file_.readAt(offset, window_.data(), kWindowSize);
  }
  window_.resize(got);
  windowStart_ = offset;
}

void MemoFile::setBulkRead(bool on) {
  if (!shared_) return;
  bulkRead_ = on;
  window_.clear();
}

void MemoFile::writeBytes(std::uint64_t offset, const char* data, std::size_t n) {
  const std::uint64_t pendingStart = std::uint64_t(pendingBase_) * blockSize_;
  if (!pending_.empty() && offset >= pendingStart) {
    std::size_t rel = static_cast<std::size_t>(offset - pendingStart);
    if (rel + n > pending_.size()) pending_.resize(rel + n);
    std::memcpy(pending_.data() + rel, data, n);
    return;
  }
  {
    WriteGuard guard(file_, shared_, true);
    file_.writeAt(offset, data, n);
  }
  if (offset < windowStart_ + window_.size() && offset + n > windowStart_) window_.clear();
}

std::string MemoFile::read(std::uint32_t block) {
  if (block == 0) return {};
  // A shared open reads the memo's header and text under one hold of the guard.
  WriteGuard guard(file_, shared_ && !bulkRead_, false);
  if (kind_ == MemoKind::Dbt) return readDbt(block);
  const std::uint64_t offset = std::uint64_t(block) * blockSize_;
  char head[8];
  if (readBytes(offset, head, 8) < 8) corrupt(path());
  std::uint32_t length = getBe32(head + 4);
  // A bulk read takes the memo with its header from one read, as the file held it then.
  if (bulkRead_ && 8 + std::uint64_t(length) <= kWindowSize && offset + 8 + length > windowStart_ + window_.size()) {
    loadWindow(offset);
    if (readBytes(offset, head, 8) < 8) corrupt(path());
    length = getBe32(head + 4);
  }
  if (length > kWindowSize) {
    const std::uint64_t end = std::max<std::uint64_t>(
        file_.size(), std::uint64_t(pendingBase_) * blockSize_ + pending_.size());
    if (offset + 8 + length > end) corrupt(path());
  }
  std::string text(length, '\0');
  if (length && readBytes(offset + 8, text.data(), length) < length) corrupt(path());
  return text;
}

std::string MemoFile::readDbt(std::uint32_t block) {
  const std::uint64_t offset = std::uint64_t(block) * blockSize_;
  char head[8];
  std::size_t got = readBytes(offset, head, 8);
  if (got >= 8 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFF &&
      head[2] == 0x08 && head[3] == 0x00) {
    std::uint32_t length = getLe32(head + 4);
    if (length < 8 || offset + length > file_.size() + pending_.size()) corrupt(path());
    std::string text(length - 8, '\0');
    readBytes(offset + 8, text.data(), text.size());
    return text;
  }
  // dBase III: the text runs to the first end-of-file character.
  std::string text;
  char chunk[512];
  std::uint64_t pos = offset;
  for (;;) {
    std::size_t n = readBytes(pos, chunk, sizeof chunk);
    if (n == 0) break;
    const void* eof = std::memchr(chunk, kEofMarker, n);
    if (eof) {
      text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(eof) - chunk));
      break;
    }
    text.append(chunk, n);
    pos += n;
  }
  return text;
}

void MemoFile::putImage(char* out, std::string_view text) const {
  // The text is read as the values' texts are written (see copyPieces).
  if (kind_ == MemoKind::Fpt) {
    putBe32(out, 1);
    putBe32(out + 4, static_cast<std::uint32_t>(text.size()));
    copyPieces(out + 8, text.data(), text.size());
  } else if (dbase4_) {
    out[0] = out[1] = static_cast<char>(0xFF);
    out[2] = 0x08;
    out[3] = 0x00;
    putLe32(out + 4, static_cast<std::uint32_t>(text.size() + 8));
    copyPieces(out + 8, text.data(), text.size());
  } else {
    copyPieces(out, text.data(), text.size());
    out[text.size()] = out[text.size() + 1] = kEofMarker;
  }
}

std::string MemoFile::image(std::string_view text) const {
  std::string img(imageSize(text), '\0');
  putImage(img.data(), text);
  return img;
}

std::uint32_t MemoFile::readNextFree() {
  char h[4];
  if (file_.readAt(0, h, 4) < 4) corrupt(path());
  std::uint32_t v = kind_ == MemoKind::Fpt ? getBe32(h) : getLe32(h);
  const std::uint32_t first = blocksFor(kHeaderSize);
  std::uint32_t fileBlocks = static_cast<std::uint32_t>((file_.size() + blockSize_ - 1) / blockSize_);
  // Appends write their texts before they move the header on: a header pointing before the
  // first block or past the end is damaged, and the text goes at the end of the file (not
  // far past it, which would make the file as large as the pointer says).
  if (v < first) v = std::max(first, fileBlocks);
  else if (v > fileBlocks) v = std::max(first, fileBlocks);
  return v;
}

void MemoFile::writeNextFree(std::uint32_t next) {
  char h[4];
  if (kind_ == MemoKind::Fpt) putBe32(h, next);
  else putLe32(h, next);
  file_.writeAt(0, h, 4);
  headerNextFree_ = next;
}

std::uint32_t MemoFile::append(std::string_view img) {
  const std::uint32_t blocks = blocksFor(img.size());
  if (shared_) {
    // Another process may append at the same time: take the header lock, read the next
    // free block afresh, write, move the header on.
    int tries = 0;
    while (!file_.tryLock(kLockBase, 1, true)) {
      if (++tries >= kLockTries) throwDbf(kErrLock, "MEMOWRITE", path());
      pauseHundredths(1);
    }
    std::uint32_t block = 0;
    try {
      block = readNextFree();
      std::string padded(img);
      padded.resize(std::size_t(blocks) * blockSize_, '\0');
      file_.writeAt(std::uint64_t(block) * blockSize_, padded.data(), padded.size());
      writeNextFree(block + blocks);
    } catch (...) {
      file_.unlock(kLockBase, 1);
      throw;
    }
    file_.unlock(kLockBase, 1);
    nextFree_ = block + blocks;
    return block;
  }
  return appendPending(img.size(), [&](char* p) { std::memcpy(p, img.data(), img.size()); });
}

void MemoFile::Pending::resize(std::size_t n) {
  if (n <= size_) {
    if (n < size_) std::memset(bytes_.get() + n, 0, size_ - n);
    size_ = n;
  } else {
    extend(n - size_);
  }
}

void MemoFile::Pending::grow(std::size_t need) {
  const std::size_t room = std::max({need, room_ * 2, std::size_t(64) << 10});
  auto bytes = std::make_unique<char[]>(room);  // zero
  if (size_) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  room_ = room;
}

template <class Write>
std::uint32_t MemoFile::appendPending(std::size_t size, Write write) {
  const std::uint32_t blocks = blocksFor(size);
  const std::uint32_t block = nextFree_;
  if (pending_.empty()) pendingBase_ = block;
  // The bytes come zeroed: the image over them, the rest of its blocks stays zero.
  write(pending_.extend(size));
  pending_.resize(std::size_t(block + blocks - pendingBase_) * blockSize_);
  nextFree_ = block + blocks;
  if (pending_.size() >= kPendingLimit) flush();
  return block;
}

std::uint32_t MemoFile::write(std::uint32_t oldBlock, std::string_view text) {
  if (readOnly_) throwDbf(kErrReadOnly, "MEMOWRITE", path());
  if (text.empty()) return 0;
  // A new memo of an exclusive open goes straight into the buffer of appended memos.
  if (!shared_ && (oldBlock == 0 || kind_ != MemoKind::Fpt))
    return appendPending(imageSize(text), [&](char* p) { putImage(p, text); });
  const std::string img = image(text);
  if (oldBlock != 0 && kind_ == MemoKind::Fpt) {
    // A memo that fits in the blocks of the old one is written over it.
    char head[8];
    const std::uint64_t offset = std::uint64_t(oldBlock) * blockSize_;
    if (readBytes(offset, head, 8) == 8) {
      const std::uint32_t oldBlocks = blocksFor(8 + std::size_t(getBe32(head + 4)));
      if (blocksFor(img.size()) <= oldBlocks && oldBlock + oldBlocks <= nextFree_) {
        writeBytes(offset, img.data(), img.size());
        return oldBlock;
      }
    }
  }
  return append(img);
}

void MemoFile::flush() {
  if (!file_.isOpen() || readOnly_) return;
  if (!pending_.empty()) {
    const std::uint64_t start = std::uint64_t(pendingBase_) * blockSize_;
    file_.writeAt(start, pending_.data(), pending_.size());
    // The read-ahead window may hold what the file had there before (bytes past the next
    // free block left by a stopped run).
    if (windowStart_ + window_.size() > start) window_.clear();
    pending_.clear();
  }
  pendingBase_ = nextFree_;
  if (!shared_ && headerNextFree_ != nextFree_) writeNextFree(nextFree_);
}

void MemoFile::sync() {
  flush();
  if (file_.isOpen() && !readOnly_) file_.flush();
}

void MemoFile::discard() {
  pending_.clear();
  if (!shared_) nextFree_ = std::max(headerNextFree_, blocksFor(kHeaderSize));
  pendingBase_ = nextFree_;
  window_.clear();
}

void MemoFile::zap() {
  discard();
  const std::uint32_t first = blocksFor(kHeaderSize);
  file_.truncate(kHeaderSize);
  if (kind_ == MemoKind::Fpt || kind_ == MemoKind::Dbt) writeNextFree(first);
  nextFree_ = pendingBase_ = first;
  window_.clear();
}

void MemoFile::close() {
  if (!file_.isOpen()) return;
  flush();
  file_.close();
}

}  // namespace tav::dbf

#pragma once
// The memo file beside a table: FoxPro FPT (read and written) and dBase DBT (read; dBase III
// style written). A memo field of a record holds the number of the memo's first block; 0
// (a blank field) is the empty memo.
//
// FPT: a 512-byte header (next free block, big-endian, at 0; block size at 6), then blocks;
// a memo is a block header (type 1 = text, length, both big-endian) and its bytes, over as
// many consecutive blocks as it needs. New memos are appended at the next free block; a
// changed memo that fits in its old blocks is written over them, as FoxPro does.
//
// In an exclusive open, appended memos collect in memory and reach the file in large writes
// (flush, or when the buffer is full); reads are served through a read-ahead window. In a
// shared open every append takes a lock on the memo header, so that another process
// appending at the same time cannot take the same blocks, and reads go to the file, except
// while a bulk read is on (see setBulkRead).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dbf/dbf_header.h"
#include "platform/win/file.h"

namespace tav::dbf {

class MemoFile {
 public:
  inline static constexpr std::uint32_t kDefaultBlockSize = 64;

  // Creates an empty FPT memo file (replacing one that exists).
  static void createFpt(const std::string& winPath, std::uint32_t blockSize = kDefaultBlockSize);
  // Opens an existing memo file with the table's access and share.
  MemoFile(const std::string& winPath, MemoKind kind, win::Access access, win::Share share);
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  std::string read(std::uint32_t block);
  // Stores `text` for a field that held `oldBlock` (0: none); returns the block now to be
  // held (0 for the empty text).
  std::uint32_t write(std::uint32_t oldBlock, std::string_view text);

  // Writes buffered memos and the header.
  void flush();
  // flush(), then the file to the host's storage (commit).
  void sync();
  // Forgets buffered memos that were not written yet.
  void discard();
  // Shared opens: while on, reads pass through the read-ahead window (a bulk copy reading
  // its source), and a memo that fits in the window is read with its header in one read.
  // The table drops the window whenever it reads records (dropReadAhead), so that the
  // window is never older than the records that point into it: a memo is written before
  // the record that points to it.
  void setBulkRead(bool on);
  void dropReadAhead() { window_.clear(); }
  // Empties the memo file (zap).
  void zap();
  void close();

  std::uint32_t blockSize() const { return blockSize_; }
  const std::string& path() const { return file_.windowsPath(); }

 private:
  std::uint32_t readNextFree();
  void writeNextFree(std::uint32_t next);
  std::size_t readBytes(std::uint64_t offset, char* out, std::size_t n);
  void loadWindow(std::uint64_t offset);
  void writeBytes(std::uint64_t offset, const char* data, std::size_t n);
  std::uint32_t blocksFor(std::size_t bytes) const;
  std::uint32_t append(std::string_view image);
  // Exclusive opens: appends a memo image of `size` bytes to the buffer of appended memos,
  // `write` writing it in place.
  template <class Write>
  std::uint32_t appendPending(std::size_t size, Write write);
  std::string image(std::string_view text) const;  // block header + text (+ terminator)
  void putImage(char* out, std::string_view text) const;  // the image, imageSize(text) bytes
  std::size_t imageSize(std::string_view text) const {
    return text.size() + (kind_ == MemoKind::Fpt || dbase4_ ? 8 : 2);
  }
  std::string readDbt(std::uint32_t block);

  win::File file_;
  MemoKind kind_;
  bool shared_;
  bool readOnly_;
  bool bulkRead_ = false;
  std::uint32_t blockSize_ = kDefaultBlockSize;
  bool dbase4_ = false;             // DBT with block headers (dBase IV)
  std::uint32_t nextFree_ = 0;      // next free block as this open knows it
  std::uint32_t headerNextFree_ = 0;  // the value in the file's header
  // Bytes of appended memos. The room past them is zero, so that a memo appended finds its
  // blocks zeroed (the bytes after its text stay zero) and writes only its image.
  class Pending {
   public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    char* data() const { return bytes_.get(); }
    // `n` more bytes at the end, zero; returns where they begin.
    char* extend(std::size_t n) {
      if (room_ - size_ < n) grow(size_ + n);
      char* p = bytes_.get() + size_;
      size_ += n;
      return p;
    }
    // Cut to `n` bytes, or grown to them with zero bytes.
    void resize(std::size_t n);
    void clear() { resize(0); }

   private:
    void grow(std::size_t need);
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
  };
  // Appended memos not yet written: their bytes start at block pendingBase_.
  std::uint32_t pendingBase_ = 0;
  Pending pending_;
  // Read-ahead window of the file (exclusive opens).
  std::uint64_t windowStart_ = 0;
  std::string window_;
};

}  // namespace tav::dbf

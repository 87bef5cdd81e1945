#pragma once
// Files with Windows sharing semantics. An exclusive open takes a host open-file-description
// write lock on a reserved byte far past any data; a shared open takes a read lock there.
// Other processes (and other opens in this one) see these locks: an exclusive open fails
// while anyone holds the file, a shared open fails while someone holds it exclusively, and
// delete and rename fail while the file is held (Windows error 32, sharing violation).
// Errors are RuntimeError with the Windows error code in osCode:
// 2 file not found, 3 path not found, 5 access denied, 32 sharing violation, 80 file exists,
// 112 disk full.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav::win {

enum class Access { Read, ReadWrite };
enum class Share { Exclusive, Shared };
enum class Disposition { OpenExisting, CreateAlways, CreateNew };

// A file's identity on its volume.
struct FileId {
  std::uint64_t dev = 0, ino = 0;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};

// Windows error codes used by the file layer.
enum WinError : int {
  kErrNone = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrAccessDenied = 5,
  kErrSharingViolation = 32,
  kErrFileExists = 80,
  kErrDiskFull = 112,
  kErrAlreadyExists = 183,
  kErrDirNotEmpty = 145,
};

class File {
 public:
  File() = default;
  // Opens or creates a file by Windows path; throws RuntimeError on failure.
  static File open(std::string_view winPath, Access access, Share share,
                   Disposition disposition = Disposition::OpenExisting);
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool isOpen() const { return fd_ >= 0; }
  bool isWritable() const { return writable_; }
  void close();

  // Positional I/O; read returns the count read (short at the end of the file). Write
  // throws on failure.
  std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  void writeAt(std::uint64_t offset, const void* data, std::size_t count);
  std::uint64_t size() const;
  void truncate(std::uint64_t size);
  void flush();  // to the host's storage

  // Byte-range locks (record and file locks of the table layer), try semantics: false when
  // another open holds an overlapping lock. Ranges must stay below kShareLockOffset.
  bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive);
  void unlock(std::uint64_t offset, std::uint64_t length);
  // Waits until the lock is granted (for locks held only for the time of one read or write).
  void lockWait(std::uint64_t offset, std::uint64_t length, bool exclusive);

  // The file's identity on its volume (one for all its names).
  FileId id() const;
  // An exchange of names with a copy, for keeping the file itself under another name of it:
  // when this open holds the file alone (exclusively, without byte-range locks) and its name
  // still names it, a copy made under `scratch` (with the data when `withData`, the mode and
  // the times) takes the name and this open, with its hold, goes over to the copy; the file
  // stays under its other names, untouched. Nothing is flushed. False, with nothing done,
  // otherwise. Throws RuntimeError (nothing changed then).
  bool giveNameToCopy(std::string_view scratch, bool withData);
  // Removes the name this open was made by while the open still holds the file, so that no
  // other open can take the file between the end of the hold and the removal of its name:
  // when this open holds the file exclusively and the name still names this very file, the
  // name goes (the change watch sees it first, as an Erase) and the file stays, without a
  // name, until this open closes; an open of the name then makes a new file. 0, or a Windows
  // code with nothing done: 2 when the name no longer names this file, 32 when this open does
  // not hold it exclusively, 5 for a read-only file or folder, or the host's error.
  int removeName();
  // Copies the file (data, mode, times) under `scratch`, flushes the copy and renames it over
  // `name`: a second name of the file then names the copy, and the file stays the one every
  // open holds. The folder of `name` is not flushed. Throws RuntimeError.
  void copyToName(std::string_view scratch, std::string_view name) const;

  const std::string& windowsPath() const { return winPath_; }
  const std::string& hostPath() const { return hostPath_; }
  int handle() const { return fd_; }

  static constexpr std::uint64_t kShareLockOffset = std::uint64_t(1) << 62;

 private:
  void beforeChange();  // the change watch's hook

  int fd_ = -1;
  bool writable_ = false;  // opened with Access::ReadWrite or created
  bool exclusive_ = false;  // held with Share::Exclusive: no other open shares the file
  int rangeLocks_ = 0;      // byte-range locks taken and not released
  unsigned watchSeen_ = 0;  // the change watch that saw this open's first change
  std::string winPath_;
  std::string hostPath_;
};

// Flushes a file's data, or a folder's entries (files created, renamed or removed there), to
// the host's storage without taking the file's share lock; "" is the current folder. Throws
// RuntimeError.
void flushPath(std::string_view winPath);
// Flushes several files and folders as flushPath does, side by side: the storage is waited
// for about once, not once for each. Throws the first RuntimeError once all are done.
void flushPaths(std::span<const std::string> winPaths);
// Starts writing a file's changed data to the host's storage and returns without waiting, so
// that a flush of the file that follows waits for less. Does nothing when the file cannot be
// opened; errors show at that flush.
void startFlushPath(std::string_view winPath);
// As startFlushPath, also while the file's flushes wait for the change watch: for a file that
// does not change again before the watch ends, whose flush then waits for less.
void startWriteback(std::string_view winPath);

// True while some open (of any process, this one included) holds the file.
bool isFileHeld(std::string_view winPath);

// The change watch, for a layer above that keeps a way back for the files of one folder (a
// journal). While it is on in this process:
// - `hook` is called before the first change through this layer of a file under `folder`
//   (not under `except`); `kind` tells which. Write: the first write or truncation through
//   each open (`open`); Empty: an open that empties the existing file (`open`, not emptied
//   yet); Create: a new file about to be made; Erase; Rename: a file moved from its name, and
//   the name it goes to; Link: a second name about to be made; Attributes: a change of the
//   read-only attribute. `host` is the name's host path; `present`, whether it names a file
//   now. The hook may save the file (see File::giveNameToCopy and File::copyToName); an
//   exception it raises fails the change with nothing changed. It may be called from any
//   thread.
// - the flushes of files and folders under `folder` (the folder itself included), not under
//   `except`, wait for the watch (File::flush, flushPath, startFlushPath do nothing): its
//   keeper has the way back, and flushes them once at its end.
// One watch per process: a new one replaces the old. endWatch ends it and returns the Windows
// paths whose flushes waited.
enum class Change { Write, Empty, Create, Erase, Rename, Link, Attributes };
using ChangeHook = void (*)(const std::string& host, bool present, Change kind, File* open);
void watchChanges(std::string_view folder, std::string_view except, ChangeHook hook);
std::vector<std::string> endWatch();
// The identity of the file a path names.
std::optional<FileId> fileIdOf(std::string_view winPath);

namespace detail {
// Calls the change watch's hook when `host` lies under the watched folder (see watchChanges).
void beforeChangeOf(const std::string& host, bool present, Change kind, File* open = nullptr);
// Copies the whole file open as `from` into `to` from its start (in the kernel where the
// volume allows); throws RuntimeError naming `fromName` or `to` for a failed read or write.
void copyData(int from, std::string_view fromName, File& to);
}  // namespace detail

}  // namespace tav::win

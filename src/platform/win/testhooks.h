#pragma once
// Test hooks of the file layer. Tests run as root, for whom host permissions stop nothing, so
// read-only folders are kept by the layer itself, as is the free space of a disk that fills
// up, and a busy file is held by a second process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace tav::win::testhooks {

// Makes a folder and everything below it read-only for the file layer of this process, as a
// folder whose permissions deny writing: creating, writing, deleting and renaming files and
// folders there fail with Windows error 5. false lifts it.
void setFolderReadOnly(std::string_view winFolder, bool readOnly);
void clearReadOnlyFolders();

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string_view winFolder) : folder_(winFolder) {
    setFolderReadOnly(folder_, true);
  }
  ~ReadOnlyFolder() { setFolderReadOnly(folder_, false); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::string folder_;
};

// Gives a folder and everything below it (for a drive root, the whole drive) `bytes` of free
// space in the file layer of this process until destroyed, as a disk that fills up. Every
// byte by which a write, a copy or a truncate makes a file there longer takes from it;
// rewriting bytes a file already has takes nothing, and deleting, replacing or shortening
// a file gives its bytes back (moving a file keeps its bytes where they were taken). A
// write that does not fit writes the bytes that do and fails with Windows error 112 (disk
// full), as does a copy; a truncate that does not fit changes nothing and fails with 112.
// Nested limits all apply. Throws RuntimeError when the folder has no host path.
class DiskSpace {
 public:
  DiskSpace(std::string_view winFolder, std::uint64_t bytes);
  ~DiskSpace();
  DiskSpace(const DiskSpace&) = delete;
  DiskSpace& operator=(const DiskSpace&) = delete;

  std::uint64_t peak() const;        // the most the files took at any moment, in bytes
  int refusals() const;              // the writes, copies and truncates that did not fit
  std::string firstRefused() const;  // the host path of the first of them ("" when none)

  struct Limit;

 private:
  std::shared_ptr<Limit> limit_;
};

// Holds a file open in a child process (exclusively, or shared) until destroyed, as another
// workstation would. Throws RuntimeError when the child cannot take the file.
class BusyFile {
 public:
  explicit BusyFile(std::string_view winPath, bool exclusive = true);
  ~BusyFile();
  BusyFile(const BusyFile&) = delete;
  BusyFile& operator=(const BusyFile&) = delete;
  void release();

 private:
  pid_t child_ = -1;
  int control_ = -1;  // closing it lets the child go
};

// Records, while it lives, in order: every flush of the file layer of this process ("sync"
// with the host path of the file or folder), every write, copy into a file or truncation
// through it ("write", once for a run of them on one file) and every copy that takes a name
// through File::giveNameToCopy or File::copyToName ("rename", with that name's host path).
class FileEvents {
 public:
  struct Event {
    std::string kind;
    std::string host;
  };
  FileEvents();
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;
  std::vector<Event> events() const;
};

// Counts, while it lives, the changes that the file layer of this process makes below a
// folder: each creation of a file, write, truncation, rename, link and deletion of a file,
// and each folder made or removed. At the change numbered `dieAt` (from 1; 0 never) it ends
// the process abruptly before making it, with its process group when it leads one (a power
// cut, a killed installer). Processes forked meanwhile count nothing. With `record` the host
// path of every change counted is kept. A "*" in `winFolder` (standing for any run of
// characters within one part of the path) makes it a mask: the changes counted are those of
// every file or folder it matches and of what lies below, e.g. the work files "~tav*.tmp" or
// the scratch folders "Test~*" whose names carry the process or a random number.
class ChangeCounter {
 public:
  ChangeCounter(std::string_view winFolder, long dieAt = 0, bool record = false);
  ~ChangeCounter();
  ChangeCounter(const ChangeCounter&) = delete;
  ChangeCounter& operator=(const ChangeCounter&) = delete;
  long count() const;
  std::vector<std::string> paths() const;
};

// Steps of the file layer's work on one file: Opened, in File::open, the file open and its
// share lock not yet taken (a process held up there); NameRemoved, right after
// File::removeName removed the name, the open still holding the file.
enum class FileStep { Opened, NameRemoved };

// Calls `act`, while it lives, each time this process's file layer reaches `step` on the file
// `winPath`, on the thread that reached it: for a test that puts another process's work (or a
// wait for it) exactly there. One at a time: a new one replaces the old. Throws RuntimeError
// when the path has no host path.
class AtFileStep {
 public:
  AtFileStep(std::string_view winPath, FileStep step, std::function<void()> act);
  ~AtFileStep();
  AtFileStep(const AtFileStep&) = delete;
  AtFileStep& operator=(const AtFileStep&) = delete;
};

// Runs `onFlush` at every File::flush of a file, and every flushPath of a file or folder,
// below a folder (a file itself for a file path) in this process while it lives, on the
// flushing thread, with the host path flushed, before it is flushed; when it returns true the
// flush fails as that of a disk that cannot write (the bytes written stay as they were).
// `onFlush` may wait, as for a slow disk.
class FlushWatch {
 public:
  FlushWatch(std::string_view winFolder, std::function<bool(const std::string& host)> onFlush);
  ~FlushWatch();
  FlushWatch(const FlushWatch&) = delete;
  FlushWatch& operator=(const FlushWatch&) = delete;
};

// Records the path given to every removeFontResource call while it lives.
class FontRemovals {
 public:
  FontRemovals();
  ~FontRemovals();
  FontRemovals(const FontRemovals&) = delete;
  FontRemovals& operator=(const FontRemovals&) = delete;
  std::vector<std::string> paths() const;
};

}  // namespace tav::win::testhooks

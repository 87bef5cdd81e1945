#pragma once
// ZIP archives on libzip, through the file layer of platform/win: the archive and the files
// added to it are read and written as Windows paths, with the layer's sharing, read-only and
// disk-space semantics.
//
// An archive opened for writing is written only by save(): into a new file beside the
// archive, which then takes the archive's name. Until then, and after any failure, no file
// of the archive's name is made or changed; closing without saving discards the archive.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tav::zip {

class ZipArchive {
 public:
  // The writer's mode numbers.
  static constexpr int kCreate = 1;  // a new archive (replacing a file of the name at save)
  static constexpr int kRead = 4;    // an existing archive, read only

  ZipArchive();
  ~ZipArchive();  // closes (without saving)
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens `winPath` in a mode above; false when it cannot be opened (another mode, a missing
  // or damaged archive for reading, an archive already open).
  bool open(std::string_view winPath, int mode);
  // The writer's callback, set before open(): while save() writes the archive, `cancel` is
  // asked whether to give the writing up (true: the archive is not written, as after a
  // failure) at every piece written, also within one large entry. While the written archive
  // is flushed to the disk it is asked on, every 10 ms, and its answer changes nothing. May
  // be empty.
  void setCancel(std::function<bool()> cancel);
  bool isOpen() const;

  // Adds the file `winPath` as the entry `entryName` (ANSI; "/" between folders). The file
  // is opened and its size taken now, and read at save(). 0 when added; otherwise a
  // non-zero status: -1 no archive open for writing, -3 the file cannot be opened, -6 the
  // entry name cannot be used (empty, absolute or with ".."), -7 an entry of the name exists.
  int addFile(std::string_view winPath, std::string_view entryName);

  // Writes the archive with its entries and the comment (ANSI) and puts it in place; true
  // when the whole archive was written and renamed to its name. A file that cannot be read
  // in full now fails it. The archive is closed either way.
  bool save(std::string_view comment);

  // The archive comment (ANSI) of an archive open for reading; "" when it has none.
  std::string comment() const;
  // The entry names (ANSI) of an archive open for reading, in archive order.
  std::vector<std::string> entryNames() const;

  // Releases the archive; an archive open for writing and not saved is discarded.
  void close();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The entry name for a file handed over as a Windows path: relative, "/" between folders,
// without a leading ".\", drive, UNC server and share, or "." components; "" when the path
// holds a ".." component or names no file.
std::string entryNameOf(std::string_view winPath);

}  // namespace tav::zip

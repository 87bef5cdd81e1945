#pragma once
// The files of a table while a rewrite swaps them (tables/table_swap writes the swap): the
// work names beside the table, the lock the swapping process holds, and the finishing or
// undoing of a swap that a stopped process left behind. Every open of a table runs the
// recovery first, so no one reads a table whose files are half replaced; when nothing waits
// it costs a look for three names.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/file.h"

namespace tav::dbf::swap {

// The extensions of a table's files, the .dbf last: it is moved in last, so a table whose
// fresh .dbf is in place has all its fresh files in place.
inline constexpr std::array<std::string_view, 3> kExts = {"cdx", "fpt", "dbf"};

// The table `name` (file name without extension) in `dir` (a folder ending in "\").
struct Files {
  std::string dir;
  std::string name;
  std::string file(std::string_view ext) const { return dir + name + "." + std::string(ext); }
};

// The table of a table file's path (its name without the extension, as tableBase).
Files filesOf(std::string_view tablePath);
// A work table beside `t`: "~" + tag + "_" + name.
Files work(const Files& t, std::string_view tag);
// The old files during a swap ("~o_"); the fresh table ("~n_").
inline Files backup(const Files& t) { return work(t, "o"); }
inline Files fresh(const Files& t) { return work(t, "n"); }

// Held by the process that swaps the files of `t`, for the time of the swap: a recovery
// leaves a swap whose lock is held alone. Empty when another process holds it.
class Lock {
 public:
  static std::optional<Lock> take(const Files& t);
  Lock(Lock&&) = default;
  Lock& operator=(Lock&&) = default;
  ~Lock();

 private:
  Lock() = default;
  win::File file_;
};

// Deletes whatever files of `t` exist, the .dbf last.
bool eraseFiles(const Files& t);
// True when a file of `t` exists.
bool anyFile(const Files& t);
// Finishes or undoes a stopped swap of `t`; the caller holds the lock.
bool recoverLocked(const Files& t);
// Finishes (the fresh .dbf was moved in) or undoes (the old files go back) a swap of `t` that
// a stopped process left; the fresh table is left alone. True when no old files wait any
// longer (also when there was nothing to do or a swap is under way in another process),
// false when a file could not be moved or deleted.
bool recover(const Files& t);
// The same for every table of the folder `dir` that has old files waiting.
void recoverFolder(const std::string& dir);

}  // namespace tav::dbf::swap

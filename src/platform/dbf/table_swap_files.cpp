/*
 * Names a table's swap work files with "~tag_" prefixes and guards a swap with an exclusively
 * created lock file. Recovery first looks for old files under the "~o_" names and then takes the
 * lock. With the lock taken, it finishes the swap by deleting the old files when the fresh .dbf
 * has been moved in, and otherwise moves the old files back.
 */
#include "platform/dbf/table_swap_files.h"

#include <set>
#include <vector>

#include "platform/core/error.h"
#include "platform/dbf/table_files.h"
#include "platform/win/fileops.h"

namespace tav::dbf::swap {

namespace {

// The lock file is "~s_" plus the table name, with the extension "lck".
std::string lockPath(const Files& t) { return work(t, "s").file("lck"); }

bool isMarker(const std::string& path) {
  auto size = win::fileSize(path);
  // Only an existing file of zero length is a marker.
  return size && *size == 0;
}

// A file that is already absent counts as erased.
bool eraseIfPresent(const std::string& path) { return !win::exists(path) || win::erase(path) == win::kErrNone; }

// Puts the old files of `t` back (a marker stands for a file the old table did not have:
// whatever lies under that name now came from the fresh table).
bool restoreBackup(const Files& t) {
  const Files b = backup(t);
  bool ok = true;
  for (auto ext : kExts) {
    const std::string bak = b.file(ext);
    if (!win::exists(bak)) continue;
    // The step comes before `&& ok`, so every extension is still tried after one fails.
    if (isMarker(bak)) ok = eraseIfPresent(t.file(ext)) && win::erase(bak) == win::kErrNone && ok;
    else ok = win::rename(bak, t.file(ext), true) == win::kErrNone && ok;
  }
  return ok;
}

}  // namespace

Files filesOf(std::string_view path) {
  const auto slash = path.find_last_of("\\/:");
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  // "C:\DANE\FIRMA.DBF" gives dir "C:\DANE\" and name "FIRMA".
  return Files{std::string(path.substr(0, cut)), std::string(tableBase(path).substr(cut))};
}

bool eraseFiles(const Files& t) {
  bool ok = true;
  for (auto ext : kExts) ok = eraseIfPresent(t.file(ext)) && ok;  // .dbf last
  return ok;
}

bool anyFile(const Files& t) {
  std::vector<std::string> files;
  for (auto ext : kExts) files.push_back(t.file(ext));
  return win::existsAny(files);
}

Files work(const Files& t, std::string_view tag) { return Files{t.dir, "~" + std::string(tag) + "_" + t.name}; }

std::optional<Lock> Lock::take(const Files& t) {
  Lock l;
  if (!guarded([&] {
        // When the exclusive create fails, for example because another process holds the lock, no
        // Lock is returned.
        l.file_ = win::File::open(lockPath(t), win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
      }))
    return std::nullopt;
  return l;
}

Lock::~Lock() {
  // A moved-from lock has no open file and erases nothing.
  if (!file_.isOpen()) return;
  const std::string path = file_.windowsPath();
  guarded([&] { file_.close(); });
  win::erase(path);
}

bool recoverLocked(const Files& t) {
  const Files b = backup(t);
  // The fresh .dbf is gone and both the old and the table .dbf exist: the fresh files were moved
  // in, so only the old ones remain to be deleted.
  const bool committed =
      !win::exists(fresh(t).file("dbf")) && win::exists(b.file("dbf")) && win::exists(t.file("dbf"));
  if (committed) return eraseFiles(b);
  return restoreBackup(t);
}

bool recover(const Files& t) {
  if (!anyFile(backup(t))) return true;
  std::optional<Lock> lock = Lock::take(t);
  if (!lock) return true;  // the swap is under way
  return recoverLocked(t);
}

void recoverFolder(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : win::listFolder(dir + "~o_*.*")) {
    const Files f = filesOf(e.name);
    // Cutting "~o_" gives the table name; the set keeps one entry per table across its extensions.
    names.insert(f.name.substr(3));
  }
  for (const auto& name : names) recover(Files{dir, name});
}

}  // namespace tav::dbf::swap

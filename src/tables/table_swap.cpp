#include "tables/table_swap.h"

#include <array>
#include <vector>

#include "platform/core/error.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"

namespace tav::tables {

namespace {

// The files of a table, the .dbf last: it is moved in last, so a table whose fresh .dbf is
// in place has all its fresh files in place.
constexpr std::array<std::string_view, 3> kExts = {"cdx", "fpt", "dbf"};

int gStopAfter = -1;

void moved() {
  if (gStopAfter < 0) return;
  if (gStopAfter == 0) {
    gStopAfter = -1;
    throw detail::StoppedForTest{};
  }
  --gStopAfter;
}

TablePath backupTable(const TablePath& t) { return workTable(t, "o"); }

bool isMarker(const std::string& path) {
  auto size = win::fileSize(path);
  return size && *size == 0;
}

bool createMarker(const std::string& path) {
  return guarded([&] {
    win::File f = win::File::open(path, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
    f.close();
  });
}

bool eraseIfPresent(const std::string& path) {
  return !win::exists(path) || win::erase(path) == win::kErrNone;
}

// Puts the backed-up files of `t` back (a marker stands for a file the old table did not
// have: whatever lies under that name now came from the fresh table).
bool restoreBackup(const TablePath& t) {
  const TablePath b = backupTable(t);
  bool ok = true;
  for (auto ext : kExts) {
    const std::string bak = b.file(ext);
    if (!win::exists(bak)) continue;
    if (isMarker(bak)) {
      ok = eraseIfPresent(t.file(ext)) && win::erase(bak) == win::kErrNone && ok;
    } else {
      ok = win::rename(bak, t.file(ext), true) == win::kErrNone && ok;
    }
  }
  return ok;
}

bool eraseAll(const TablePath& t) {
  bool ok = true;
  for (auto ext : kExts) ok = eraseIfPresent(t.file(ext)) && ok;  // .dbf last
  return ok;
}

bool flushToDisk(const std::string& path) {
  return guarded([&] {
    win::File f = win::File::open(path, win::Access::Read, win::Share::Shared);
    f.flush();
  });
}

}  // namespace

TablePath tablePath(std::string_view dir, std::string_view file) {
  auto dot = file.find('.');
  return TablePath{std::string(dir), std::string(file.substr(0, dot))};
}

TablePath tablePathOf(std::string_view path) {
  auto slash = path.find_last_of("\\/:");
  std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return tablePath(path.substr(0, cut), path.substr(cut));
}

TablePath workTable(const TablePath& t, std::string_view tag) {
  return TablePath{t.dir, "~" + std::string(tag) + "_" + t.name};
}

TablePath freshTable(const TablePath& t) { return workTable(t, "n"); }

void discardFresh(const TablePath& t) { eraseAll(freshTable(t)); }

bool recoverTable(const TablePath& t) {
  const TablePath n = freshTable(t);
  const TablePath b = backupTable(t);
  const bool committed = !win::exists(n.dbf()) && win::exists(b.dbf()) && win::exists(t.dbf());
  if (committed) return eraseAll(b);
  // The fresh table was not moved in (or there was no commit at all): the old files go
  // back first, and only then is the fresh table deleted, so the old data is never left
  // under the backup name alone.
  if (!restoreBackup(t)) return false;
  return eraseAll(n) && eraseAll(b);
}

bool commitFresh(const TablePath& t, OldIndex oldIndex) {
  const TablePath n = freshTable(t);
  const TablePath b = backupTable(t);
  if (!win::exists(n.dbf())) return false;
  // Backups left by a stopped run belong to `recoverTable`; they are never overwritten.
  for (auto ext : kExts)
    if (win::exists(b.file(ext))) return false;
  for (auto ext : kExts)
    if (win::exists(n.file(ext)) && !flushToDisk(n.file(ext))) return false;
  const bool withIndex = win::exists(n.cdx()) || oldIndex == OldIndex::Remove;

  struct Move {
    std::string from, to;  // an empty `from`: a marker was created at `to`
  };
  std::vector<Move> done;
  // Undoes the moves in reverse order; what cannot be undone is left to recoverTable.
  auto fail = [&] {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      int rc = it->from.empty() ? win::erase(it->to) : win::rename(it->to, it->from);
      if (rc != win::kErrNone) break;
    }
    return false;
  };
  // Old files to the backup name; a file the old table lacks leaves an empty marker.
  for (auto ext : kExts) {
    if (ext == "cdx" && !withIndex) continue;
    const std::string old = t.file(ext), bak = b.file(ext);
    if (win::exists(old)) {
      if (win::rename(old, bak) != win::kErrNone) return fail();
      done.push_back({old, bak});
    } else {
      if (!createMarker(bak)) return fail();
      done.push_back({"", bak});
    }
    moved();
  }
  // Fresh files in, the .dbf last.
  for (auto ext : kExts) {
    const std::string fresh = n.file(ext);
    if (!win::exists(fresh)) continue;
    if (win::rename(fresh, t.file(ext)) != win::kErrNone) return fail();
    done.push_back({fresh, t.file(ext)});
    moved();
  }
  eraseAll(b);
  return true;
}

namespace detail {
void stopCommitAfterMoves(int moves) { gStopAfter = moves; }
}  // namespace detail

}  // namespace tav::tables

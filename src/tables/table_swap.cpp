#include "tables/table_swap.h"

#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/dbf/table_swap_files.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"

namespace tav::tables {

namespace {

namespace swap = dbf::swap;
using swap::kExts;

int gStopAfter = -1;

void moved() {
  if (gStopAfter < 0) return;
  if (gStopAfter == 0) {
    gStopAfter = -1;
    throw detail::StoppedForTest{};
  }
  --gStopAfter;
}

swap::Files filesOf(const TablePath& t) { return swap::Files{t.dir, t.name}; }

TablePath backupTable(const TablePath& t) { return workTable(t, "o"); }

bool createMarker(const std::string& path) {
  return guarded([&] {
    win::File f = win::File::open(path, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
    f.close();
  });
}

bool eraseAll(const TablePath& t) { return swap::eraseFiles(filesOf(t)); }

bool flushToDisk(const std::string& path) {
  return guarded([&] {
    win::File f = win::File::open(path, win::Access::Read, win::Share::Shared);
    f.flush();
  });
}

}  // namespace

TablePath tablePath(std::string_view path) {
  const auto slash = path.find_last_of("\\/:");
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view file = path.substr(cut);
  return TablePath{std::string(path.substr(0, cut)), std::string(file.substr(0, file.find('.')))};
}

TablePath tablePath(std::string_view dir, std::string_view file) {
  return tablePath(std::string(dir) + std::string(file));
}

TablePath workTable(const TablePath& t, std::string_view tag) {
  const swap::Files w = swap::work(filesOf(t), tag);
  return TablePath{w.dir, w.name};
}

TablePath freshTable(const TablePath& t) { return workTable(t, "n"); }

void startFlushFresh(const TablePath& t) {
  const TablePath n = freshTable(t);
  for (auto ext : kExts)
    if (win::exists(n.file(ext))) win::startFlushPath(n.file(ext));
}

void discardFresh(const TablePath& t) { eraseAll(freshTable(t)); }

bool recoverTable(const TablePath& t) {
  const swap::Files f = filesOf(t);
  if (!swap::anyFile(swap::backup(f)) && !swap::anyFile(swap::fresh(f))) return true;
  std::optional<swap::Lock> lock = swap::Lock::take(f);
  if (!lock) return false;  // another process swaps the table's files
  // The old files go back (or the swap is finished) first, and only then is the fresh table
  // deleted, so the old data is never left under the backup name alone.
  if (!swap::recoverLocked(f)) return false;
  return eraseAll(freshTable(t)) && eraseAll(backupTable(t));
}

bool commitFresh(const TablePath& t, OldIndex oldIndex) {
  const TablePath n = freshTable(t);
  const TablePath b = backupTable(t);
  if (!win::exists(n.dbf())) return false;
  // Other processes leave the files alone while they move (an open recovers a stopped swap).
  std::optional<swap::Lock> lock = swap::Lock::take(filesOf(t));
  if (!lock) return false;
  // Backups left by a stopped run belong to `recoverTable`; they are never overwritten.
  for (auto ext : kExts)
    if (win::exists(b.file(ext))) return false;
  // The files go to the disk together; each is then waited for.
  startFlushFresh(t);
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

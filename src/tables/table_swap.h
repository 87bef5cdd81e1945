#pragma once
// Replacing a table's files as one set. A routine that rewrites a table builds the new table
// completely under a work name beside it (its fresh table), then `commitFresh` puts the
// fresh .dbf, .fpt and .cdx in the place of the old ones: the old files are first moved to
// a backup name, the fresh ones moved in (.dbf last), and the backups deleted. Whatever
// fails on the way, the old files are moved back; wherever the process stops, the next
// `recoverTable` of the same table finishes the replacement (when the fresh .dbf was moved
// in) or undoes it, so the table is always either the old one or the complete new one.
#include <string>
#include <string_view>

namespace tav::tables {

// The files of one table: a folder ending in "\" and the file name without extension.
struct TablePath {
  std::string dir;
  std::string name;

  std::string file(std::string_view ext) const { return dir + name + "." + std::string(ext); }
  std::string dbf() const { return file("dbf"); }
  std::string fpt() const { return file("fpt"); }
  std::string cdx() const { return file("cdx"); }
};

// The table of a file path: the folder up to its last "\" (or "/", ":"); the name is the file
// name with anything from its first "." on cut off. The second form names the file `file` of
// the folder `dir` (ending in "\").
TablePath tablePath(std::string_view path);
TablePath tablePath(std::string_view dir, std::string_view file);

// A work table beside `t`, named by a tag ("~" + tag + "_" + name), for work copies that
// must not collide with the tables of the folder or with the work of another table.
TablePath workTable(const TablePath& t, std::string_view tag);

// The name under which the new form of `t` is built before `commitFresh`.
TablePath freshTable(const TablePath& t);

// How the old table's index file fares when the fresh table brings none.
enum class OldIndex {
  Keep,     // stays beside the new table (the caller rebuilds its tags)
  Remove,   // goes with the old table
};

// Puts the complete fresh table in the place of `t`. The fresh table must not be open.
// False, with `t` as it was and the fresh table kept for another attempt, when a file
// cannot be moved (or backups of a stopped run wait for `recoverTable`).
bool commitFresh(const TablePath& t, OldIndex oldIndex = OldIndex::Keep);

// Starts writing the files of the complete fresh table of `t` to the host's storage without
// waiting, so that the flush of commitFresh waits for less while other work goes on.
void startFlushFresh(const TablePath& t);

// Deletes whatever files of the fresh table exist (a build that failed).
void discardFresh(const TablePath& t);

// Finishes or undoes a replacement of `t` that a stopped run left behind and deletes a
// fresh table that was never committed. True when `t` is in a sound state afterwards
// (also when there was nothing to do); false when a file could not be moved or deleted.
bool recoverTable(const TablePath& t);

namespace detail {
// Test hook: the next commit stops (throws StoppedForTest) after this many file moves, as
// a process that dies there would. A negative value disarms it.
void stopCommitAfterMoves(int moves);
struct StoppedForTest {};
}  // namespace detail

}  // namespace tav::tables

#pragma once
// The log of an exchange of files: a folder of its own below the program folder's temp\, named
// by the temporary-name scheme (win::temporaryNameIn), holds the files that wait to be moved
// in and the files moved out of their places (its numbered files, "1.tmp", "2.tmp"...), and
// its log lists every move before it is made, then "done" once the whole set is in place. The
// log's first line marks it as the installer's; it takes its name with that line on the disk.
// A run stopped in the middle leaves the folder behind; the next start finishes it with
// finishExchanges: the folder of a complete set is removed, an incomplete set is undone (the
// last move first, each file back where it was) and its folder then removed, so that nothing
// moved out is lost.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/file.h"

namespace tav::library {

class ExchangeLog {
 public:
  using Move = std::pair<std::string, std::string>;  // from, to (Windows paths)

  // Starts the log of the exchange folder `folder` (ending in "\"), its mark, its name and
  // the folder's own name on the disk; ok() false when it cannot be made so, and then no move
  // may be made.
  explicit ExchangeLog(const std::string& folder);
  bool ok() const { return file_.isOpen(); }

  // Records the moves about to be made, on the disk before the first of them. A move that
  // would make the folder no exchange (see isExchange), which the next start would then not
  // undo, is refused: false, and nothing of the set is noted.
  bool note(const std::vector<Move>& moves);
  // Records that every move is made and none is to be undone: true once that is on the disk.
  // Otherwise the log is cut back to its moves, for them to be undone (now or at the next
  // start); when even that cannot be made sure of, undoable() is false.
  bool complete();
  // False after a complete() that failed and whose "done" may still be on the disk: the
  // moves must then stay as they are, for the next start to finish by what it reads.
  bool undoable() const { return undoable_; }
  // Cuts the log back to its mark once every move is undone and the folders that the moves
  // changed are flushed (changedFolders), before anything of the exchange is removed: a move
  // undone twice could take a file put back to a name that is then removed.
  bool clear();
  void close() { file_.close(); }

 private:
  bool append(const std::string& text);
  std::string folder_;
  win::File file_;
  std::uint64_t end_ = 0;
  bool undoable_ = true;
};

// The log's file name inside an exchange folder, and its first line.
inline constexpr const char* kExchangeLogName = "moves.log";
inline constexpr std::string_view kExchangeLogMark = "Tav installer exchange\r\n";

// Whether the folder `name` of the program folder's `tempFolder` (ending in "\") is an
// exchange: its name follows the temporary-name scheme, and its log begins with the mark and
// lists only moves between a numbered file of that folder and the place of a program file in
// the program folder (the folder above `tempFolder`), the names compared as Windows compares
// them. A place that is a folder on the disk, or `tempFolder` itself or anything in it (the
// hold's file too), is no program file's. A folder of any other name or log is not an
// exchange, whatever it holds.
bool isExchange(const std::string& tempFolder, const std::string& name);

// The folders whose entries the moves of the exchange folder `exchange` change, the program
// folder `program` above it (both ending in "\"): the exchange folder, and each folder of the
// program folder from a moved file's up to the program folder itself (a folder made for a
// file is an entry of the one above it). Names compared as Windows compares them.
std::vector<std::string> changedFolders(const std::string& program, const std::string& exchange,
                                        const std::vector<ExchangeLog::Move>& moves);

// Removes what an exchange made in its folder (ending in "\"): its numbered files, the copies
// cut short under the temporary-name scheme, and its log last, once nothing else of it is
// left, so that a run stopped in the middle leaves the folder with its log. Anything else
// stays, and the folder with it.
void removeExchange(const std::string& folder);

// Finishes the exchanges that stopped runs left in `tempFolder` (ending in "\"): completes or
// undoes each as above and removes its folder. A folder whose moves cannot all be undone stays
// for the next start. Only an exchange (isExchange) is touched, and a folder of the scheme's
// name that holds nothing but copies cut short under that scheme (a run stopped before its
// log took its name); anything else stays.
// Only under the hold of the program folder (ProgramFolderHold) whose temp\ it is: without
// it, an exchange may be one that another installer is making, and nothing is done.
void finishExchanges(const std::string& tempFolder);

}  // namespace tav::library

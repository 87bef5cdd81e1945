#pragma once
// The log of an exchange of files: a folder of its own below temp\ (temp\~tav*.tmp\) holds the
// files that wait to be moved in and the files moved out of their places, and its log lists
// every move before it is made, then "done" once the whole set is in place. A run stopped in
// the middle leaves the folder behind; the next start finishes it with finishExchanges: the
// folder of a complete set is removed, an incomplete set is undone (the last move first, each
// file back where it was) and its folder then removed, so that nothing moved out is lost.
#include <string>
#include <utility>
#include <vector>

#include "platform/win/file.h"

namespace tav::library {

class ExchangeLog {
 public:
  using Move = std::pair<std::string, std::string>;  // from, to (Windows paths)

  // Starts the log of the exchange folder `folder` (ending in "\"); ok() false when it
  // cannot be written, and then no move may be made.
  explicit ExchangeLog(const std::string& folder);
  bool ok() const { return file_.isOpen(); }

  // Records the moves about to be made, on the disk before the first of them.
  bool note(const std::vector<Move>& moves);
  // Records that every move is made and none is to be undone: true once that is on the disk.
  // Otherwise the log is cut back to its moves, for them to be undone (now or at the next
  // start); when even that cannot be made sure of, undoable() is false.
  bool complete();
  // False after a complete() that failed and whose "done" may still be on the disk: the
  // moves must then stay as they are, for the next start to finish by what it reads.
  bool undoable() const { return undoable_; }
  // Empties the log once every move is undone, before anything of the exchange is removed: a
  // move undone twice could take a file put back to a name that is then removed.
  bool clear();
  void close() { file_.close(); }

 private:
  bool append(const std::string& text);
  win::File file_;
  std::uint64_t end_ = 0;
  bool undoable_ = true;
};

// The log's file name inside an exchange folder.
inline constexpr const char* kExchangeLogName = "moves.log";

// Removes an exchange folder (ending in "\"): its log goes last, once nothing else is left, so
// that a run stopped in the middle leaves the folder with its log, or empty.
void removeExchange(const std::string& folder);

// Finishes the exchanges that stopped runs left in `tempFolder` (ending in "\"): completes or
// undoes each as above and removes its folder. A folder whose moves cannot all be undone stays
// for the next start. Only a folder whose log shows it as an exchange is touched, and an empty
// one (a run stopped before its log was made); anything else of such a name stays.
// Only under the hold of the program folder (ProgramFolderHold) whose temp\ it is: without
// it, an exchange may be one that another installer is making, and nothing is done.
void finishExchanges(const std::string& tempFolder);

}  // namespace tav::library

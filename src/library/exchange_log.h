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
  // Records that every move is made and none is to be undone.
  bool complete();
  void close() { file_.close(); }

 private:
  bool append(const std::string& text);
  win::File file_;
  std::uint64_t end_ = 0;
};

// The log's file name inside an exchange folder.
inline constexpr const char* kExchangeLogName = "moves.log";

// Finishes the exchanges that stopped runs left in `tempFolder` (ending in "\"): completes or
// undoes each as above and removes its folder. A folder whose moves cannot all be undone stays
// for the next start. Also removes copies that a stopped run left there under a temporary name.
// Only under the hold of the program folder (ProgramFolderHold) whose temp\ it is: without
// it, an exchange may be one that another installer is making, and nothing is done.
void finishExchanges(const std::string& tempFolder);

}  // namespace tav::library

#pragma once
// The hold of one installer on a program folder. Two installers over one installation (two
// workstations, a kit started twice) must not work on its program files at the same time: the
// one that takes the hold installs, the other is refused before it changes anything. The hold
// is the file temp\instalator.lck of the program folder, open exclusively for as long as the
// hold lives (another process's open of it fails, as a Windows file shared with no one); at its
// end the file is removed, so a file that is there when a hold is taken was left by an
// installer that was stopped in the middle; an installer writes into the file the trace of
// what it makes that a retry needs to know (writeTrace), which the next hold reads back
// from the file that was left (leftTrace). A hold that took a left file leaves it at its end,
// with what it then holds, unless its installer finished the installation (finished): a
// refused retry keeps the trace for the next one. What a stopped installer left in temp\ (finishExchanges) is
// finished only under the hold, so that no installer takes the work of a running one for the
// work of a stopped one.
#include <string>
#include <string_view>

#include "platform/win/file.h"

namespace tav::library {

class ProgramFolderHold {
 public:
  enum class State { Held, Busy, Failed };

  // Takes the hold of `programDir` (ending in "\"). Its temp\ is created when missing (and
  // removed again at the end of the hold when then empty). Busy: another process holds it;
  // Failed: its file cannot be made (nothing is left behind then). In a process that holds
  // it already, the hold is held with the first one and ends with nothing done.
  explicit ProgramFolderHold(const std::string& programDir);
  ~ProgramFolderHold() { release(); }
  ProgramFolderHold(const ProgramFolderHold&) = delete;
  ProgramFolderHold& operator=(const ProgramFolderHold&) = delete;

  State state() const { return state_; }
  bool held() const { return state_ == State::Held; }
  // The hold's file (a Windows path).
  const std::string& file() const { return file_; }
  // Whether the hold's file was there when this hold took it (left by a stopped installer),
  // and what was written into it then (at most kMaxTrace bytes). False and "" when the file
  // was made new, and in a hold nested in another hold of this process.
  bool left() const { return left_; }
  const std::string& leftTrace() const { return leftTrace_; }
  // Writes `text` (at most kMaxTrace bytes) into the hold's file in place of what it held and
  // flushes it. False when it is not written (the file then holds `text`, part of it or what
  // it held before), and in a hold that is not held or is nested in another one.
  bool writeTrace(std::string_view text);
  static constexpr std::size_t kMaxTrace = 4096;
  // This hold's installer finished the installation: the end of the hold removes its file also
  // when it was left by a stopped installer. Without it, a left file stays (as this hold leaves
  // it), and a file made by this hold goes.
  void finished() { finished_ = true; }
  // Ends the hold before the end of its scope.
  void release();
  // Ends the hold leaving its file with the trace, as a stopped installer leaves it: for a run
  // that failed after it began to make what the trace names, so that a retry takes that up.
  void keepTrace();

 private:
  std::string readTrace() const;

  std::string programDir_;
  std::string file_;
  std::string leftTrace_;
  bool left_ = false;        // the file was left by a stopped installer
  bool kept_ = false;        // the file stays at the end of the hold (keepTrace)
  bool finished_ = false;    // the installation was finished under this hold
  win::File open_;
  State state_ = State::Busy;
  bool nested_ = false;      // held already by an outer hold of this process
  bool madeFolder_ = false;  // temp\ was made by this hold
};

// The hold's file name inside the program folder's temp\.
inline constexpr const char* kProgramHoldName = "instalator.lck";

// Whether this process holds the program folder whose temp\ is `tempFolder` (ending in "\").
bool holdsTempFolder(std::string_view tempFolder);

}  // namespace tav::library

#pragma once
// The whole-upgrade crash harness. An installation of release 25.12 with its kit is built once
// (tests/fixtures); every run works on a fresh copy of it, mapped as drive C: with the kit and
// current folder C:\INSTALATOR\, the program folder C:\TAV\ and the database C:\TAVDANE\. A run is
// the upgrade screen's path without its screens (engine::upgrade_screen::INSTALUJ with the real
// services but the message box and the time estimate): the database upgrade driver with the
// firm pass and the shared end steps, the registry record, the program files with their
// template steps, the kit archive and the time measurement, in a child process.
//
// A run is killed either inside a change of a file or from outside after a delay; it is then
// run again to its end, and the program and database folders are compared with those of a
// run that nothing stopped. The changes are those the file layer's change counter sees below
// C:\ in a run whose firm pass runs in the upgrading process (one worker, as on a machine of
// one processor), the firm steps included: every write, creation, rename (each move of a
// table swap among them), link and deletion. A kill at a change ends the process group at the
// n-th change of that change's file (or below its folder), so it falls on the same change
// whatever the order in which threads make theirs; such a run and the one after it run the
// firms in the upgrading process, the others in worker processes (as the installer chooses). Tables are compared record by record
// (deletion marks included), every other file byte for byte; only the installation's clock
// fields (the time of the update stamp, the measured durations, the reports' first line) are
// left out.
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tav::harness {

struct Setup {
  int firms = 6;       // firm folders of install.dbf (tests/fixtures firmPlans; from 7 on one fails)
  long records = 30;   // per firm
  int jobs = 1;        // processes that build the firms
  bool keep = false;   // the work folder stays: the runs that differ, for a look
  // The first OSS document of every firm in a currency without rates, which the firm's
  // report (its ins_raport.txt) names.
  bool withoutRate = false;
};

// How to start this program again as the child that runs the upgrade (childMain): its own
// executable and the arguments that lead there. The child reads the rest from the environment.
struct ChildCommand {
  std::vector<std::string> argv;
};

// The program's own start as main() makes it, up to its entry routine (the release of this
// build, the application, the table drivers), with the run-wide values that the entry routine
// sets from the arguments 26.01.040 026.01.040 2026; drive C: mapped and the current folder set
// by the caller.
void assembleProgram();

// The child: runs the upgrade over the installation the environment names. The exit code is
// 0 for "00", 1 for "01", 2 for any other result.
int childMain();

// The files and folders below host folders as the harness compares them, each folder under the
// name of its part ("TAV" for a program folder, "TAVDANE" for a database folder; names below it
// relative, "/" between folders and after a folder's name). Tables are compared record by
// record (deletion marks included), compound indexes by what they order, every other file
// byte for byte; only the installation's clock fields are left out.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshotOf(const std::vector<std::pair<std::string, std::string>>& parts);
// What differs between two snapshots: a file or folder missing from `got`, differing (with the
// place of its first difference) or left over in it.
std::vector<std::string> differencesOf(const Snapshot& want, const Snapshot& got);

// One run of the upgrade that was stopped and run again.
struct Outcome {
  std::string point;      // how it was stopped
  int firstExit = 0;      // 137 when killed, else the child's code
  int rerunExit = 0;      // the code of the run that finished it
  std::vector<std::string> differences;  // against the uninterrupted run; empty: equal
  bool equal() const { return differences.empty(); }
};

class Harness {
 public:
  // `work`: a host folder of the harness's own (created; its contents replaced).
  Harness(std::string work, ChildCommand command, Setup setup = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Builds the installation and makes the uninterrupted run; "" or what went wrong.
  std::string prepare();

  long changes() const { return static_cast<long>(trace_.size()); }
  int runMs() const { return runMs_; }
  // Where the change numbered `n` (from 1) falls: the phase of the run and the file.
  std::string label(long n) const;
  // Kill points spread over the run: the first, middle and last change of every stretch of
  // changes to one part of the folders (a firm, str\, public\, the indexes, the PIT tables,
  // the program folder, its exchange folder, ...), at most `max` (0: all) with every stretch's
  // kind kept.
  std::vector<long> killPoints(std::size_t max = 0) const;

  // Kill points inside the steps of one firm ("firma1"): every change of each swap of the
  // firm's tables named in `tables` (of every table when empty), from taking the swap's lock to
  // dropping it, the last changes of the firm before the commit of its journal and the first
  // after it, and the changes of its journal (at most `journalMax` of them spread evenly; 0: all).
  std::vector<long> firmPoints(const std::string& firm, const std::vector<std::string>& tables = {},
                               std::size_t journalMax = 0) const;

  // A run killed at the change numbered `n`, then run again to its end. Both run the firms in
  // the upgrading process, unless `rerunWorkers` gives the rerun that many worker processes.
  Outcome killAt(long n, int rerunWorkers = 1);
  // A run killed from outside `ms` milliseconds after its start, then run again.
  Outcome killAfter(int ms);
  // A run in which the table `winFile` (a path on C:) is held open by another process, which
  // lets it go after the run; then the run again. The database folder is compared.
  Outcome holdThenRerun(const std::string& winFile);
  // A run killed the moment the database upgrade driver returned, then the run again.
  Outcome driverThenRerun();
  // A run to its end with `workers` worker processes (0: as the installer chooses) over the
  // installation with `files` put in first (paths relative to the root, "TAV/temp/2025/a.txt",
  // and their bytes). The files of `kept` must be there after it byte for byte; with them
  // (and the folders they alone keep) left aside, the folders are those of the uninterrupted
  // run.
  Outcome runWith(const std::map<std::string, std::string>& files, const std::vector<std::string>& kept,
                  int workers);

 private:
  std::string fresh(const std::string& name);
  // `dieAt`: "path:n" (see dieAt()), or "" to run to the end; `workers`: the firm pass's worker
  // processes (0: as the installer chooses).
  pid_t start(const std::string& root, const std::string& dieAt, const std::string& trace, const std::string& only,
              int workers);
  // The change numbered `n` as the child finds it: its file (relative to the root) and how
  // many changes of that file or below it come up to it.
  std::string dieAt(long n) const;
  int finish(pid_t pid);
  Outcome compare(Outcome o, const std::string& root, bool programFolder = true);
  std::map<std::string, std::string> snapshot(const std::string& root);

  std::string work_;
  ChildCommand command_;
  Setup setup_;
  std::vector<std::string> trace_;  // the host paths of the reference run's changes, relative
  std::vector<std::string> parts_;  // the part of the run each change belongs to
  std::map<std::string, std::string> reference_;
  int runMs_ = 0;
  int referenceExit_ = 0;  // 0 for "00", 1 for "01" (a firm of the installation fails)
  int runs_ = 0;
};

}  // namespace tav::harness

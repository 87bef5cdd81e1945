#pragma once
// The firms of a database upgrade run side by side in worker processes. A worker is a fork of
// the upgrading process: it takes one firm at a time from the upgrade driver, runs the per-firm
// driver on it, tells the driver as each step of the firm ends and sends back what became of
// the firm once its changes are on the disk;
// while they go there it is ready for the next firm. The firms are independent of one another
// (each has its own folder and its own step journal); only the driver's bookkeeping - the
// reports and the time estimate - needs them in order, so the firm pass takes the outcomes in
// the order of install.dbf (engine/firm_pass.h).
//
// A worker never touches the window, the event pump or the database's lock table, which it
// shares with the upgrading process (so the database stays locked while any worker lives).
// It ends with its parent: an installer that is killed takes its workers with it, and each
// firm's journal puts back at the next start what a stopped step left. A worker that ends in
// the middle of a firm fails the firms in its hands only.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/upgrade_context.h"

namespace tav::engine {

// What became of one firm.
struct FirmOutcome {
  bool failed = false;
  std::string description;         // a failed firm's error as ERR_PIS describes it (CP852)
  std::vector<std::string> tlist;  // what the firm's steps added to the run's tlist
  int nWskaznik = 0;               // the module value as the firm left it
};

// News of a firm in a worker's hands: a step of it ended, or the firm did.
struct FirmEvent {
  std::size_t index = 0;              // the firm's number in the run
  std::optional<FirmOutcome> outcome; // the firm ended; otherwise a step ended
  int stepsDone = 0;                  // of a step: the steps done so far of ...
  int steps = 0;                      // ... the steps of the firm's row
};

// Runs the per-firm driver on firmDir in this process; a runtime error (or any other
// exception) is a failed firm.
FirmOutcome runFirm(UpgradeContext& ctx, const std::string& firmDir);

// The most worker processes a database upgrade uses.
inline constexpr int kMaxFirmWorkers = 8;

// The number of worker processes a database upgrade uses; 1 runs the firms in the upgrading
// process itself. By default as many as there are processors this process may run on, at
// most kMaxFirmWorkers.
int firmWorkers();
void setFirmWorkers(int count);  // 0: back to the default; at most kMaxFirmWorkers
// The rule of firmWorkers: the count asked when above 0, otherwise the processors this
// process may run on (at least 1), at most kMaxFirmWorkers either way.
int firmWorkersFor(long processors, int asked);

// The work folder of the firm steps of one runner of the firm pass, a numbered sub-folder of
// the program's temp\: 0 for the upgrading process, 1 to kMaxFirmWorkers for the workers.
std::string firmWorkFolder(const UpgradeContext& ctx, std::size_t runner);
// Whether `name` is that of a runner's work folder of any run (0 to kMaxFirmWorkers).
bool isFirmWorkFolderName(std::string_view name);
// Whether `name` is that of a work file of the firm steps in a runner's work folder: a work
// table of the release (Release::firmWorkTables) with its memo and index files, or a copy cut
// short under a temporary name.
bool isFirmWorkFile(std::string_view name);
// Removes from the work folders of the runners any run may have (0 to kMaxFirmWorkers,
// whatever the number of processors then) the work files of the firm steps: the release's
// work tables (Release::firmWorkTables, with their memo and index files) and the copies cut
// short under a temporary name ("~tav*.tmp"). A work folder left empty goes; one that holds
// anything else stays with it, as does every other folder of temp\.
void removeFirmWorkFiles(const UpgradeContext& ctx);

// The workers of one run.
class FirmPool {
 public:
  // Up to `count` workers for the run `ctx` describes, each started when a firm first needs
  // it (fewer, possibly none, when the system refuses a process). Each worker keeps its work
  // files in its own sub-folder of the program's temp\ (the steps build tables there under
  // fixed names).
  FirmPool(const UpgradeContext& ctx, int count);
  ~FirmPool();
  FirmPool(const FirmPool&) = delete;
  FirmPool& operator=(const FirmPool&) = delete;

  int size() const;   // workers alive or still to be started
  bool idle() const;  // a worker waits for a firm, or one can be started
  // Hands firm number `index` of the run, in firmDir, to a waiting worker, or to one started
  // for it; false when there is none (the system refused every process still to start).
  bool start(std::size_t index, const std::string& firmDir);
  // Waits up to timeoutMs for news of a firm: a step that ended or the firm's outcome. A
  // worker that ended without an answer fails its firm; another takes its place when the
  // system allows.
  std::optional<FirmEvent> wait(int timeoutMs);
  // No more firms: waits until every worker has finished its firm and ended, and returns the
  // outcomes not yet taken. The work files stay for removeFirmWorkFiles.
  std::vector<std::pair<std::size_t, FirmOutcome>> finish();

 private:
  struct Worker {
    int pid = -1;         // none yet: started for the first firm it takes
    int fd = -1;          // the driver's end of the worker's socket
    bool ready = true;    // takes another firm
    bool refused = false; // the system refused the process
    // The firms in hand (index, folder): the one it runs and those whose changes it is
    // still writing to the disk.
    std::vector<std::pair<std::size_t, std::string>> firms;
  };
  bool spawn(std::size_t slot);
  // Reads one message of `w`: an outcome or a step, or nothing (ready for a firm); a worker
  // that ended fails its firms (the first returned, the others kept for wait).
  std::optional<FirmEvent> collect(Worker& w);
  std::optional<FirmEvent> takePending();

  UpgradeContext ctx_;
  std::vector<Worker> workers_;
  std::deque<FirmEvent> pending_;
  bool finished_ = false;
};

}  // namespace tav::engine

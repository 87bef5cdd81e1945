#pragma once
// Runs a piece of work in a child process that then stays alive, holding whatever the work
// took (open files, locks), until released: another program or workstation for tests of
// cross-process behaviour.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tav::test {

class ChildHolding {
 public:
  // Forks; the child runs `work` and reports its result. The constructor returns once the
  // work has run.
  explicit ChildHolding(const std::function<bool()>& work);
  ~ChildHolding();
  ChildHolding(const ChildHolding&) = delete;
  ChildHolding& operator=(const ChildHolding&) = delete;

  bool ok() const { return ok_; }
  // Lets the child end and waits for it.
  void release();

 private:
  pid_t child_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts this program again (its own executable) as a child with the arguments `args` (the
// first the name it runs under), in a process group of its own, its output to /dev/null, with
// the variables `env` and QT_QPA_PLATFORM=offscreen set. This process becomes the reaper of
// the child's own children (a run's workers), so that waitGroup can wait for them. The one
// way the tests start a run of the program in a process of its own.
pid_t startSelf(const std::vector<std::string>& args, const Environment& env);
// The same for a test program: it runs the one disabled test `test` ("Suite.DISABLED_Name").
pid_t startSelf(const std::string& test, const Environment& env);

// How a child ended: its exit code or 128 + the signal that ended it; or one of these.
inline constexpr int kStopped = -1;  // it stopped (waitChild with untilStopped)
inline constexpr int kNoChild = -2;  // no child of this process has that id (none started, or
                                     // it was waited for already)

// Waits for the child `pid` to end (with `untilStopped`, to end or stop).
int waitChild(pid_t pid, bool untilStopped = false);

// Waits for the child, then ends every process of its group that is left (its workers, which
// end with it anyway) and waits for them: how the child ended.
int waitGroup(pid_t pid);

}  // namespace tav::test

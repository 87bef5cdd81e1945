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

// Starts this test program again as a child in a process group of its own, its output to
// /dev/null, with the variables `env` and QT_QPA_PLATFORM=offscreen set, running the one
// disabled test `test` ("Suite.DISABLED_Name"). This process becomes the reaper of the
// child's own children (a run's workers), so that waitGroup can wait for them.
pid_t startSelf(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);

// Waits for the child, then for every process of its group that is left (its workers, which end
// with it): the child's exit code, or 128 + the signal that ended it.
int waitGroup(pid_t pid);

}  // namespace tav::test

#pragma once
// Runs a piece of work in a child process that then stays alive, holding whatever the work
// took (open files, locks), until released: another program or workstation for tests of
// cross-process behaviour.
#include <functional>
#include <sys/types.h>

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

}  // namespace tav::test

#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tav::test {

ChildHolding::ChildHolding(const std::function<bool()>& work) {
  int ready[2], hold[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(hold) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  child_ = ::fork();
  if (child_ == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    bool r = false;
    try {
      r = work();
    } catch (...) {
      r = false;
    }
    char c = r ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    char x;
    (void)!::read(hold[0], &x, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  hold_ = hold[1];
  char c = '0';
  if (child_ > 0 && ::read(ready[0], &c, 1) == 1) ok_ = c == '1';
  ::close(ready[0]);
}

ChildHolding::~ChildHolding() { release(); }

void ChildHolding::release() {
  if (hold_ >= 0) {
    ::close(hold_);
    hold_ = -1;
  }
  if (child_ > 0) {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }
}

}  // namespace tav::test

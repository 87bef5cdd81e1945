#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    waitChild(child_);
    child_ = -1;
  }
}

pid_t startSelf(const std::vector<std::string>& args, const Environment& env) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  // The group exists when this returns, for a kill of the group that follows at once.
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

pid_t startSelf(const std::string& test, const Environment& env) {
  return startSelf({"test", "--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, env);
}

int waitChild(pid_t pid, bool untilStopped) {
  if (pid <= 0) return kNoChild;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, untilStopped ? WUNTRACED : 0)) < 0 && errno == EINTR) {
  }
  if (r != pid) return kNoChild;
  if (WIFSTOPPED(status)) return kStopped;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

int waitGroup(pid_t pid) {
  const int ended = waitChild(pid);
  if (ended == kNoChild) return ended;
  ::kill(-pid, SIGKILL);
  int other = 0;
  while (::waitpid(-pid, &other, 0) > 0 || errno == EINTR) {
  }
  return ended;
}

}  // namespace tav::test

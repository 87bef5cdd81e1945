#include "shell/runwide.h"

namespace tav::shell {

RunWide& rw() {
  static RunWide r;
  return r;
}

}  // namespace tav::shell

#include "platform/core/settings.h"

namespace tav {

RunSettings& settings() {
  static RunSettings s;
  return s;
}

}  // namespace tav

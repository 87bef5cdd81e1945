#include "engine/install_services.h"

namespace tav::engine {

double elapsedSince(double start, double now) {
  double d = now - start;
  return d < 0 ? d + 86400.0 : d;
}

}  // namespace tav::engine

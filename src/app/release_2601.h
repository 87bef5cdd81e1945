#pragma once
// The release this installer brings: the step tables and routines of release 26.01 that the
// engine runs.
#include "engine/release.h"

namespace tav::app {

engine::Release release2601();

}  // namespace tav::app

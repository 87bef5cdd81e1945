#pragma once
// The release this installer brings, as the program runs it: the step tables and routines of
// release 26.01, the tags of the KSeF tables for a firm's full re-index and the shell's
// progress frame for the upgrade's shared steps. main() installs it; the end-to-end tests and
// the benchmarks take the same one.
#include "engine/release.h"

namespace tav::app {

engine::Release release2601();

}  // namespace tav::app

/*
 * Stores the run's Release; installRelease overwrites it, release() returns it.
 */
#include "engine/release.h"

namespace tav::engine {

namespace {
Release current;
}

void installRelease(const Release& release) { current = release; }
const Release& release() { return current; }

}  // namespace tav::engine

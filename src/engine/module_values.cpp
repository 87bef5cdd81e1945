/*
 * Holds the run's single ModuleValues; resetting assigns fresh defaults.
 */
#include "engine/module_values.h"

namespace tav::engine {

namespace {
ModuleValues values;
}

ModuleValues& moduleValues() { return values; }
void resetModuleValues() { values = ModuleValues(); }

}  // namespace tav::engine

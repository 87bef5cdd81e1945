#include "engine/screens.h"

namespace tav::engine {

// The upgrade screen and the first-installation screen are built with the installation
// engine; until then the buttons open nothing and return at once.
void UPGRADE(gui::Dialog*) {}
void PIERWSZA_INSTALACJA(gui::Dialog*) {}

}  // namespace tav::engine

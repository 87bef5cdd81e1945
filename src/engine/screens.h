#pragma once
// The installation screens that the main window's working buttons open. Each lays its
// screen over the main window, runs its own event loop until the screen closes, closes the
// folder picker's cached dialog and returns.
#include "platform/gui/xbp.h"

namespace tav::engine {

void UPGRADE(gui::Dialog* oWin);
void PIERWSZA_INSTALACJA(gui::Dialog* oWin);

}  // namespace tav::engine

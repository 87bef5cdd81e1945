#pragma once
// Button highlight, the shared push-button key handler and the event pump.
#include "platform/gui/xbp.h"

namespace tav::shell {

// Caption bold (DP) or plain (PP): the control's font family, fh12 points.
void DP(gui::Xbp* ctrl);
void PP(gui::Xbp* ctrl);

// Push buttons of the main window and the installation screens: Esc posts the close event
// to the button's parent, Enter the activate event to the button; Left and Up post Tab to
// the parent, Right and Down Shift+Tab.
void KEYHANDLER(int kl, gui::Xbp* o);

// Hands the waiting window events to their windows; true when one was Esc. An Esc that is
// the first event is swallowed; a later one also reaches its window.
bool NIC();

// The push-button wiring of the main window and the installation screens: DP on mouse
// entry and focus, PP on leaving, KEYHANDLER for keys.
void wireButton(gui::PushButton* b);

}  // namespace tav::shell

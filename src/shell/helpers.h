#pragma once
// Button highlight, the shared push-button key handler and the event pump.
#include <string_view>

#include "platform/gui/xbp.h"

namespace tav::shell {

// Caption bold (DP) or plain (PP): the control's font family, fh12 points.
void DP(gui::Xbp* ctrl);
void PP(gui::Xbp* ctrl);

// Push buttons of the main window and the installation screens: Esc posts the close event
// to the button's parent, Enter the activate event to the button; Left and Up post Tab to
// the parent, Right and Down Shift+Tab.
void KEYHANDLER(int kl, gui::Xbp* o);

// The keys of the message box's and the entry box's buttons: as KEYHANDLER, but Right and
// Down go forward (Tab) and Left and Up back.
void dialogButtonKeys(int kl, gui::Xbp* o);

// A terminal window: an application window whose user value is the text "mcrt".
bool isTerminalWindow(gui::Xbp* w);
// The owner of a common dialog given none: the application window, or the parent of its
// parent when that is a terminal window.
gui::Xbp* defaultOwner();

// The size of a ";"-separated text as the dialogs measure it: trimmed, ";" added at its end,
// each piece one line; {widest line, sum of the line heights}.
gui::Size measureLines(const gui::FontSpec& f, std::string_view text);

// Hands the waiting window events to their windows; true when one was Esc. An Esc that is
// the first event is swallowed; a later one also reaches its window.
bool NIC();

// The push-button wiring of the main window and the installation screens: DP on mouse
// entry and focus, PP on leaving, KEYHANDLER for keys.
void wireButton(gui::PushButton* b);

}  // namespace tav::shell

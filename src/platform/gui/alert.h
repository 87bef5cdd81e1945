#pragma once
// The platform's alert box, for messages before any window of the program exists, and the
// tone through the GUI.
#include <functional>
#include <string>
#include <string_view>

namespace tav::gui {

// Shows the text (CP852) with one button "OK" and waits for it.
void alertBox(std::string_view cp852Text);
// Replaces the alert box (tests); an empty hook restores it. Returns the previous hook.
using AlertHook = std::function<void(const std::string& cp852Text)>;
AlertHook setAlertHook(AlertHook hook);

// Makes the run's tone sound through the GUI (the time services' tone).
void installGuiTone();

}  // namespace tav::gui

#pragma once
// The installation screens that the main window's working buttons open. Each lays its
// screen over the main window, runs its own event loop until the screen closes, closes the
// folder picker's cached dialog and returns.
#include <functional>

#include "engine/install_services.h"
#include "platform/gui/xbp.h"

namespace tav::engine {

void UPGRADE(gui::Dialog* window);
void PIERWSZA_INSTALACJA(gui::Dialog* window);

// WEZ_KAT: opens the folder picker on the field's folder ("C:\" when empty) and puts a
// chosen folder into the field; the focus goes to the dialog.
void WEZ_KAT(gui::Dialog* dialog, gui::Sle* folderField, const InstallServices& s);

// The services the screens run their workers with; tests replace them (an empty function
// restores the real ones).
void setScreenServices(std::function<InstallServices()> make);

// The screen being shown, for tests that drive it by posted events.
struct ScreenParts {
  gui::Dialog* dialog = nullptr;
  gui::PushButton* poprzedni = nullptr;  // "Poprzedni ekran"
  gui::PushButton* zainstaluj = nullptr; // "Zainstaluj Program"
  gui::Sle* oSle1 = nullptr;
  gui::Sle* oSle2 = nullptr;             // first installation only
  gui::PushButton* picker1 = nullptr;
  gui::PushButton* picker2 = nullptr;
  gui::GroupBox* group1 = nullptr;
  gui::GroupBox* group2 = nullptr;
};
// Called once a screen is built, before its loop runs.
void setScreenShownHook(std::function<void(const ScreenParts&)> hook);

}  // namespace tav::engine

#pragma once
// The event blocks of the upgrade screen's two push buttons, "Poprzedni ekran" and
// "Zainstaluj Program": caption bold on focus and under the pointer, plain otherwise, and the
// shared key handler (Esc closes the screen, Enter activates, arrows move the focus).
#include "platform/gui/xbp.h"

namespace tav::engine {

void upgradeButtonBlocks(gui::PushButton* poprzedniEkran, gui::PushButton* zainstalujProgram);

}  // namespace tav::engine

#include "engine/upgrade_buttons.h"

#include "shell/helpers.h"

namespace tav::engine {

void upgradeButtonBlocks(gui::PushButton* poprzedniEkran, gui::PushButton* zainstalujProgram) {
  for (gui::PushButton* b : {poprzedniEkran, zainstalujProgram}) {
    b->onSetFocus = [b] { shell::DP(b); };
    b->onKillFocus = [b] { shell::PP(b); };
    b->onEnter = [b] { shell::DP(b); };
    b->onLeave = [b] { shell::PP(b); };
    b->onKeyboard = [b](int key) { shell::KEYHANDLER(key, b); };
  }
}

}  // namespace tav::engine

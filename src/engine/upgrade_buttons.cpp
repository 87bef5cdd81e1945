#include "engine/upgrade_buttons.h"

#include "shell/helpers.h"

namespace tav::engine {

void upgradeButtonBlocks(gui::PushButton* poprzedniEkran, gui::PushButton* zainstalujProgram) {
  // The blocks every push button of the program has.
  for (gui::PushButton* b : {poprzedniEkran, zainstalujProgram}) shell::wireButton(b);
}

}  // namespace tav::engine

// The installer: instalator <program version> <database version> <working year>.
#include <string>
#include <vector>

#include "engine/screens.h"
#include "platform/gui/alert.h"
#include "platform/gui/events.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  tav::gui::initApplication();
  tav::gui::installGuiTone();
  std::vector<std::string> args(argv + 1, argv + argc);
  tav::shell::DBESYS();
  tav::shell::APPSYS();
  int code = tav::shell::MAIN(args, {tav::engine::UPGRADE, tav::engine::PIERWSZA_INSTALACJA});
  tav::shell::APPEXIT();
  return code;
}

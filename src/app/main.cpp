// The installer: instalator <program version> <database version> <working year>.
#include <exception>
#include <string>
#include <vector>

#include "app/release_2601.h"
#include "engine/release.h"
#include "engine/screens.h"
#include "platform/core/error.h"
#include "platform/gui/alert.h"
#include "platform/gui/error_handler.h"
#include "platform/gui/events.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  tav::engine::installRelease(tav::app::release2601());
  tav::gui::initApplication();
  tav::gui::installGuiTone();
  tav::gui::installDefaultErrorHandler();
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = 1;
  try {
    tav::shell::DBESYS();
    tav::shell::APPSYS();
    code = tav::shell::MAIN(args, {tav::engine::UPGRADE, tav::engine::PIERWSZA_INSTALACJA});
  } catch (const tav::RuntimeError& e) {
    // A runtime error outside every guarded block ends the run after the default handler.
    tav::handleUnguardedError(e);
  } catch (const std::exception& e) {
    // So does any other failure: nothing ends the run without a word.
    tav::handleUnguardedError(tav::RuntimeError(e.what(), "", "", 0, 0, "C++"));
  } catch (...) {
    tav::handleUnguardedError(tav::RuntimeError("Unknown exception", "", "", 0, 0, "C++"));
  }
  tav::shell::APPEXIT();
  return code;
}

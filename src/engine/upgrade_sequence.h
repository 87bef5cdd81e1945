#pragma once
// The worker of the upgrade screen (INSTALUJ): checks the installed program folder and the
// database it points to, decides whether the database is upgraded, then installs the
// program files, records the installation, archives the kit and reports.
#include <string>

#include "engine/install_services.h"
#include "platform/gui/xbp.h"

namespace tav::engine::upgrade_screen {

// What the worker read and decided; tests look at it, the screen only at `koniec`.
struct Outcome {
  enum class Focus { Field, Dialog, Unchanged };
  bool koniec = false;       // the program files were installed: the screen closes
  Focus focus = Focus::Field;  // where the input focus goes when the worker returns
  std::string programDir;      // ANSI, ending in "\"
  std::string dataDir;
  std::string result;        // the upgrade result ("00", "01", an error text) or ""
};

// INSTALUJ: `folderText` is the entry field's text (CP852). `dialog` is the screen's dialog;
// the progress window is laid over it, so it may be null only while no upgrade runs. The
// caller enables the dialog again and moves the focus as the outcome says.
Outcome INSTALUJ(gui::Dialog* dialog, const std::string& folderText, const InstallServices& s);

}  // namespace tav::engine::upgrade_screen

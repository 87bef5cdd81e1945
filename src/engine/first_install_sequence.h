#pragma once
// The worker of the first-installation screen (INSTALUJ): checks the two folders, creates
// them on request, creates a new database from the kit or adopts an existing one (upgrading
// it where needed), then fills the program folder, records the installation and reports.
#include <string>

#include "engine/install_services.h"
#include "platform/gui/xbp.h"

namespace tav::engine::first_install {

struct Outcome {
  enum class Focus { ProgramField, DatabaseField, Dialog };
  bool koniec = false;      // installed: the screen closes
  Focus focus = Focus::ProgramField;
  std::string programDir;     // ANSI, ending in "\"
  std::string dataDir;
  std::string year;         // the installation year
  std::string result;       // "00", "01" or an error text
};

// INSTALUJ: `programText` and `databaseText` are the two entry fields' texts (CP852).
// `dialog` is the screen's dialog; the progress window is laid over it, so it may be null only
// while no upgrade runs. The caller enables the dialog again and moves the focus as the
// outcome says.
Outcome INSTALUJ(gui::Dialog* dialog, const std::string& programText, const std::string& databaseText,
                 const InstallServices& s);

// The program-folder phase: fills the empty program folder from the kit, writes baza.dbf and
// the year into wersja.dbf, records the installation and reports. `previous` is an installed
// program folder of the working year whose settings are carried over ("" for none). False,
// with the user told, when the program folder's wersja.dbf cannot be written.
bool programFolderPhase(gui::Dialog* dialog, const std::string& programDir, const std::string& dataDir,
                        const std::string& year, const std::string& previous, bool frameExists,
                        const InstallServices& s);

}  // namespace tav::engine::first_install

#pragma once
// What the two installation workers call beyond the tables and files: the message box, the
// disk self-test, the time estimate and measurement, the database upgrade driver, the
// registry record, the program-file installer, the kit archive and the folder picker. The
// screens hand in the real routines (realInstallServices); tests hand in scripted ones.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/progress_window.h"
#include "library/fileops.h"

namespace tav::engine {

struct InstallServices {
  // ALARM with no reference area: kind, title, text (CP852); kinds "4".."6" get their
  // captions, kinds "1".."3" an optional time-out in seconds. Returns the chosen button.
  std::function<int(std::string_view kind, std::string_view title, std::string_view text,
                    const std::vector<std::string>& captions, std::optional<int> timeout)>
      messageBox;
  // SA_BLEDY: true when the disk self-test of the folder failed (it told the user).
  std::function<bool(const std::string& folder, std::string_view kind)> diskTestFailed;
  // POKAZ_CZAS: the time estimate; false when the user declined.
  std::function<bool(const std::string& dataDir, const std::string& programVersion)> showTimeEstimate;
  // UPGRADE_NOWEJ_BAZY: "00", "01" or an error text.
  std::function<std::string(gui::Dialog* dialog, const std::string& programDir,
                            const std::string& dataDir, const std::string& databaseVersion,
                            ProgressWindow& w)>
      upgradeDatabase;
  // REJESTRY: the installation record in the registry with the shortcuts.
  std::function<void(const std::string& programDir, const std::string& dataDir,
                     const std::string& year)>
      recordInstallation;
  // WIN2WIN: false when the program folder did not get every program file; a folder of the
  // program it could not make, a program file of the kit it could not copy, or else the
  // templates it could not copy, are noted in `notCopied`.
  std::function<bool(gui::Dialog* dialog, const std::string& programDir, const std::string& dataDir,
                     ProgressWindow& w, const std::string& programVersion,
                     library::CopyFailures& notCopied)>
      installProgramFiles;
  // PAKUJ_DO_ZIPA: the kit archive in the database folder.
  std::function<void(const std::string& dataDir)> archiveKit;
  // ZAPISZ_PREDKOSC: stores the measured duration (seconds) for this workstation.
  std::function<void(double seconds, const std::string& dataDir)> storeDuration;
  // ORVDIRSELECT(start, keep=false): the chosen folder, "" when cancelled.
  std::function<std::string(const std::string& start)> pickFolder;
  // Pauses in hundredths of a second and the seconds since midnight.
  std::function<void(int hundredths)> pause;
  std::function<double()> secondsSinceMidnight;
};

// The real routines of the system.
InstallServices realInstallServices();

}  // namespace tav::engine

/*
 * Binds every member of InstallServices to the real system routine, wrapping each in a lambda. The
 * message box, the registry record and the kit archive also take values from the shell's shared
 * state at call time. The engine workers call only these members, so a test can swap any one of
 * them.
 */
#include "engine/install_services.h"

#include "engine/database_driver.h"
#include "engine/release.h"
#include "engine/self_test.h"
#include "engine/timing.h"
#include "library/install_record.h"
#include "library/kit_archive.h"
#include "platform/core/services.h"
#include "shell/alarm.h"
#include "shell/dirselect.h"
#include "shell/licznik.h"
#include "shell/runwide.h"

namespace tav::engine {

InstallServices realInstallServices() {
  InstallServices s;
  s.messageBox = [](std::string_view kind, std::string_view title, std::string_view text,
               const std::vector<std::string>& captions, std::optional<int> timeout) -> int {
    // Kinds are compared as strings, so "4" and above get their button captions and the time-out
    // is ignored.
    if (kind >= "4") return shell::ALARM({}, kind, title, text, captions).option;
    // For the lower kinds the time-out is handed over as an extra argument and any captions are
    // ignored. Without a time-out the plain form is used.
    if (timeout) return shell::ALARM({}, kind, title, text, shell::AlarmExtra(*timeout)).option;
    return shell::ALARM({}, kind, title, text).option;
  };
  s.diskTestFailed = [](const std::string& folder, std::string_view kind) { return SA_BLEDY(folder, kind); };
  s.showTimeEstimate = [](const std::string& db, const std::string& tav) { return POKAZ_CZAS(db, tav); };
  s.upgradeDatabase = [](gui::Dialog* dialog, const std::string& prog, const std::string& db,
                         const std::string& ver, ProgressWindow& w) {
    return UPGRADE_NOWEJ_BAZY(dialog, prog, db, ver, w);
  };
  s.recordInstallation = [](const std::string& prog, const std::string& db, const std::string& year) {
    const auto& r = shell::rw();
    // The program and database versions and the desktop and menu settings are read from the shell
    // state when the record is written.
    library::REJESTRY(prog, db, year, {r.wersja_p, r.wersja_b, r.cPulpit, r.cMenu});
  };
  s.installProgramFiles = [](gui::Dialog* dialog, const std::string& prog, const std::string& db,
                 ProgressWindow& w, const std::string& tav, library::CopyFailures& notCopied) {
    const Release& rel = release();
    // When the release provides no WIN2WIN routine, nothing is installed, the result is false and
    // notCopied is left untouched.
    return rel.win2win ? rel.win2win(dialog, prog, db, w, tav, &notCopied) : false;
  };
  s.archiveKit = [](const std::string& db) {
    // The kit is archived under the program version from the shell state, and progress is shown
    // through the shell's counter.
    library::PAKUJ_DO_ZIPA(db, shell::rw().wersja_p, shell::licznikProgress());
  };
  s.storeDuration = [](double seconds, const std::string& db) { ZAPISZ_PREDKOSC(seconds, db); };
  s.pickFolder = [](const std::string& start) { return shell::ORVDIRSELECT(start, false); };
  s.pause = [](int hundredths) { pauseHundredths(hundredths); };
  s.secondsSinceMidnight = [] { return tav::secondsSinceMidnight(); };
  return s;
}

}  // namespace tav::engine

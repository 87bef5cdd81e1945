#include "engine/install_services.h"

#include <chrono>

#include "engine/database_driver.h"
#include "engine/release.h"
#include "engine/self_test.h"
#include "engine/timing.h"
#include "library/install_record.h"
#include "library/kit_archive.h"
#include "library/progress.h"
#include "platform/core/services.h"
#include "platform/core/work_tick.h"
#include "shell/alarm.h"
#include "shell/dirselect.h"
#include "shell/helpers.h"
#include "shell/licznik.h"
#include "shell/runwide.h"

namespace tav::engine {

namespace {

// The library's routines report to the one progress frame of the program.
class FrameProgress : public library::Progress {
 public:
  void restart(double total, std::string_view caption) override {
    shell::LICZNIK("NEW", total, caption);
  }
  void advance() override { shell::LICZNIK(); }
  // The window's events run at most every 0.1 s (Esc means nothing here); a window kept
  // alive moves its clock.
  void busy() override {
    workTickCheck();
    const auto now = std::chrono::steady_clock::now();
    if (now - served_ < std::chrono::milliseconds(100)) return;
    served_ = now;
    shell::NIC();
  }

 private:
  std::chrono::steady_clock::time_point served_{};
};

}  // namespace

InstallServices realInstallServices() {
  InstallServices s;
  s.messageBox = [](std::string_view kind, std::string_view title, std::string_view text,
               const std::vector<std::string>& captions, std::optional<int> timeout) -> int {
    if (kind >= "4") return shell::ALARM({}, kind, title, text, captions).option;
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
    library::REJESTRY(prog, db, year, {r.wersja_p, r.wersja_b, r.cPulpit, r.cMenu});
  };
  s.installProgramFiles = [](gui::Dialog* dialog, const std::string& prog, const std::string& db,
                 ProgressWindow& w, const std::string& tav) {
    const Release& rel = release();
    return rel.win2win ? rel.win2win(dialog, prog, db, w, tav) : false;
  };
  s.archiveKit = [](const std::string& db) {
    FrameProgress frame;
    library::PAKUJ_DO_ZIPA(db, shell::rw().wersja_p, frame);
  };
  s.storeDuration = [](double seconds, const std::string& db) { ZAPISZ_PREDKOSC(seconds, db); };
  s.pickFolder = [](const std::string& start) { return shell::ORVDIRSELECT(start, false); };
  s.pause = [](int hundredths) { pauseHundredths(hundredths); };
  s.secondsSinceMidnight = [] { return tav::secondsSinceMidnight(); };
  return s;
}

}  // namespace tav::engine

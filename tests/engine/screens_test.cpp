// The two installation screens over the main window, driven by posted events, with the
// services of their workers scripted.
#include <gtest/gtest.h>

#include "platform/core/settings.h"
#include "engine/screens.h"
#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "shell/mainwindow.h"
#include "shell/runwide.h"

namespace tav::engine {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::screenshot;

// Sets the run-wide values the screens read: version, year, program folder and database folder. It
// also scripts their services. The message box records each title and answers 0. The folder picker
// records the folder it starts from and hands out the entries of picks front first, returning an
// empty string (a cancel) once they run out.
class Screens : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    auto& r = shell::rw();
    r.wersja_p = "26.01.040";
    r.wersja_b = "026.01.040";
    // The year shows in the group captions and in the default program path.
    settings().roczek = "2026";
    r.h_org = 370;
    r.fh11 = 11;
    // Prefills the program folder field of the upgrade screen.
    r.cProgram = "C:\\TAV\\";
    r.cBaza = "";
    setScreenServices([this] {
      InstallServices s;
      s.messageBox = [this](std::string_view, std::string_view title, std::string_view,
                       const std::vector<std::string>&, std::optional<int>) {
        titles.emplace_back(title);
        return 0;
      };
      s.pickFolder = [this](const std::string& start) {
        starts.push_back(start);
        std::string f = picks.empty() ? "" : picks.front();
        if (!picks.empty()) picks.erase(picks.begin());
        return f;
      };
      return s;
    });
  }
  void TearDown() override {
    // Both hooks are reset so that later tests get the real services and no stale callback.
    setScreenServices(nullptr);
    setScreenShownHook(nullptr);
    GuiTest::TearDown();
  }
  // Opens a screen over the main window, as its button does.
  void open(int button) {
    // The screen runs its own event loop, so open returns only after the screen closes. Everything
    // that drives the screen must already be posted from the shown hook.
    shell::MainWindow mw({UPGRADE, PIERWSZA_INSTALACJA});
    mw.dialog()->drawingArea()->disable();
    (button == 2 ? UPGRADE : PIERWSZA_INSTALACJA)(mw.dialog());
  }
  std::vector<std::string> titles, starts, picks;
};

TEST_F(Screens, UpgradeScreenLayoutPickerAndReturn) {
  ScreenParts seen;
  Point poprzedni, zainstaluj, group, field, picker;
  Size buttonSize, groupSize, fieldSize, pickerSize;
  std::string caption;
  // Runs once the screen is shown, before its loop takes events. The positions are copied out here
  // because the checks run after open returns.
  setScreenShownHook([&](const ScreenParts& p) {
    seen = p;
    poprzedni = p.poprzedni->position();
    zainstaluj = p.zainstaluj->position();
    buttonSize = p.zainstaluj->size();
    group = p.group1->position();
    groupSize = p.group1->size();
    caption = p.group1->caption();
    field = p.oSle1->position();
    fieldSize = p.oSle1->size();
    picker = p.picker1->position();
    pickerSize = p.picker1->size();
    EXPECT_EQ(p.oSle1->text(), "C:\\TAV\\");
    EXPECT_TRUE(p.oSle1->hasFocus());
    screenshot(p.dialog->widget(), "upgrade_screen");
    // Two answers: the first picker activation takes D:\NOWY\, the second is cancelled.
    picks = {"D:\\NOWY\\", ""};
    PostAppEvent(kEventActivate, 0, 0, p.picker1);  // chooses D:\NOWY\ .
    PostAppEvent(kEventActivate, 0, 0, p.picker1);  // cancelled: the field keeps it
    PostAppEvent(kEventActivate, 0, 0, p.poprzedni);
  });
  // Button 2 opens the upgrade screen and 3 the first installation screen.
  open(2);
  // Main window drawing area 622 x 226: m 18, bw 248, bh 30.83, gh 61.67, e 24.67.
  EXPECT_EQ(zainstaluj, (Point{18, 18}));
  // Right-aligned: 622 - 18 - 248 = 356.
  EXPECT_EQ(poprzedni, (Point{622 - 18 - 248, 18}));
  EXPECT_EQ(buttonSize, (Size{248, 31}));
  // The group sits at the bottom: 226 - 62 - 18 = 146, with the height 61.67 rounded to 62.
  EXPECT_EQ(group, (Point{18, 226 - 62 - 18}));
  EXPECT_EQ(groupSize, (Size{586, 62}));
  EXPECT_EQ(caption, std::string("Wybierz katalog, w którym masz zainstalowany PROGRAM TAV na rok 2026"_852));
  EXPECT_EQ(field, (Point{4, 4}));
  EXPECT_EQ(fieldSize, (Size{537, 25}));
  EXPECT_EQ(picker, (Point{553, 4}));
  EXPECT_EQ(pickerSize, (Size{25, 25}));
  // The second picker starts from D:\NOWY\, so the first choice was written into the field. The
  // cancel left it there.
  EXPECT_EQ(starts, (std::vector<std::string>{"C:\\TAV\\", "D:\\NOWY\\"}));
  // Leaving through poprzedni shows no message box.
  EXPECT_TRUE(titles.empty());
}

TEST_F(Screens, UpgradeScreenStaysOpenAfterARefusedFolder) {
  shell::rw().cProgram = "";
  setScreenShownHook([&](const ScreenParts& p) {
    EXPECT_EQ(p.oSle1->text(), "");
    picks = {""};
    PostAppEvent(kEventActivate, 0, 0, p.picker1);    // an empty field starts at C:\ .
    PostAppEvent(kEventActivate, 0, 0, p.zainstaluj); // refused: no folder
    PostAppEvent(kEventKeyboard, kKeyEsc, 0, p.zainstaluj);  // Esc closes the screen
  });
  open(2);
  EXPECT_EQ(starts, (std::vector<std::string>{"C:\\"}));
  // Installing with an empty field shows exactly one box, with this title, and the screen stays
  // open until Esc.
  EXPECT_EQ(titles, (std::vector<std::string>{std::string("Katalog Programu"_852)}));
}

TEST_F(Screens, AnyCloseEventEndsAScreen) {
  // A close event meant for no window of the screen (from the system) ends its loop: the
  // picker activated after it is never reached.
  for (int button : {2, 3}) {
    SCOPED_TRACE(button);
    starts.clear();
    setScreenShownHook([&](const ScreenParts& p) {
      picks = {""};
      // The close event has no target window. It still ends the screen's loop before the picker
      // activation is handled.
      PostAppEvent(kEventClose, 0, 0, nullptr);
      PostAppEvent(kEventActivate, 0, 0, p.picker1);
      PostAppEvent(kEventKeyboard, kKeyEsc, 0, p.zainstaluj);  // ends the screen on the old loop
    });
    open(button);
    EXPECT_TRUE(starts.empty());
    // Drops the events left over from this screen before the next button opens its screen.
    clearEvents();
  }
}

TEST_F(Screens, FirstInstallationScreenDefaultsAndEsc) {
  shell::rw().cProgram = "";
  shell::rw().cBaza = "";
  std::string program, database, caption2;
  Point group2, line;
  setScreenShownHook([&](const ScreenParts& p) {
    program = p.oSle1->text();
    database = p.oSle2->text();
    caption2 = p.group2->caption();
    group2 = p.group2->position();
    screenshot(p.dialog->widget(), "first_installation_screen");
    picks = {"E:\\BAZA\\"};
    PostAppEvent(kEventActivate, 0, 0, p.picker2);
    PostAppEvent(kEventKeyboard, kKeyEsc, 0, p.zainstaluj);  // closes without installing
  });
  open(3);
  // With no program folder set, the field is filled with a default path that ends in the year,
  // 2026.
  EXPECT_EQ(program, "c:\\Quendris\\Tav\\2026\\");
  EXPECT_EQ(database, "");
  EXPECT_EQ(caption2,
            std::string("Wybierz katalog w którym zostanie (lub już jest) zainstalowana BAZA DANYCH"_852));
  EXPECT_EQ(group2, (Point{18, 67}));  // 226 - 2 x 61.67 - 2 x 18, rounded
  // The database field is empty, so its picker starts at C:\.
  EXPECT_EQ(starts, (std::vector<std::string>{"C:\\"}));
  EXPECT_TRUE(titles.empty());
}

}  // namespace
}  // namespace tav::engine

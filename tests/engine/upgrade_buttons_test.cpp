// The upgrade screen's two buttons with their event blocks, in a screen loop of their own.
#include "engine/upgrade_buttons.h"

#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "shell/runwide.h"

namespace tav::engine {
namespace {

using namespace tav::literals;
using gui::testing::pressKey;

class UpgradeButtonsTest : public gui::testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    gui::Dialog::Options o;
    o.title = "Aktualizacja programu";
    screen = new gui::Dialog(nullptr, {100, 100}, {630, 400}, o);
    poprzedni = new gui::PushButton(screen->drawingArea(), {30, 30}, {200, 30}, "Poprzedni ekran");
    zainstaluj = new gui::PushButton(screen->drawingArea(), {300, 30}, {200, 30}, "Zainstaluj Program");
    for (gui::PushButton* b : {poprzedni, zainstaluj}) b->setFont({"Arial", shell::rw().fh12});
    upgradeButtonBlocks(poprzedni, zainstaluj);
    poprzedni->onActivate = [this] { done = true; };
    zainstaluj->onActivate = [this] { ++installs; };
    screen->show();
    poprzedni->setFocus();
  }
  // The screen's loop over what is waiting: ends on the close event or the done flag.
  void serve() {
    for (gui::Event e = gui::AppEvent(2); e.code && !closed && !done; e = gui::AppEvent(2)) {
      if (e.code == gui::kEventClose) closed = true;
      else gui::dispatch(e);
    }
  }
  gui::Dialog* screen = nullptr;
  gui::PushButton* poprzedni = nullptr;
  gui::PushButton* zainstaluj = nullptr;
  bool done = false, closed = false;
  int installs = 0;
};

TEST_F(UpgradeButtonsTest, FocusAndPointerMakeTheCaptionBold) {
  serve();
  EXPECT_TRUE(poprzedni->font().bold);
  pressKey(Qt::Key_Tab);
  serve();
  EXPECT_TRUE(zainstaluj->hasFocus());
  EXPECT_TRUE(zainstaluj->font().bold);
  EXPECT_FALSE(poprzedni->font().bold);
  // The pointer over "Poprzedni ekran", then leaving it.
  poprzedni->onEnter();
  EXPECT_TRUE(poprzedni->font().bold);
  poprzedni->onLeave();
  EXPECT_FALSE(poprzedni->font().bold);
  // Focus leaving while the pointer stays: the last event wins, plain.
  zainstaluj->onEnter();
  pressKey(Qt::Key_Left);  // Left moves forward: to the next button
  serve();
  EXPECT_TRUE(poprzedni->hasFocus());
  EXPECT_FALSE(zainstaluj->font().bold);
  EXPECT_EQ(installs, 0);
}

TEST_F(UpgradeButtonsTest, EnterActivatesAndEscClosesWithoutInstalling) {
  zainstaluj->setFocus();
  pressKey(Qt::Key_Return);
  serve();
  EXPECT_EQ(installs, 1);
  pressKey(Qt::Key_Escape);
  serve();
  EXPECT_TRUE(closed);
  EXPECT_EQ(installs, 1);
  closed = false;
  poprzedni->setFocus();
  pressKey(Qt::Key_Return);
  serve();
  EXPECT_TRUE(done);
  EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace tav::engine

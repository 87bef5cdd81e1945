#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "shell/alarm.h"
#include "shell/mainwindow.h"
#include "shell/runwide.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::soon;

class MainWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    rw().wersja_p = "26.01.040";
    rw().h_org = 370;
  }
  Screens counting() {
    return {[this](Dialog* w) {
              ++upgrades;
              owner = w;
              areaEnabledInside = w->drawingArea()->isEnabled();
            },
            [this](Dialog*) { ++firsts; }};
  }
  int upgrades = 0, firsts = 0;
  Dialog* owner = nullptr;
  bool areaEnabledInside = true;
};

TEST_F(MainWindowTest, LayoutTitleAndFocusAtStart) {
  MainWindow mw(counting());
  Dialog* d = mw.dialog();
  EXPECT_EQ(d->title(), std::string("Instalacja programu TAV wersja 26.01.040"));
  EXPECT_EQ(d->widget()->windowTitle(), QString::fromUtf8("Instalacja programu TAV wersja 26.01.040"));
  EXPECT_EQ(d->icon(), 100);
  EXPECT_EQ(d->size(), (Size{630, 260}));
  EXPECT_EQ(d->position(), (Point{197, 254}));
  EXPECT_EQ(d->drawingArea()->size(), (Size{622, 226}));
  EXPECT_EQ(appWindow(), d);

  struct Expect {
    std::string_view caption;
    Point at;
  } expect[] = {
      {"Napraw Bazę danych"_852, {30, 30}},
      {"Napraw instalację Programu"_852, {30, 75}},
      {"Aktualizacja programu"_852, {30, 120}},
      {"Pierwsza instalacja programu"_852, {30, 165}},
      {"Zakończ instalację"_852, {338, 30}},
  };
  ASSERT_EQ(mw.buttons().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(mw.buttons()[i]->caption(), std::string(expect[i].caption));
    EXPECT_EQ(mw.buttons()[i]->position(), expect[i].at) << i;
    EXPECT_EQ(mw.buttons()[i]->size(), (Size{248, 30}));
  }
  EXPECT_EQ(mw.bitmap()->position(), (Point{308, 83}));
  EXPECT_EQ(mw.bitmap()->size(), (Size{284, 113}));
  // Tab order is creation order.
  QWidget* w = mw.buttons()[0];
  for (int i = 1; i < 5; ++i) {
    do w = w->nextInFocusChain(); while (w->focusPolicy() == Qt::NoFocus);
    EXPECT_EQ(w, mw.buttons()[i]->widget());
  }
  // "Aktualizacja programu" has the focus and a bold caption; the others are plain.
  EXPECT_TRUE(mw.buttons()[2]->hasFocus());
  EXPECT_TRUE(mw.buttons()[2]->font().bold);
  EXPECT_FALSE(mw.buttons()[0]->font().bold);
  gui::testing::screenshot(d, "main_window");
}

TEST_F(MainWindowTest, ArrowsMoveTheFocusUpForwardDownBack) {
  MainWindow mw(counting());
  auto& b = mw.buttons();
  struct Step {
    int key;
    int focused;  // index of the button that has the focus after the key
  } steps[] = {
      {Qt::Key_Up, 3}, {Qt::Key_Down, 2}, {Qt::Key_Down, 1}, {Qt::Key_Left, 2}, {Qt::Key_Right, 1},
  };
  for (const Step& s : steps) {
    pressKey(s.key);
    for (Event e = AppEvent(2); e.code; e = AppEvent(2)) dispatch(e);
    EXPECT_TRUE(b[s.focused]->hasFocus()) << s.key;
    EXPECT_TRUE(b[s.focused]->font().bold) << s.key;
  }
  // The button that lost the focus is plain again.
  EXPECT_FALSE(b[2]->font().bold);
}

TEST_F(MainWindowTest, EnterOpensTheUpgradeOnceAndGivesTheFocusBack) {
  MainWindow mw(counting());
  pressKey(Qt::Key_Return);  // on "Aktualizacja programu"
  pressKey(Qt::Key_Escape);  // after the screen has returned
  mw.run();
  EXPECT_EQ(upgrades, 1);
  EXPECT_EQ(firsts, 0);
  EXPECT_FALSE(areaEnabledInside);  // the drawing area is disabled while the screen runs
  EXPECT_EQ(mw.dialog(), nullptr);  // Esc ended the loop and the window is gone
}

TEST_F(MainWindowTest, AfterAScreenReturnsItsButtonHasTheFocusAndAllTakeInput) {
  MainWindow mw(counting());
  mw.buttons()[3]->setFocus();
  pressKey(Qt::Key_Return);  // "Pierwsza instalacja programu"
  for (Event e = AppEvent(2); e.code; e = AppEvent(2)) dispatch(e);
  EXPECT_EQ(firsts, 1);
  EXPECT_TRUE(mw.dialog()->drawingArea()->isEnabled());
  EXPECT_TRUE(mw.buttons()[3]->hasFocus());
  EXPECT_TRUE(mw.buttons()[3]->font().bold);
  // The repair buttons do nothing; the caption stays bold.
  mw.buttons()[0]->setFocus();
  pressKey(Qt::Key_Return);
  for (Event e = AppEvent(2); e.code; e = AppEvent(2)) dispatch(e);
  EXPECT_EQ(upgrades + firsts, 1);
  EXPECT_TRUE(mw.buttons()[0]->font().bold);
}

TEST_F(MainWindowTest, EndButtonAndCloseBoxEndTheLoop) {
  {
    MainWindow mw(counting());
    mw.buttons()[4]->click();
    mw.run();
    EXPECT_TRUE(mw.koniec());
  }
  {
    MainWindow mw(counting());
    mw.dialog()->widget()->close();
    mw.run();
    EXPECT_EQ(mw.dialog(), nullptr);
  }
}

TEST_F(MainWindowTest, CloseRequestOfAnotherWindowDoesNotEndTheMainLoop) {
  MainWindow mw(counting());
  // Esc on a message box's button posts a close request to the box, which is gone before
  // the main loop runs again; the main window must stay.
  soon([] { pressKey(Qt::Key_Escape); });
  EXPECT_EQ(ALARM({}, "4", "U", "Pytanie"), 0);
  // Nor does the close request of another window that is still there.
  Dialog::Options o;
  Dialog other(nullptr, {0, 0}, {200, 100}, o);
  PostAppEvent(kEventClose, 0, 0, other.drawingArea());
  soon([&] { mw.buttons()[4]->click(); });
  mw.run();
  EXPECT_TRUE(mw.koniec());
}

}  // namespace
}  // namespace tav::shell

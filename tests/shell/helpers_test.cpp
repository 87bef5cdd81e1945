#include "platform/gui/gui_testing.h"
#include "shell/helpers.h"
#include "shell/runwide.h"

namespace tav::shell {
namespace {

using namespace gui;
using gui::testing::GuiTest;
using gui::testing::pressKey;

class HelpersTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Dialog::Options o;
    o.title = "Pomocnicze";
    d = new Dialog(nullptr, {100, 100}, {400, 200}, o);
    a = new PushButton(d->drawingArea(), {10, 10}, {100, 30}, "A");
    b = new PushButton(d->drawingArea(), {120, 10}, {100, 30}, "B");
    d->show();
    a->show();
    b->show();
  }
  Dialog* d = nullptr;
  PushButton* a = nullptr;
  PushButton* b = nullptr;
};

TEST_F(HelpersTest, DpAndPpSetBoldOrPlainInTheRunsButtonSize) {
  a->setFont({"Times New Roman", 8, false, true});
  DP(a);
  EXPECT_EQ(a->font(), (FontSpec{"Times New Roman", 12, true, false}));
  EXPECT_TRUE(a->QWidget::font().bold());
  EXPECT_EQ(a->QWidget::font().pointSize(), 12);
  DP(a);
  EXPECT_TRUE(a->font().bold);
  PP(a);
  PP(a);
  EXPECT_EQ(a->font(), (FontSpec{"Times New Roman", 12, false, false}));
}

TEST_F(HelpersTest, KeyHandlerPostsCloseActivateAndFocusMoves) {
  struct Case {
    int key;
    int code;     // event posted, 0: none
    long p1;
    bool toParent;
  } cases[] = {
      {kKeyEsc, kEventClose, 0, true},
      {kKeyEnter, kEventActivate, 0, false},
      {kKeyLeft, kEventKeyboard, kKeyTab, true},
      {kKeyUp, kEventKeyboard, kKeyTab, true},
      {kKeyRight, kEventKeyboard, kKeyShiftTab, true},
      {kKeyDown, kEventKeyboard, kKeyShiftTab, true},
      {'a', 0, 0, false},
      {kKeyF1, 0, 0, false},
      {kKeyTab, 0, 0, false},
      {kKeySpace, 0, 0, false},
  };
  for (const Case& c : cases) {
    clearEvents();
    KEYHANDLER(c.key, a);
    Event e = AppEvent(0);
    EXPECT_EQ(e.code, c.code) << c.key;
    if (!c.code) continue;
    EXPECT_EQ(e.p1, c.p1) << c.key;
    EXPECT_EQ(e.object(), c.toParent ? static_cast<Xbp*>(d->drawingArea()) : a) << c.key;
  }
}

TEST_F(HelpersTest, NicOnAnEmptyQueueReturnsFalseAtOnce) {
  // At once: one look at the queue that waits a hundredth of a second at most (what a
  // time-out of AppEvent holds to is the queue's own test).
  std::vector<int> waits;
  setAppEventProbe([&](int t) { waits.push_back(t); });
  const bool esc = NIC();
  setAppEventProbe({});
  EXPECT_FALSE(esc);
  EXPECT_EQ(waits, std::vector<int>{1});
}

TEST_F(HelpersTest, NicSwallowsALeadingEscAndDeliversTheRest) {
  std::vector<int> seenA;
  int activated = 0;
  a->onKeyboard = [&](int k) { seenA.push_back(k); };
  b->onActivate = [&] { ++activated; };
  a->setFocus();

  // Esc alone: true, and no window sees it.
  pressKey(Qt::Key_Escape);
  EXPECT_TRUE(NIC());
  EXPECT_TRUE(seenA.empty());

  // A click, then Esc: both reach their windows, and NIC says Esc.
  b->click();
  pressKey(Qt::Key_Escape);
  EXPECT_TRUE(NIC());
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(seenA, std::vector<int>{kKeyEsc});

  // Several Esc presses: true once, nothing left behind.
  seenA.clear();
  for (int i = 0; i < 3; ++i) pressKey(Qt::Key_Escape);
  EXPECT_TRUE(NIC());
  EXPECT_EQ(pendingEvents(), 0u);
  EXPECT_EQ(seenA.size(), 2u);
  EXPECT_FALSE(NIC());
}

}  // namespace
}  // namespace tav::shell

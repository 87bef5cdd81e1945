#include <QImage>
#include <QLineEdit>

#include "platform/core/codepage.h"
#include "platform/gui/alert.h"
#include "platform/gui/resources.h"
#include "platform/gui/text.h"
#include "platform/gui/gui_testing.h"

namespace tav::gui {
namespace {

using namespace tav::literals;
using testing::GuiTest;
using testing::pressKey;

TEST_F(GuiTest, WindowsAndControlsKeepBottomLeftPositions) {
  Dialog::Options o;
  o.title = "Okno";
  o.fixed = false;
  Dialog d(nullptr, {197, 254}, {630, 260}, o);
  // The outer size includes the frame allowance; Qt's client size does not.
  EXPECT_EQ(d.size(), (Size{630, 260}));
  EXPECT_EQ(d.drawingArea()->size(), (Size{622, 226}));
  EXPECT_EQ(d.position(), (Point{197, 254}));
  EXPECT_EQ(d.QWidget::pos(), QPoint(197, 768 - 254 - 260));

  struct Case {
    Point at;
    Size size;
    QPoint qtTopLeft;  // in a 622 x 226 client area
  } cases[] = {
      {{0, 0}, {10, 10}, {0, 216}},
      {{30, 30}, {248, 30}, {30, 166}},
      {{308, 83}, {284, 113}, {308, 30}},
      {{0, 216}, {622, 10}, {0, 0}},
  };
  for (const Case& c : cases) {
    auto* s = new Static(d.drawingArea(), c.at, c.size, Static::RaisedBox);
    EXPECT_EQ(s->QWidget::pos(), c.qtTopLeft) << c.at.x << "," << c.at.y;
    EXPECT_EQ(s->position(), c.at);
  }
  // A taller window keeps its children at the same distance from its bottom edge.
  auto* b = new PushButton(d.drawingArea(), {30, 30}, {100, 30}, "OK");
  d.setSize({630, 360});
  EXPECT_EQ(d.position(), (Point{197, 254}));
  EXPECT_EQ(b->QWidget::pos(), QPoint(30, 326 - 30 - 30));
  EXPECT_EQ(b->position(), (Point{30, 30}));
}

TEST(GuiKeys, QtKeysMapToTheSystemsCodes) {
  initApplication();
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    int code;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, {}, kKeyEsc},
      {Qt::Key_Return, Qt::NoModifier, "\r", kKeyEnter},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", kKeyEnter},
      {Qt::Key_Tab, Qt::NoModifier, "\t", kKeyTab},
      {Qt::Key_Backtab, Qt::ShiftModifier, {}, kKeyShiftTab},
      {Qt::Key_Left, Qt::NoModifier, {}, kKeyLeft},
      {Qt::Key_Up, Qt::NoModifier, {}, kKeyUp},
      {Qt::Key_Right, Qt::NoModifier, {}, kKeyRight},
      {Qt::Key_Down, Qt::NoModifier, {}, kKeyDown},
      {Qt::Key_Insert, Qt::NoModifier, {}, kKeyInsert},
      {Qt::Key_Space, Qt::NoModifier, " ", kKeySpace},
      {Qt::Key_H, Qt::AltModifier, "h", kKeyAltH},
      {Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {Qt::Key_P, Qt::ShiftModifier, "P", 'P'},
      {0, Qt::NoModifier, QString::fromUtf8("ł"), 0x88},
      {0, Qt::NoModifier, QString::fromUtf8("€"), 0},  // not in code page 852
      {Qt::Key_Shift, Qt::ShiftModifier, {}, 0},
  };
  for (const Case& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
    EXPECT_EQ(keyCode(e), c.code) << c.key << " " << c.text.toStdString();
  }
}

TEST_F(GuiTest, QueueWaitsAtMostItsTimeOutAndDropsEventsOfDestroyedWindows) {
  auto t0 = std::chrono::steady_clock::now();
  Event e = AppEvent(5);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(e.code, kEventNone);
  EXPECT_GE(ms, 40);
  EXPECT_LT(ms, 1000);

  Dialog::Options o;
  auto* d = new Dialog(nullptr, {0, 0}, {200, 100}, o);
  auto* b = new PushButton(d->drawingArea(), {10, 10}, {80, 24}, "B");
  PostAppEvent(kEventActivate, 0, 0, b);
  PostAppEvent(kEventClose, 0, 0, d->drawingArea());
  PostAppEvent(4711, 1, 2, nullptr);  // an event without a target stays
  d->destroy();
  e = AppEvent(0);
  EXPECT_EQ(e.code, 4711);
  EXPECT_EQ(e.p1, 1);
  EXPECT_EQ(AppEvent(0).code, kEventNone);
}

TEST_F(GuiTest, KeysAndClicksAreQueuedForTheLoopsAndHandledWhenDispatched) {
  Dialog::Options o;
  o.title = "Klawisze";
  auto* d = new Dialog(nullptr, {100, 100}, {300, 150}, o);
  auto* b1 = new PushButton(d->drawingArea(), {10, 10}, {80, 24}, "Jeden");
  auto* b2 = new PushButton(d->drawingArea(), {100, 10}, {80, 24}, "Dwa");
  int activated1 = 0, activated2 = 0;
  std::vector<int> keys;
  b1->onActivate = [&] { ++activated1; };
  b2->onActivate = [&] { ++activated2; };
  b1->onKeyboard = [&](int k) { keys.push_back(k); };
  d->show();
  b1->show();
  b2->show();
  b1->setFocus();
  ASSERT_TRUE(b1->hasFocus());

  // Enter on a push button is only queued: Qt's default-button handling is off.
  pressKey(Qt::Key_Return);
  Event e = AppEvent(0);
  ASSERT_EQ(e.code, kEventKeyboard);
  EXPECT_EQ(e.p1, kKeyEnter);
  EXPECT_EQ(e.object(), b1);
  dispatch(e);
  EXPECT_EQ(keys, std::vector<int>{kKeyEnter});
  EXPECT_EQ(activated1, 0);

  // A click is queued as the activate event.
  b2->click();
  e = AppEvent(0);
  EXPECT_EQ(e.code, kEventActivate);
  EXPECT_EQ(activated2, 0);
  dispatch(e);
  EXPECT_EQ(activated2, 1);

  // Tab handed to a button moves the focus in creation order; Shift+Tab back.
  pressKey(Qt::Key_Tab);
  dispatch(AppEvent(0));
  EXPECT_TRUE(b2->hasFocus());
  PostAppEvent(kEventKeyboard, kKeyShiftTab, 0, d->drawingArea());
  dispatch(AppEvent(0));
  EXPECT_TRUE(b1->hasFocus());

  // Arrows do not move the focus by themselves on push buttons.
  pressKey(Qt::Key_Right);
  dispatch(AppEvent(0));
  EXPECT_TRUE(b1->hasFocus());

  // The close box is queued as the close event of the window; the window stays.
  d->close();
  e = AppEvent(0);
  EXPECT_EQ(e.code, kEventClose);
  EXPECT_EQ(e.object(), d);
  EXPECT_TRUE(d->isVisible());
}

TEST_F(GuiTest, EntryFieldTakesTypedTextAndRefusesCharactersOutsideCodePage852) {
  Dialog::Options o;
  auto* d = new Dialog(nullptr, {100, 100}, {300, 150}, o);
  auto* sle = new Sle(d->drawingArea(), {10, 10}, {200, 24}, 5);
  d->show();
  sle->show();
  sle->setFocus();
  for (QString s : {QString("a"), QString::fromUtf8("ż"), QString::fromUtf8("€"), QString("b"),
                    QString("c"), QString("d"), QString("e")}) {
    pressKey(0, Qt::NoModifier, s);
    for (Event e = AppEvent(0); e.code; e = AppEvent(0)) dispatch(e);
  }
  // the euro sign is refused, and the field holds at most five characters
  EXPECT_EQ(sle->text(), "a"_852.data() + std::string("\xBE") + "bcd");
  sle->setText("Zażółć"_852);
  EXPECT_EQ(sle->QLineEdit::text(), QString::fromUtf8("Zażół"));
}

TEST_F(GuiTest, TreeItemsShowTheImageOfTheirStateAndMarkingRunsTheCallback) {
  Dialog::Options o;
  auto* d = new Dialog(nullptr, {100, 100}, {300, 300}, o);
  auto* tree = new TreeView(d->drawingArea(), {10, 10}, {250, 200});
  std::vector<std::string> marked, expanded;
  tree->onItemMarked = [&](TreeItem* it) { marked.push_back(it->data); };
  tree->onItemExpanded = [&](TreeItem* it) { expanded.push_back(it->data); };
  TreeItem* c = tree->addItem(nullptr, "C:\\", 2102, 2102, 2102);
  c->data = "C:\\";
  TreeItem* x = tree->addItem(c, "Księgi"_852, 2105, 2106, 2106);
  x->data = "C:\\Księgi\\"_852;
  TreeItem* y = tree->addItem(x, "y", 2105, 2106, 2106);
  d->show();
  tree->show();
  marked.clear();  // the tree marks its first item when it takes the focus
  EXPECT_EQ(x->caption(), std::string("Księgi"_852));
  EXPECT_EQ(x->text(0), QString::fromUtf8("Księgi"));
  EXPECT_EQ(tree->childrenOf(nullptr), std::vector<TreeItem*>{c});
  EXPECT_EQ(y->parentItem(), x);

  tree->setSelected(x);  // opens C:\ on the way
  EXPECT_EQ(tree->selected(), x);
  EXPECT_EQ(marked, std::vector<std::string>{x->data});
  EXPECT_TRUE(tree->isExpanded(c));
  tree->expand(x, true);
  EXPECT_TRUE(tree->isExpanded(x));
  EXPECT_TRUE(expanded.empty());  // expanding from code runs no callback
  // The user expanding an item runs it.
  tree->expand(x, false);
  tree->QTreeView::expand(tree->indexFromItem(x));
  EXPECT_EQ(expanded, std::vector<std::string>{x->data});

  // The item under a point of the control.
  Point p = tree->itemPosition(y);
  EXPECT_EQ(tree->itemAt(p), y);
  tree->removeItem(y);
  EXPECT_TRUE(x->childItems().empty());
}

TEST_F(GuiTest, MenuItemsKeepAccessKeysAndRunTheirActions) {
  Dialog::Options o;
  auto* d = new Dialog(nullptr, {100, 100}, {300, 300}, o);
  Menu m(d->drawingArea());
  int chosen = 0;
  m.addItem("~Wybierz", [&] { chosen = 1; });
  m.addItem("~Rozwiń"_852, [&] { chosen = 2; });
  m.addSeparator();
  m.addItem("~Skasuj", [&] { chosen = 4; });
  m.setDefaultItem(1);
  EXPECT_EQ(m.itemCount(), 4);
  EXPECT_EQ(m.qmenu()->actions()[1]->text(), QString::fromUtf8("&Rozwiń"));
  EXPECT_EQ(m.qmenu()->defaultAction(), m.qmenu()->actions()[0]);
  m.setItem(2, "~Zwiń"_852, [&] { chosen = 22; });
  EXPECT_EQ(m.itemCaption(2), std::string("~Zwiń"_852));
  m.qmenu()->actions()[1]->trigger();
  EXPECT_EQ(chosen, 22);
  m.select(3);  // the separator does nothing
  EXPECT_EQ(chosen, 22);
  m.select(4);
  EXPECT_EQ(chosen, 4);
}

TEST_F(GuiTest, FilledBoxIsDrawnAtOnceInsideTheControl) {
  Dialog::Options o;
  auto* d = new Dialog(nullptr, {100, 100}, {400, 200}, o);
  auto* bar = new Static(d->drawingArea(), {12, 12}, {302, 24}, Static::RaisedBox);
  d->show();
  bar->fillBox({1, 1}, {150, 22}, paletteColor(kClrPink));
  EXPECT_EQ(bar->filledWidth(), 150);
  QImage img = bar->grab().toImage();
  EXPECT_EQ(img.pixelColor(75, 12), QColor(255, 0, 255));
  EXPECT_NE(img.pixelColor(200, 12), QColor(255, 0, 255));
  bar->fillBox({1, 1}, {0, 0}, QColor());
  EXPECT_EQ(bar->filledWidth(), 0);
}

TEST(GuiResources, EveryIconAndTheBitmapAreThere) {
  initApplication();
  for (int id : {100, 101, 102, 103, 104, 2101, 2102, 2103, 2104, 2105, 2106, 2107}) {
    QIcon icon = resourceIcon(id);
    ASSERT_FALSE(icon.isNull()) << id;
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16))) << id;
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32))) << id;
  }
  EXPECT_TRUE(resourceIcon(2099).isNull());
  EXPECT_EQ(resourceBitmap(200).size(), QSize(292, 105));
}

TEST(GuiText, TextBoxesAndCompoundFontNames) {
  initApplication();
  FontSpec f = compoundFont("8.Arial");
  EXPECT_EQ(f.family, "Arial");
  EXPECT_EQ(f.points, 8);
  FontSpec tnr{"Times New Roman", 13};
  TextBox one = textBox(tnr, "Zamknij");
  TextBox two = textBox(tnr, "Zamknij to okno");
  EXPECT_GT(two.width, one.width);
  EXPECT_EQ(one.height, two.height);
  EXPECT_GT(one.height, one.ascent);
  EXPECT_EQ(qs("Łódź"_852), QString::fromUtf8("Łódź"));
  EXPECT_EQ(cp852(QString::fromUtf8("Łódź")), std::string("Łódź"_852));
}

TEST(GuiAlert, AlertHookReceivesTheText) {
  std::string seen;
  AlertHook old = setAlertHook([&](const std::string& t) { seen = t; });
  alertBox("Nie mogę"_852);
  setAlertHook(old);
  EXPECT_EQ(seen, std::string("Nie mogę"_852));
}

}  // namespace
}  // namespace tav::gui

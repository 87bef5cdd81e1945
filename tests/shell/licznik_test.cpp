#include <QFontMetrics>
#include <QImage>

#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "platform/gui/text.h"
#include "shell/licznik.h"
#include "shell/runwide.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;

TEST(LicznikFill, CountsShareOfTheBarRoundedHalfUp) {
  struct Case {
    double count;
    int bar;
    double max;
    int filled;
  } cases[] = {
      {50, 300, 100, 150}, {1, 300, 3, 100}, {3, 300, 3, 300}, {4, 300, 3, -1},
      {1, 300, 8, 38},     {1, 300, 2.5, 120}, {2, 300, 2.5, 240}, {3, 300, 2.5, -1},
      {0, 300, 0, -1},     {1, 300, 0, -1},    {-5, 300, 10, -150}, {40, 300, 42, 286},
  };
  for (const Case& c : cases)
    EXPECT_EQ(licznikFilled(c.count, c.bar, c.max), c.filled) << c.count << "/" << c.max;
}

class LicznikTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    rw().fh8 = 8;
    Dialog::Options o;
    o.title = "Postęp";
    win = new Dialog(nullptr, {100, 100}, {400, 150}, o);
    win->drawingArea()->setColorBG(bodyColor());
    win->show();
    LICZNIK({20, 20}, 326, 100, "Czynności przygotowawcze..."_852, win->drawingArea());
  }
  void TearDown() override {
    LICZNIK("DEL");
    GuiTest::TearDown();
  }
  int filled() { return licznikState().bar->filledWidth(); }
  Dialog* win = nullptr;
};

TEST_F(LicznikTest, CreateLaysOutTheFrameAndTheBar) {
  LicznikState s = licznikState();
  ASSERT_NE(s.frame, nullptr);
  EXPECT_EQ(s.frame->size(), (Size{326, 60}));
  EXPECT_EQ(s.frame->position(), (Point{20, 20}));
  EXPECT_EQ(s.bar->size(), (Size{302, 24}));
  EXPECT_EQ(s.bar->position(), (Point{12, 12}));
  EXPECT_EQ(s.barW, 300);
  EXPECT_EQ(s.barH, 22);
  EXPECT_EQ(s.frame->caption(), std::string("Czynności przygotowawcze..."_852));
  EXPECT_EQ(s.frame->font().points, 8);
  EXPECT_TRUE(s.frame->font().italic);
  EXPECT_EQ(s.frame->font().widthClass, 1);
  // Times New Roman has no narrow face: the caption keeps the family's own width rather than
  // squeezed, unreadable glyphs.
  const std::string caption("Czynności przygotowawcze..."_852);
  EXPECT_EQ(QFontMetrics(s.frame->widget()->font()).horizontalAdvance(qs(caption)),
            textBox({"Times New Roman", 8, false, true}, caption).width);
  EXPECT_EQ(filled(), 0);
}

TEST_F(LicznikTest, AdvancesDrawOnlyWhenTheBarGrows) {
  for (int i = 0; i < 40; ++i) LICZNIK();
  EXPECT_EQ(filled(), 120);
  gui::testing::screenshot(win, "licznik_40");
  QImage img = licznikState().bar->grab().toImage();
  EXPECT_EQ(img.pixelColor(60, 12), QColor(255, 0, 255));
  EXPECT_NE(img.pixelColor(200, 12), QColor(255, 0, 255));
  for (int i = 0; i < 10; ++i) LICZNIK();
  EXPECT_EQ(filled(), 150);
  LICZNIK(-5);  // lowers the count, the bar stays
  EXPECT_EQ(licznikState().count, 45);
  EXPECT_EQ(filled(), 150);
  LICZNIK(4);
  EXPECT_EQ(filled(), 150);
  LICZNIK(2);
  EXPECT_EQ(filled(), 153);
  LICZNIK(0, "Kopiowanie plików programu..."_852);  // caption only
  EXPECT_EQ(licznikState().frame->caption(), std::string("Kopiowanie plików programu..."_852));
  EXPECT_EQ(filled(), 153);
  LICZNIK(100, "Ponad"_852);  // above the total: caption changes, nothing drawn
  EXPECT_EQ(licznikState().frame->caption(), "Ponad");
  EXPECT_EQ(filled(), 153);
}

TEST_F(LicznikTest, RestartsWithFractionalAndZeroTotals) {
  LICZNIK("NEW", 2.5, "");
  EXPECT_EQ(licznikState().frame->caption(), std::string("Czynności przygotowawcze..."_852));
  LICZNIK();
  EXPECT_EQ(filled(), 120);
  LICZNIK();
  EXPECT_EQ(filled(), 240);
  LICZNIK();
  EXPECT_EQ(filled(), 240);

  LICZNIK("NEW", 42, "Indeksy");
  EXPECT_EQ(filled(), 0);
  LICZNIK(40);
  EXPECT_EQ(filled(), 286);
  LICZNIK(80);
  EXPECT_EQ(filled(), 286);

  // A total of 0 never draws, whatever the step (no division by zero).
  LICZNIK("NEW", 0, "Zero");
  for (double step : {0.0, 1.0, -1.0, 0.0}) LICZNIK(step);
  EXPECT_EQ(filled(), 0);
  EXPECT_EQ(licznikState().frame->caption(), "Zero");
}

TEST_F(LicznikTest, RemoveTwiceIsHarmless) {
  LICZNIK("DEL");
  EXPECT_EQ(licznikState().frame, nullptr);
  LICZNIK("DEL");
  EXPECT_EQ(licznikState().frame, nullptr);
}

}  // namespace
}  // namespace tav::shell

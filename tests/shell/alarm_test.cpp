#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "shell/alarm.h"
#include "shell/runwide.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::soon;

// What the test saw of the open box (values: the box is gone when ALARM returns).
struct Seen {
  Dialog* box = nullptr;  // valid only inside the box's loop
  std::string title;
  int icon = 0;
  Size size;
  Point position;
  bool ownedByDesktop = false;
  Xbp* owner = nullptr;
  std::vector<PushButton*> buttons;  // valid only inside the box's loop
  std::vector<std::string> captions;
  std::vector<Point> at;
  Size button;
  int focused = 0;  // number of the focused button, 0: none
  bool hasFrame = false;
  Size frame;
  Size panel;
  std::string panelCaption;
  int panelOptions = 0;
  QRgb panelColor = 0;
  int panelPoints = 0;
};

Seen look() {
  Seen s;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible() && d->icon() != 100 &&
                                             d->widget()->windowFlags() & Qt::WindowStaysOnTopHint)
      s.box = d;
  if (!s.box) return s;
  s.title = s.box->title();
  s.icon = s.box->icon();
  s.size = s.box->size();
  s.position = s.box->position();
  s.owner = s.box->owner();
  for (Xbp* c : s.box->drawingArea()->children()) {
    if (auto* b = dynamic_cast<PushButton*>(c)) {
      s.buttons.push_back(b);
      s.captions.push_back(b->caption());
      s.at.push_back(b->position());
      s.button = b->size();
      if (b->hasFocus()) s.focused = int(s.buttons.size());
    }
    if (auto* f = dynamic_cast<Static*>(c)) {
      s.hasFrame = true;
      s.frame = f->size();
      for (Xbp* p : f->children())
        if (auto* t = dynamic_cast<Static*>(p)) {
          s.panel = t->size();
          s.panelCaption = t->caption();
          s.panelOptions = t->options();
          s.panelColor = t->widget()->palette().color(QPalette::Window).rgb();
          s.panelPoints = t->font().points;
        }
    }
  }
  return s;
}

class AlarmTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Dialog::Options o;
    o.title = "Aplikacja";
    o.icon = 100;
    app = new Dialog(nullptr, {197, 254}, {630, 260}, o);
    app->show();
    setAppWindow(app);
  }
  // Opens the box; `act` runs inside its loop once it is shown.
  int run(std::function<void(const Seen&)> act, const AlarmWhere& where, std::string_view kind,
          std::string_view title, std::string_view text, AlarmExtra extra = {}) {
    // once the box waits and has served the focus moves it posted itself
    gui::testing::waitFor([] { return pendingEvents() == 0 && look().box; }, [&] {
      seen = look();
      act(seen);
    });
    return ALARM(where, kind, title, text, extra);
  }
  Dialog* app = nullptr;
  Seen seen;
};

TEST(AlarmPieces, TitleCodesAndPositionForms) {
  struct Case {
    std::string_view in, out;
  } titles[] = {
      {"U", "Uwaga!"_852}, {"Z", "Potwierdź!"_852}, {"ZD", "Zdecyduj co robić!"_852},
      {"P", "Podsumowanie"}, {"I", "Informacja"}, {"B", "Błąd!"_852},
      {"O", "Ostrzeżenie!"_852}, {"b", "b"}, {"B ", "B "}, {"Moje", "Moje"},
  };
  for (const Case& c : titles) EXPECT_EQ(alarmTitle(c.in), std::string(c.out)) << c.in;

  EXPECT_DOUBLE_EQ(alarmTerminalScale({808, 556}), 1);
  EXPECT_DOUBLE_EQ(alarmTerminalScale({1616, 2000}), 2);
  EXPECT_DOUBLE_EQ(alarmTerminalScale({400, 300}), 1);
  const Size cell{8, 16}, term{640, 400};
  EXPECT_EQ(alarmPositionOffset("4 3|10", cell, term), (Point{80, 352}));
  EXPECT_EQ(alarmPositionOffset("4 |10", cell, term), (Point{80, 200}));
  EXPECT_EQ(alarmPositionOffset("4 12", cell, term), (Point{96, 200}));
  EXPECT_EQ(alarmPositionOffset("4 x|y", cell, term), (Point{320, 200}));
  EXPECT_EQ(V1_PLUS_V2({{1, 2}, {10, 20}, {100, 200}}), (Point{111, 222}));
  EXPECT_EQ(R_RAZY_V(2, {3, 4}), (Point{6, 8}));
}

TEST_F(AlarmTest, ChoiceBoxWithDefaultsEnterChoosesTheFirst) {
  int r = run([](const Seen& s) { pressKey(Qt::Key_Return); }, {}, "4", "U", "Czy kontynuować?"_852);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen.title, std::string("Uwaga!"));
  EXPECT_EQ(seen.icon, 101);
  EXPECT_EQ(seen.captions, (std::vector<std::string>{"Potwierdzam", std::string("Rezygnuję"_852)}));
  EXPECT_EQ(seen.focused, 1);
  // Equal gaps: g = (client width - n * bw) / (n + 1), buttons at y 10.
  int cw = seen.size.w - 8, bw = seen.button.w;
  int g = (cw - 2 * bw) / 3;
  EXPECT_EQ(seen.at[0], (Point{g, 10}));
  EXPECT_NEAR(seen.at[1].x, g + bw + g, 1);
  // Centred on the application window, at 35 % of its height.
  EXPECT_NEAR(seen.position.x + seen.size.w / 2.0, 197 + 315, 1);
  EXPECT_NEAR(seen.position.y + seen.size.h / 2.0, 254 + 260 * 0.35, 1);
  EXPECT_EQ(pendingEvents(), 0u);
}

TEST_F(AlarmTest, EscCloseBoxAndTimeOutReturnZero) {
  EXPECT_EQ(run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "4", "U", "Tekst"), 0);
  EXPECT_EQ(run([](const Seen& s) { s.box->widget()->close(); }, {}, "6", "U", "Tekst"), 0);
  // Esc in another window of the program ends the box too.
  EXPECT_EQ(run([this](const Seen&) { pressKey(Qt::Key_Escape, Qt::NoModifier, {}, app->drawingArea()); },
                {}, "5", "U", "Tekst"),
            0);
  // The time-out: the clock jumps past it while the box waits.
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(run([&](const Seen&) { t.ahead = std::chrono::seconds(1001); }, {}, "4", "U", "Tekst"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  t.ahead = {};
  EXPECT_EQ(run([&](const Seen&) { t.ahead = std::chrono::seconds(6); }, {}, "2", "I", "Info", 5), 0);
}

TEST_F(AlarmTest, MarkedDefaultButtonHotKeysAndTheCallersList) {
  std::vector<std::string> captions{"Kontynuuj", std::string("Rezygnuję\x04"_852)};
  int r = run([](const Seen&) { pressKey(Qt::Key_K, Qt::NoModifier, "k"); }, {}, "5", "ZD",
              "Co dalej?", &captions);
  EXPECT_EQ(r, 1);  // the first letter of "Kontynuuj"
  EXPECT_EQ(seen.focused, 2);
  EXPECT_EQ(seen.captions.size(), 2u);
  EXPECT_EQ(captions[1], std::string("Rezygnuję"_852));  // marker gone from the caller's list
  EXPECT_EQ(seen.icon, 102);
}

TEST_F(AlarmTest, ArrowsMoveBackwardsAndOnlyTheFocusedCaptionIsBold) {
  std::vector<std::string> captions{"Jeden", "Dwa", "Trzy"};
  bool boldFirst = true, boldSecond = false, plainOthers = false;
  int r = run(
      [&](const Seen& s) {
        using gui::testing::waitFor;
        // the focus passes forward and back once as the box starts waiting
        waitFor([s] { return pendingEvents() == 0 && s.buttons[0]->hasFocus(); }, [&, s] {
          boldFirst = s.buttons[0]->font().bold;
          plainOthers = !s.buttons[1]->font().bold && !s.buttons[2]->font().bold;
          pressKey(Qt::Key_Right);  // next button
          waitFor([s] { return s.buttons[1]->hasFocus(); }, [&, s] {
            boldSecond = s.buttons[1]->font().bold && !s.buttons[0]->font().bold;
            pressKey(Qt::Key_Left);  // back to the first
            waitFor([s] { return s.buttons[0]->hasFocus(); }, [] { pressKey(Qt::Key_Return); });
          });
        });
      },
      {}, "4", "P", "Wybierz", &captions);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(boldFirst);
  EXPECT_TRUE(plainOthers);
  EXPECT_TRUE(boldSecond);
}

TEST_F(AlarmTest, LayoutRules) {
  // A choice box without text: no panel, the frame as wide as the button row.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "4", "U", "   ");
  EXPECT_FALSE(seen.hasFrame);
  int row = 2 * (seen.button.w + 20) + 20;
  EXPECT_EQ(seen.size, (Size{row + 28, 74 + seen.button.h}));

  // An error box narrower than its button is widened to button width + 40.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "3", "B", "x");
  ASSERT_TRUE(seen.hasFrame);
  EXPECT_EQ(seen.frame.w, seen.button.w + 40);
  EXPECT_EQ(seen.captions, std::vector<std::string>{"Zamknij to okno"});
  EXPECT_EQ(seen.at[0].x, (seen.size.w - 8 - seen.button.w) / 2);
  EXPECT_EQ(seen.title, std::string("Błąd!"_852));
  EXPECT_EQ(seen.panelColor, errorColor().rgb());

  // "\R" with one ";": two lines right-aligned, prefix removed; the panel is two lines high.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "2", "I", "\\Rpierwsza;druga");
  EXPECT_EQ(seen.panelCaption, "pierwsza\rdruga");
  EXPECT_EQ(seen.panelOptions & 3, Static::kAlignRight);
  TextBox line = textBox({"Times New Roman", 13}, "pierwsza");
  EXPECT_EQ(seen.panel.h, 2 * line.height + 5);
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "2", "I", "\\rpierwsza");
  EXPECT_EQ(seen.panelCaption, "\\rpierwsza");
  EXPECT_EQ(seen.panelOptions & 3, Static::kAlignCenter);

  // Blank information text: "Proszę czekać...".
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "2", "I", "");
  EXPECT_EQ(seen.panelCaption, std::string("Proszę czekać..."_852));

  // An unknown kind behaves as "6" without an icon.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, {}, "7", "O", "Dziwne");
  EXPECT_EQ(seen.icon, 0);
  EXPECT_EQ(seen.panelColor, errorColor().rgb());
}

TEST_F(AlarmTest, ReferenceAreas) {
  // The rectangle form: {100, 50, 400, 300} on 1024 x 768 centres on {300, 523}.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, AlarmWhere::rect(100, 50, 400, 300), "4", "U", "R");
  EXPECT_NEAR(seen.position.x + seen.size.w / 2.0, 300, 1);
  EXPECT_NEAR(seen.position.y + seen.size.h / 2.0, 523, 1);
  EXPECT_EQ(seen.owner, nullptr);
  // The whole screen: centred horizontally, 35 % up, bigger fonts.
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, AlarmWhere::screen(), "5", "Uwaga!!", "Tekst");
  EXPECT_NEAR(seen.position.x + seen.size.w / 2.0, 512, 1);
  EXPECT_NEAR(seen.position.y + seen.size.h / 2.0, 768 * 0.35, 1);
  EXPECT_EQ(seen.panelPoints, 14);
  // A window of its own.
  Dialog::Options o;
  Dialog other(nullptr, {10, 20}, {200, 100}, o);
  run([](const Seen&) { pressKey(Qt::Key_Escape); }, AlarmWhere::of(&other), "4", "U", "W");
  EXPECT_NEAR(seen.position.x + seen.size.w / 2.0, 110, 1);
  EXPECT_NEAR(seen.position.y + seen.size.h / 2.0, 20 + 35, 1);
  EXPECT_EQ(seen.owner, &other);
}

TEST_F(AlarmTest, NoticeWindowIsReturnedOpenAndItsCloseBoxHidesIt) {
  AlarmResult r = ALARM({}, "1", "I", "");
  ASSERT_NE(r.window, nullptr);
  EXPECT_TRUE(r.window->isVisible());
  EXPECT_EQ(r.window->icon(), 101);
  r.window->widget()->close();
  dispatch(AppEvent(0));
  EXPECT_FALSE(r.window->isVisible());
  r.window->destroy();
}

TEST_F(AlarmTest, HelpKeyKeepsTheBoxWaiting) {
  int r = run(
      [](const Seen&) {
        pressKey(Qt::Key_H, Qt::AltModifier);
        pressKey(Qt::Key_Return);
      },
      {}, "4", "U", "Pomoc");
  EXPECT_EQ(r, 1);
}

TEST_F(AlarmTest, Screenshots) {
  auto shoot = [](std::string name) {
    return [name](const Seen& s) {
      gui::testing::screenshot(s.box, name);
      pressKey(Qt::Key_Escape);
    };
  };
  std::vector<std::string> three{"Tak", "Nie", "Anuluj"};
  std::vector<std::string> two{std::string("Kontynuuję"_852), std::string("Rezygnuję"_852)};
  run(shoot("alarm_2_info"), {}, "2", "I", "Instalacja zakończona pomyślnie."_852);
  run(shoot("alarm_3_error"), {}, "3", "B", "Nie da się utworzyć katalogu o nazwie:;*C:\\Tav\\*"_852);
  run(shoot("alarm_4_choice"), {}, "4", "ZD", "\\LCzy zaktualizować bazę danych?;Operacja może potrwać kilka minut."_852, &three);
  run(shoot("alarm_5_whole_screen"), AlarmWhere::screen(), "5", "Uwaga!!",
      "Program instalacyjny wymaga zamknięcia;wszystkich programów TAV!;Czy kontynuujesz instalację?"_852,
      &two);
}

}  // namespace
}  // namespace tav::shell

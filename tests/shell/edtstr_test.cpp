/*
 * Tests ORV_EDTSTR, a modal one-line text box that takes an initial text with a maximum length, a
 * title, an optional prompt and an optional check. Each test queues its keys with soon() before
 * the blocking call, finds the open box by its title and its Sle field, then asserts on the
 * returned string. A check that returns false keeps the box open and sounds a tone. Empty or blank
 * text skips the check. Each of the four cancel paths tested returns an empty string.
 */
#include <QLineEdit>

#include "platform/core/codepage.h"
#include "platform/gui/gui_testing.h"
#include "shell/edtstr.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::soon;
using gui::testing::typeText;

class EdtTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Dialog::Options o;
    o.title = "Aplikacja";
    app = new Dialog(nullptr, {197, 254}, {630, 260}, o);
    app->show();
    setAppWindow(app);
  }
  // Looked up by title, so it returns nullptr once the box has closed, which the tests use to see
  // that it is gone.
  static Dialog* box() { return gui::testing::findDialog(QString::fromUtf8("Nowy katalog")); }
  // The first Sle in the box is taken as the text field, or nullptr if there is none.
  static Sle* field() {
    auto f = gui::testing::findAll<Sle>(box()->widget());
    return f.empty() ? nullptr : f[0];
  }
  Dialog* app = nullptr;
};

TEST_F(EdtTest, ReturnsTheTypedTextWhenTheCheckAcceptsIt) {
  std::vector<std::string> checked;
  soon([] {
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(field()->text(), "NowyKatalog");
    EXPECT_TRUE(field()->hasFocus());
    field()->QLineEdit::clear();
    typeText(QString::fromUtf8("Księgi 2026"));
    pressKey(Qt::Key_Return);
  });
  // The pair is the initial text and the maximum length. The check sees the typed text once, on
  // Enter.
  std::string r = ORV_EDTSTR({"NowyKatalog", 100}, "Nowy katalog",
                             "Wprowadź nazwę dla nowego katalogu"_852, [&](const std::string& t) {
                               checked.push_back(t);
                               return true;
                             });
  EXPECT_EQ(r, std::string("Księgi 2026"_852));
  EXPECT_EQ(checked, std::vector<std::string>{r});
  EXPECT_EQ(box(), nullptr);
}

TEST_F(EdtTest, RefusedTextFlashesTheFieldAndKeepsTheBoxOpen) {
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  int calls = 0;
  soon([&] {
    pressKey(Qt::Key_Return);
    // Each refusal adds one tone, so the count shows the refusal was handled before the next key
    // is pressed.
    gui::testing::waitFor([&] { return t.tones.size() == 1; }, [&] {
      EXPECT_NE(box(), nullptr);  // still open after the refusal
      EXPECT_EQ(field()->text(), "abc");
      pressKey(Qt::Key_Return);  // checked again
      gui::testing::waitFor([&] { return t.tones.size() == 2; }, [] { pressKey(Qt::Key_Escape); });
    });
  });
  std::string r = ORV_EDTSTR({"abc", 10}, "Nowy katalog", "", [&](const std::string&) {
    ++calls;
    return false;
  });
  EXPECT_EQ(r, "");
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(t.tones.size(), 2u);
  EXPECT_EQ(t.tones[0], (std::pair<int, double>{500, 1}));
  // Each refusal adds one pause of 20.
  EXPECT_EQ(t.pauses, (std::vector<int>{20, 20}));
}

TEST_F(EdtTest, BlankOrEmptyTextIsReturnedWithoutTheCheck) {
  // On Enter, both an empty and an all-blank initial text are returned unchanged, and the check
  // never runs.
  for (std::string init : {"", "   "}) {
    bool called = false;
    soon([] { pressKey(Qt::Key_Return); });
    std::string r = ORV_EDTSTR({init, 10}, "Nowy katalog", "", [&](const std::string&) {
      called = true;
      return false;
    });
    EXPECT_EQ(r, init);
    EXPECT_FALSE(called);
  }
}

TEST_F(EdtTest, EscCloseBoxAndCancelReturnNothing) {
  using Act = std::function<void()>;
  Act acts[] = {
      [] { pressKey(Qt::Key_Escape); },
      [] { box()->widget()->close(); },
      [] {
        for (auto* b : gui::testing::findAll<PushButton>(box()->widget()))
          if (b->caption() == std::string("Rezygnuję"_852)) b->click();
      },
      [] {
        // Esc on a button counts as well
        for (auto* b : gui::testing::findAll<PushButton>(box()->widget()))
          if (b->caption() == std::string("Zapamiętaj"_852)) b->setFocus();
        pressKey(Qt::Key_Escape);
      },
  };
  for (auto& act : acts) {
    soon(act);
    EXPECT_EQ(ORV_EDTSTR({"tekst", 10}, "Nowy katalog"), "");
  }
}

TEST_F(EdtTest, LayoutFollowsThePromptAndTheButtons) {
  const FontSpec buttonFont{"Arial", 10, true};
  // Each button is its bold text width plus 36. With no prompt the box is two buttons plus 88
  // wide.
  TextBox bt = textBox(buttonFont, "Zapamietaj");
  const int bw = bt.width + 36;
  // The prompt panel is one line of this font plus 9 per line. A semicolon splits the prompt into
  // two lines, as the third case shows.
  const int lineH = textBox({"Times New Roman", 12}, "x").height;
  struct Case {
    std::string prompt;
    int panelH;  // 0: no panel
  } cases[] = {{"", 0}, {"Wprowadź nazwę dla nowego katalogu"_852.data(), lineH + 9},
               {"Pierwsza linia;druga linia", 2 * lineH + 9}};
  for (const Case& c : cases) {
    Size outer;
    int panelH = 0;
    soon([&] {
      outer = box()->size();
      for (Xbp* x : box()->drawingArea()->children())
        if (auto* s = dynamic_cast<Static*>(x)) panelH = s->size().h;
      if (c.prompt.empty()) gui::testing::screenshot(box(), "edtstr_no_prompt");
      else if (panelH > lineH + 9) gui::testing::screenshot(box(), "edtstr_prompt");
      pressKey(Qt::Key_Escape);
    });
    ORV_EDTSTR({"NowyKatalog", 100}, "Nowy katalog", c.prompt);
    EXPECT_EQ(panelH, c.panelH) << c.prompt;
    if (c.prompt.empty()) {
      EXPECT_EQ(outer.w, 2 * bw + 88);
    }
    // A prompt can only widen the box beyond the button minimum.
    EXPECT_GE(outer.w, 2 * bw + 88);
  }
}

TEST_F(EdtTest, TypingStopsAtTheMaximumLength) {
  soon([] {
    field()->QLineEdit::clear();
    typeText("abcdefgh");
    pressKey(Qt::Key_Return);
  });
  // The maximum length of 5 cuts the typed abcdefgh to abcde.
  EXPECT_EQ(ORV_EDTSTR({"", 5}, "Nowy katalog"), "abcde");
}

}  // namespace
}  // namespace tav::shell

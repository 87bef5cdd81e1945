#include "engine/progress_window.h"

#include <QLabel>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "engine/install_services.h"
#include "engine/module_values.h"
#include "engine/time_estimate.h"
#include "library/fileops.h"
#include "platform/core/codepage.h"
#include "platform/core/work_tick.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/path.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "support/temp_drive.h"
#include "tables/table_access.h"

namespace tav::engine {
namespace {

using namespace tav::literals;
using gui::testing::GuiTest;

// A clock standing at a chosen time of day; with a step, each reading moves it on by the step.
class FixedClock : public TimeServices {
 public:
  void pause(int) override {}
  void tone(int, double) override {}
  std::chrono::system_clock::time_point now() override { return at += step; }
  void set(int h, int m, int s) {
    std::time_t t = std::time(nullptr);
    std::tm tm = *std::localtime(&t);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    at = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }
  std::string shown() const {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    const std::tm tm = *std::localtime(&t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
  }
  std::chrono::system_clock::time_point at;
  std::chrono::milliseconds step{0};
};

class ProgressWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    shell::rw().wersja_p = "26.01.040";
    gui::Dialog::Options o;
    o.title = "Aktualizacja programu";
    screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
    screen->drawingArea()->setColorBG(gui::bodyColor());
    screen->show();
    clock.set(23, 55, 0);
  }
  void TearDown() override {
    tables::setEventPump(nullptr);
    destroyProgressWindow(w);
    GuiTest::TearDown();
  }
  std::vector<std::string> values() const {
    std::vector<std::string> out;
    // The value fields found by their place among the drawing area's children (8 to 12).
    std::vector<gui::Xbp*> ch = w.oOpisy->children();
    for (int i = 7; i < 12; ++i) out.push_back(ch.at(i)->caption());
    return out;
  }
  gui::Dialog* screen = nullptr;
  ProgressWindow w;
  FixedClock clock;
  ScopedTimeServices scoped{&clock};
};

TEST_F(ProgressWindowTest, CoversTheScreenWithTwelveChildrenInTheirOrder) {
  PREPARE_INS(screen, w, "Aktualizacja Bazy Danych"_852);
  ASSERT_TRUE(w.exists());
  QWidget* client = screen->drawingArea();
  EXPECT_EQ(w.oPrg->geometry(), QRect(client->mapToGlobal(QPoint(0, 0)), client->size()));
  EXPECT_TRUE(w.oPrg->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(w.oPrg->isVisible());

  std::vector<gui::Xbp*> ch = w.oOpisy->children();
  ASSERT_EQ(ch.size(), 12u);
  auto* box = dynamic_cast<gui::Static*>(ch[0]);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->type(), gui::Static::RaisedBox);
  ASSERT_EQ(box->children().size(), 1u);
  EXPECT_EQ(box->children()[0]->caption(), "Instalacja programu TAV (wersja 26.01.040)");
  EXPECT_EQ(ch[1], shell::licznikState().frame);
  EXPECT_EQ(ch[1]->caption(), "Czynności przygotowawcze..."_852);
  EXPECT_EQ(shell::licznikState().max, 10);
  const char* labels[] = {"Nazwa firmy: ", "Aktualna godzina: ", "Koniec instalacji za minut: ",
                          "Czyli o godz.: ", "Pozostało firm: "};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ch[2 + i]->caption(), cp::utf8ToCp852(labels[i]));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ch[7 + i], w.values[i]);
  EXPECT_EQ(values(), (std::vector<std::string>{"Aktualizacja Bazy Danych", "?", "?", "?", " "}));

  // Layout of a 622 x 366 drawing area: u = 24.4, r = 19.52; row 1 at 73.2 + 9r.
  EXPECT_EQ(box->position(), (gui::Point{15, 293}));
  EXPECT_EQ(box->size(), (gui::Size{592, 49}));
  EXPECT_EQ(ch[2]->position(), (gui::Point{15, 249}));
  EXPECT_EQ(w.values[0]->position(), (gui::Point{177, 245}));
  EXPECT_EQ(w.values[0]->size(), (gui::Size{431, 27}));
  EXPECT_EQ(w.values[4]->position(), (gui::Point{419, 128}));
  EXPECT_EQ(static_cast<QLabel*>(w.values[0])->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
  EXPECT_EQ(dynamic_cast<QLabel*>(ch[2]->widget())->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  gui::testing::screenshot(w.oPrg, "progress_window_start");
}

TEST_F(ProgressWindowTest, OpisyRefreshesTheFieldsByIndex) {
  PREPARE_INS(screen, w, "Aktualizacja Bazy Danych"_852);
  struct Call {
    int h, m, s;
    std::optional<std::string_view> firma, czas, pozostalo;
    std::vector<std::string> shown;  // firm, clock, remaining, end, firms left
  } calls[] = {
      {23, 55, 0, std::nullopt, "?", "3/3", {"Aktualizacja Bazy Danych", "23:55:00", "?", "?", "3/3"}},
      {23, 55, 1, "(0001):Alfa", "?", "2/3", {"(0001):Alfa", "23:55:01", "?", "?", "2/3"}},
      // The next firm before any remaining time: no end time either.
      {23, 55, 9, "(0002):Beta", std::nullopt, "1/3", {"(0002):Beta", "23:55:09", "?", "?", "1/3"}},
      // The end time wraps past midnight.
      {23, 55, 30, std::nullopt, "00:10:00", std::nullopt,
       {"(0002):Beta", "23:55:30", "00:10:00", "00:05:30", "1/3"}},
      // No remaining time given: the end time is recomputed from the one shown.
      {23, 57, 0, "(0003):Gamma", std::nullopt, "0/3",
       {"(0003):Gamma", "23:57:00", "00:10:00", "00:07:00", "0/3"}},
      // The remaining time back to "?" (after the firms): the end time goes with it, the one
      // shown before would soon lie in the past.
      {23, 58, 0, "Analiza Katalogu public...", "?", "?",
       {"Analiza Katalogu public...", "23:58:00", "?", "?", "?"}},
      // Absent while "?" shows: still no end time.
      {0, 1, 2, std::nullopt, std::nullopt, std::nullopt,
       {"Analiza Katalogu public...", "00:01:02", "?", "?", "?"}},
      // A remaining time again: the end time with it.
      {0, 2, 0, std::nullopt, "00:00:30", std::nullopt,
       {"Analiza Katalogu public...", "00:02:00", "00:00:30", "00:02:30", "?"}},
      // The program files after the database: "?" once more, no end time.
      {0, 2, 5, "Instalacja nowej wersji programu", "?", "?",
       {"Instalacja nowej wersji programu", "00:02:05", "?", "?", "?"}},
  };
  for (const Call& c : calls) {
    clock.set(c.h, c.m, c.s);
    OPISY(w, c.firma, c.czas, c.pozostalo);
    EXPECT_EQ(values(), c.shown) << c.h << ":" << c.m << ":" << c.s;
    if (c.m == 57) {
      shell::LICZNIK("NEW", 3, "Przetwarzanie danych (2) ..."_852);
      shell::LICZNIK();
      shell::LICZNIK();
      gui::testing::screenshot(w.oPrg, "progress_window_middle");
    }
  }
}

TEST_F(ProgressWindowTest, DestroyRemovesTheWindowAndTheFrame) {
  PREPARE_INS(screen, w, "x");
  QPointer<QWidget> dlg(w.oPrg);
  destroyProgressWindow(w);
  EXPECT_FALSE(w.exists());
  EXPECT_EQ(shell::licznikState().frame, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(!dlg || !dlg->isVisible());
  destroyProgressWindow(w);  // nothing left: no effect
}

// Work of few long pieces after the firms (the program files copied one by one) keeps the
// window's clock moving: a window kept alive refreshes it with the second of the clock.
TEST_F(ProgressWindowTest, ClockMovesWhileFilesAreCopied) {
  test::TempDrive t('T');
  t.write("src.txt", "a program file");
  PREPARE_INS(screen, w, "x");
  OPISY(w, "firma", "?", "1/1");
  EXPECT_EQ(w.values[1]->caption(), "23:55:00");
  const WindowKeptAlive alive(w);
  clock.set(23, 55, 7);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
  int copies = 0;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(library::FCOPY(t.win("src.txt"), t.win("dst.txt")));
    ++copies;
  }
  EXPECT_GT(copies, 1);
  EXPECT_EQ(w.values[1]->caption(), "23:55:07");
}

// The clock field follows the clock second by second, whatever the rhythm of the work: it is
// refreshed as soon as the second changes, and the window's events run once in each second.
TEST_F(ProgressWindowTest, ClockShowsEverySecondAsItComes) {
  PREPARE_INS(screen, w, "x");
  OPISY(w, "firma", "?", "1/1");
  int pumps = 0;
  tables::setEventPump([&] {
    ++pumps;
    return false;
  });
  const WindowKeptAlive alive(w);
  std::vector<std::string> seen, expected;
  for (int i = 0; i < 40; ++i) {
    clock.at += std::chrono::milliseconds(i % 3 == 0 ? 450 : 280);  // 1010 ms every 3 pieces
    for (int piece = 0; piece < 4; ++piece) workTickCheck();
    seen.push_back(w.values[1]->caption());
    expected.push_back(clock.shown());
  }
  EXPECT_EQ(seen, expected);
  // 23:55:00 to 23:55:13: one run of the window's events per second that came.
  EXPECT_EQ(clock.shown(), "23:55:13");
  EXPECT_EQ(pumps, 13);
}

// One large file in a kit of many small ones: while the writer compresses it the window's
// events keep running and its clock moves (the writer's share of that one entry is below one
// percent of the archive). The clock moves by 20 ms at each reading; what the archive's work
// copy holds at each run of the window's events shows where the writing was.
TEST_F(ProgressWindowTest, WindowStaysLiveWhileALargeFileIsArchived) {
  test::TempDrive t('T');
  for (int i = 0; i < 169; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "kit/pirwand/f%03d.txt", i);
    t.write(name, "a small file of the kit, number " + std::to_string(i));
  }
  constexpr std::size_t kLarge = 8u << 20;
  std::string large(kLarge, '\0');
  std::uint64_t x = 88172645463325252ull;  // xorshift: bytes that do not compress
  for (char& c : large) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  t.write("kit/duzy.dll", large);
  t.makeDir("baza");
  win::setCurrentFolder(t.win("kit\\"));

  PREPARE_INS(screen, w, "x");
  OPISY(w, "firma", "?", "1/1");
  const WindowKeptAlive alive(w);
  struct Seen {
    std::uintmax_t written;
    std::string clock;
  };
  std::vector<Seen> seen;
  tables::setEventPump([&] {
    for (const std::string& name : t.names("baza/install"))
      if (name.rfind("~tav", 0) == 0)
        seen.push_back({std::filesystem::file_size(t.host("baza/install/" + name)), w.values[1]->caption()});
    return false;
  });
  clock.step = std::chrono::milliseconds(20);
  realInstallServices().archiveKit(t.win("baza\\"));
  clock.step = {};

  EXPECT_EQ(t.names("baza/install"), std::vector<std::string>{"26.01.040.zip"});
  // Inside the large entry: past every small file and short of the large one's end.
  const std::uintmax_t from = 256u << 10, to = kLarge - (256u << 10);
  std::vector<std::uintmax_t> marks{from};
  std::set<std::string> clocks;
  for (const Seen& s : seen)
    if (s.written > from && s.written < to) {
      marks.push_back(s.written);
      clocks.insert(s.clock);
    }
  marks.push_back(to);
  EXPECT_GE(marks.size(), 10u) << "the window's events ran " << marks.size() - 2 << " times in the large entry";
  std::uintmax_t gap = 0;
  for (std::size_t i = 1; i < marks.size(); ++i) gap = std::max(gap, marks[i] - marks[i - 1]);
  EXPECT_LE(gap, 1u << 20) << "the largest part of the entry written without the window's events";
  EXPECT_GE(clocks.size(), 5u) << "the clock moved while the large file was written";
}

TEST(TimeEstimate, WorkedValues) {
  resetModuleValues();
  EXPECT_EQ(OBLICZ_CZAS(1, 2, 1), "00:00:00");  // no total yet
  EXPECT_EQ(OBLICZ_CZAS(10), "");
  EXPECT_EQ(*moduleValues().nCalosc, 10);
  struct Case {
    double total, start, now, done;
    const char* shown;
  } cases[] = {
      {10, 100, 340, 4, "00:06:00"},
      {10, 100, 200, 3, "00:03:53"},
      {10, 100, 200, 0, "00:00:00"},
      {10, 100, 5000, 10, "00:00:00"},
      {2, 0, 3599.7, 1, "01:00:00"},     // 3599.7 s: rounded before the carries
      {2, 0, 59.6, 1, "00:01:00"},
      {2, 86390, 10, 1, "00:00:20"},     // past midnight
      {2, 0, 90061, 1, "25:01:01"},
      {101, 0, 3600, 1, "100:00:00"},
  };
  for (const Case& c : cases) {
    OBLICZ_CZAS(c.total);
    EXPECT_EQ(OBLICZ_CZAS(c.start, c.now, c.done), c.shown) << c.start << " " << c.now;
  }
  resetModuleValues();
}

TEST(TimeEstimate, SumsOfTimesOfDay) {
  struct Case {
    const char *a, *b, *sum;
  } cases[] = {
      {"23:50:00", "00:20:00", "00:10:00"}, {"10:15:30", "?", "10:15:30"},
      {"12:59:59", "00:00:01", "13:00:00"}, {"?", "?", "00:00:00"},
      {"23:59:59", "23:59:59", "23:59:58"}, {"01:02", "", "01:02:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(G1_P_G2(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

TEST(TimeEstimate, SelectionTotalsAndTheirSummary) {
  EXPECT_EQ(OBLICZ({}), (std::pair<int, double>{0, 0}));
  auto r = OBLICZ({{true, 10}, {false, 5}, {true, 20}});
  EXPECT_EQ(r, (std::pair<int, double>{2, 30}));
  EXPECT_EQ(wypisText({2, 3.0 * 1024 * 1024 - 100}, 100),
            "\rDane potrzebują.........: 3 Mb\rIlość zaznaczonych firm:: 2"_852);
  EXPECT_EQ(wypisText({0, 1.6 * 1024 * 1024}, 0),
            "\rDane potrzebują.........: 2 Mb\rIlość zaznaczonych firm:: 0"_852);
}

TEST(ModuleValues, StrictTestsAroundTheTolerance) {
  struct Case {
    double v;
    bool zero, nonZero, positive, notPositive;
  } cases[] = {
      {kEpsilon, false, false, false, false}, {-kEpsilon, false, false, false, true},
      {0, true, false, false, true},          {0.0000009, true, false, false, true},
      {0.0000011, false, true, true, false},  {-0.5, false, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isZero(c.v), c.zero) << c.v;
    EXPECT_EQ(isNonZero(c.v), c.nonZero) << c.v;
    EXPECT_EQ(isPositive(c.v), c.positive) << c.v;
    EXPECT_EQ(isNotPositive(c.v), c.notPositive) << c.v;
  }
}

}  // namespace
}  // namespace tav::engine

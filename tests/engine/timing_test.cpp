// Measured installation times per workstation and the estimate shown before an upgrade.
#include "engine/timing.h"

#include <QLabel>
#include <QPushButton>

#include "engine/module_values.h"
#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/path.h"
#include "platform/core/settings.h"
#include "support/child_process.h"
#include "support/temp_drive.h"
#include "tables/table_access.h"

namespace tav::engine {
namespace {

using namespace tav::literals;
using dbf::FieldDesc;
using dbf::Value;

// Each test gets a drive S with a kit folder, which is the current folder, and a database folder.
// The workstation is STACJA2 unless a test renames it. Module values and open tables are reset at
// both ends so that no test sees another's state.
class TimingTest : public gui::testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    drive.makeDir("kit/str");
    drive.makeDir("db/str");
    win::setCurrentFolder(drive.win("kit\\"));
    std::vector<FieldDesc> nazwy{{"NAZWA", 'C', 40, 0}, {"DATA", 'D', 8, 0}, {"WERSJA", 'C', 9, 0}};
    // Fields 4 to 8 (CZAS_01..CZAS_05) hold one measured time per speed class: class c lives in
    // field 3 + c.
    for (int c = 1; c <= 5; ++c) nazwy.push_back({"CZAS_0" + std::to_string(c), 'N', 12, 2});
    dbf::Table::create(data() + "str\\nazwy.dbf", nazwy);
    dbf::Table::create(drive.win("kit\\str\\speed.dbf"), {{"WERSJA", 'C', 9, 0}, {"SPEED", 'N', 2, 0}});
    // The tests that rename the workstation call NERKA again right after, as done here.
    settings().nazwa_sieciowa = "STACJA2";
    library::NERKA(false, true);
    resetModuleValues();
  }
  void TearDown() override {
    settings().nazwa_sieciowa = "";
    library::NERKA(false, true);
    resetModuleValues();
    dbf::workspace().closeAll();
    GuiTest::TearDown();
  }
  std::string data() const { return drive.win("db\\"); }
  void addTiming(const std::string& name, int field, double seconds) {
    auto t = dbf::openTable(data() + "str\\nazwy.dbf", true, false);
    t->appendBlank();
    t->put(1, Value(name));
    // field is a 1-based field number, so 5 stores the time under class 2.
    t->put(field, Value(seconds));
    t->close();
  }
  void addSpeed(const std::string& wersja, int speed) {
    auto t = dbf::openTable(drive.win("kit\\str\\speed.dbf"), true, false);
    t->appendBlank();
    t->put(1, Value(wersja));
    t->put(2, Value(speed));
    t->close();
  }
  // name -> fields 4..8
  std::map<std::string, std::vector<double>> timings() {
    std::map<std::string, std::vector<double>> m;
    auto t = dbf::openTable(data() + "str\\nazwy.dbf", false, true);
    for (t->goTop(); !t->eof(); t->skip()) {
      std::vector<double> v;
      for (int p = 4; p <= 8; ++p) v.push_back(t->get(p).number());
      std::string n = t->get(1).text();
      // NAZWA is padded with spaces to 40 characters, and trimming yields keys like "STACJA2". A
      // name made only of spaces becomes the empty key.
      m[n.substr(0, n.find_last_not_of(' ') + 1)] = v;
    }
    t->close();
    return m;
  }
  // Answers the estimate box with the button of that caption (UTF-8), or Esc when empty, and
  // keeps what the box showed.
  void answer(const QString& button) {
    // Each call of POKAZ_CZAS that should show the box is preceded by its own answer() call.
    gui::testing::whenDialog(QString::fromUtf8("Czas instalacji (wskaźnik=2)"), [this, button](gui::Dialog* d) {
      shown.clear();
      // Every label's text is joined with "|" into shown, so the assertions can search the whole
      // box at once.
      for (QLabel* l : d->findChildren<QLabel*>()) shown += l->text().toStdString() + "|";
      if (button.isEmpty()) {
        gui::testing::pressKey(Qt::Key_Escape);
        return;
      }
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == button) b->click();
    });
  }
  test::TempDrive drive{'S'};
  std::string shown;
};

TEST_F(TimingTest, EstimateOfTheKitsSpeedClassIsShownForConfirmation) {
  addTiming("STACJA1", 5, 500);
  addTiming("STACJA2", 5, 90061);
  // Kit rows at or below the given version are ignored. The rows above 25.12.010 give classes 2
  // and 1, and the highest is 2, hence field 5 with its 90061 seconds (86400 + 3600 + 60 + 1).
  addSpeed("25.12.010", 4);  // at programVersion: does not count
  addSpeed("26.01.010", 2);
  addSpeed("26.01.040", 1);
  answer(QString::fromUtf8("Potwierdź"));
  EXPECT_TRUE(POKAZ_CZAS(data(), "25.12.010"));
  EXPECT_NE(shown.find("Instalacja potrwa w przybliżeniu"), std::string::npos) << shown;
  EXPECT_NE(shown.find("1 dni 1 godz. 1 min. 1 sek."), std::string::npos) << shown;
  // Escape and "Zrezygnuj" both make POKAZ_CZAS return false; only confirming returns true.
  answer("");
  EXPECT_FALSE(POKAZ_CZAS(data(), "25.12.010"));
  answer(QString::fromUtf8("Zrezygnuj"));
  EXPECT_FALSE(POKAZ_CZAS(data(), "25.12.010"));
  // Every table opened for the estimate must be closed again.
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

TEST_F(TimingTest, NothingToShow) {
  addSpeed("26.01.010", 2);
  // A new workstation gets a record of zeros and sees no estimate.
  EXPECT_TRUE(POKAZ_CZAS(data(), "25.12.010"));
  EXPECT_EQ(timings()["STACJA2"], (std::vector<double>{0, 0, 0, 0, 0}));
  // A time of another class only.
  settings().nazwa_sieciowa = "STACJA3";
  library::NERKA(false, true);
  // STACJA3 has a time only in field 4 (class 1), while the kit asks for class 2, so there is
  // still no estimate.
  addTiming("STACJA3", 4, 300);
  EXPECT_TRUE(POKAZ_CZAS(data(), "25.12.010"));
  // No speed table in the kit.
  std::filesystem::remove(drive.host("kit/str/speed.dbf"));
  addTiming("STACJA5", 4, 300);
  settings().nazwa_sieciowa = "STACJA5";
  library::NERKA(false, true);
  // Without the kit's speed table there is no box either. STACJA5 already has a record and gets no
  // second one, which leaves three records in all.
  EXPECT_TRUE(POKAZ_CZAS(data(), "25.12.010"));
  EXPECT_EQ(timings().size(), 3u);
}

TEST_F(TimingTest, SpeedClassOfTheKit) {
  // With no kit rows the class is 1. Otherwise it is the highest SPEED among rows newer than the
  // version: after 26.01.007 the rows 033 (4) and 040 (1) give 4, after 26.01.033 only 040 remains
  // and gives 1, and after 26.01.040 no row remains.
  EXPECT_EQ(speedClass("25.12.010"), 1);
  addSpeed("26.01.001", 2);
  addSpeed("26.01.007", 3);
  addSpeed("26.01.033", 4);
  addSpeed("26.01.040", 1);
  EXPECT_EQ(speedClass("25.12.010"), 4);
  EXPECT_EQ(speedClass("26.01.007"), 4);
  EXPECT_EQ(speedClass("26.01.033"), 1);
  EXPECT_EQ(speedClass("26.01.040"), 1);
}

TEST_F(TimingTest, DurationTexts) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {90061, "1 dni 1 godz. 1 min. 1 sek. "}, {3600, "1 godz. "},
      // A fraction above the tolerance is a part of its own; it is rounded only as written.
      {60.3, "1 min. 0 sek. "}, {59.6, "60 sek. "}, {59.4, "59 sek. "}, {0.4, "0 sek. "},
      {3600.5, "1 godz. 1 sek. "}, {172800 + 59, "2 dni 59 sek. "},
  };
  // Parts that are zero are left out, and each part ends with a space. For example, 172800 + 59
  // gives two days and 59 seconds, with no hours or minutes.
  for (const Case& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST_F(TimingTest, MeasuredTimeStoredUnderTheRunsClass) {
  addTiming("STACJA2", 5, 100);
  moduleValues().nWskaznik = 5;  // a run with a full re-index
  // The time goes to field 3 + nWskaznik. Class 5 is field 8, so 1234.5 lands in the last field
  // while class 2's 100 stays.
  ZAPISZ_PREDKOSC(1234.5, data());
  EXPECT_EQ(timings()["STACJA2"], (std::vector<double>{0, 100, 0, 0, 1234.5}));
  moduleValues().nWskaznik = 1;
  // A negative duration has one day added: -86000 + 86400 = 400, stored in field 4 for class 1.
  ZAPISZ_PREDKOSC(-86000, data());  // measured across midnight
  EXPECT_EQ(timings()["STACJA2"], (std::vector<double>{400, 100, 0, 0, 1234.5}));
  // A record that another workstation holds keeps its value.
  test::ChildHolding other([&] {
    if (!tables::S_OTWORZ(data() + "str\\", "nazwy.dbf", "nn")) return false;
    return dbf::workspace().table().rlock();
  });
  ASSERT_TRUE(other.ok());
  // The other process locks the record, so the 7 is not written and field 4 keeps 400.
  ZAPISZ_PREDKOSC(7, data());
  EXPECT_EQ(timings()["STACJA2"][0], 400);
  other.release();
  // A new workstation gets its record.
  settings().nazwa_sieciowa = "STACJA4";
  library::NERKA(false, true);
  moduleValues().nWskaznik = 2;
  // STACJA4 has no record yet, so one is appended with 42 under class 2 (field 5) and zeros
  // elsewhere.
  ZAPISZ_PREDKOSC(42, data());
  EXPECT_EQ(timings()["STACJA4"], (std::vector<double>{0, 42, 0, 0, 0}));
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

}  // namespace
}  // namespace tav::engine

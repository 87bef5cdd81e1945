// The database upgrade driver and the per-firm driver on the synthetic installation, with the
// test table of firm steps: the acceptance cases of a three-firm database, the abort, the
// lock, the full re-index of a very old firm and the reports they leave.
#include "engine/database_driver.h"

#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>

#include "engine/firm_driver.h"
#include "engine/first_install_sequence.h"
#include "engine/install_services.h"
#include "engine/journal.h"
#include "engine/firm_workers.h"
#include "engine/module_values.h"
#include "engine/release.h"
#include "engine_fixture.h"
#include "library/fileops.h"
#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "platform/core/settings.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "support/child_process.h"
#include "tables/index_rebuild.h"
#include "tables/table_access.h"
#include "test_steps.h"

namespace tav::engine {
namespace {

namespace fs = std::filesystem;
using namespace tav::literals;
using namespace tav::engine::testing;

const std::vector<tables::IndexTag> kKsefTestTags{{"nip", "nip"}};
const std::vector<tables::IndexTag>* ksefTestTags(std::string_view table) {
  return table == "ksef_nip" ? &kKsefTestTags : nullptr;
}

class DatabaseDriverTest : public gui::testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    EngineFixture::build("three", 3, 60);
    win::setCurrentFolder(EngineFixture::kit());
    fs::remove(EngineFixture::host(EngineFixture::kit() + "error.log"));
    shell::rw().wersja_p = "26.01.040";
    shell::rw().wersja_b = "026.01.040";
    resetModuleValues();
    recordKrajeUeIn(EngineFixture::host(EngineFixture::drive().win("kraje_ue.txt")).string());
    Release r;
    r.firmSteps = testFirmSteps();
    r.ksefTags = &ksefTestTags;
    installRelease(r);
    gui::Dialog::Options o;
    o.title = "Aktualizacja programu";
    screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
    screen->show();
  }
  void TearDown() override {
    setFirmWorkers(0);
    letAWorkerDieInStep(0, "");
    destroyProgressWindow(w);
    installRelease(Release());
    dbf::workspace().closeAll();
    tables::setEventPump(nullptr);
    GuiTest::TearDown();
  }
  std::string run(const std::string& data, const std::string& version = "025.12.010") {
    return UPGRADE_NOWEJ_BAZY(screen, EngineFixture::program("three"), data, version, w);
  }
  static std::string host(const std::string& win) { return EngineFixture::host(win).string(); }
  std::vector<double> kwota1(const std::string& firmDir) {
    std::vector<double> v;
    auto t = dbf::openTable(firmDir + "ks_dok.dbf", false, true);
    for (t->goTop(); !t->eof(); t->skip()) v.push_back(t->get("kwota1").number());
    t->close();
    return v;
  }
  static std::vector<double> plus(std::vector<double> v, double d) {
    for (double& x : v) x += d;
    return v;
  }
  gui::Dialog* screen = nullptr;
  ProgressWindow w;
};

TEST_F(DatabaseDriverTest, FirmWithoutKsDokIsPassedOverAndTheDatabaseFinished) {
  const std::string data = EngineFixture::freshDatabase("three", "a");
  fs::remove(host(data + "firma2\\ks_dok.dbf"));
  const auto firm2 = filesBelow(host(data + "firma2"));
  const auto firm1Before = kwota1(data + "firma1\\");

  EXPECT_EQ(run(data), "00");
  EXPECT_TRUE(w.exists());

  EXPECT_EQ(filesBelow(host(data + "firma2")), firm2);  // byte for byte
  // Steps 001-040 ran once each; 016 stamped 017, so 017 did nothing.
  EXPECT_EQ(kwota1(data + "firma1\\"), plus(firm1Before, 21));
  for (const char* f : {"firma1\\", "firma3\\"}) {
    EXPECT_EQ(trim(firstValue(data + f + "wersja.dbf", "baza").text()), "026.01.040") << f;
    EXPECT_FALSE(fs::exists(host(data + f + "dziennik"))) << f;
  }
  // The version table is the kit's, finished.
  std::vector<std::string> kitRecords = records(EngineFixture::kit() + "wb.dbf");
  std::vector<std::string> dbRecords = records(data + "wersja.dbf");
  ASSERT_EQ(dbRecords.size(), 1u);
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "T");
  EXPECT_EQ(firstValue(data + "wersja.dbf", "baza").text(),
            firstValue(EngineFixture::kit() + "wb.dbf", "baza").text());
  EXPECT_EQ(firstValue(data + "wersja.dbf", "rok").text(),
            firstValue(EngineFixture::kit() + "wb.dbf", "rok").text());
  EXPECT_FALSE(fs::exists(host(data + "public\\ins_raport.txt")));
  EXPECT_FALSE(fs::exists(host(EngineFixture::kit() + "error.log")));
  EXPECT_FALSE(fs::exists(host(data + kStartVersionFile)));
  // The EU codes of str\ue.dbf, in physical order.
  std::string ue = ",";
  for (const std::string& r : records(data + "str\\ue.dbf")) ue += r.substr(2, 2) + ",";
  EXPECT_EQ(lastKrajeUe(), ue);
  // The lock was given back.
  EXPECT_TRUE(dbf::workspace().aliases().empty());
  EXPECT_EQ(w.values[0]->caption(), "Analiza Katalogu public...");
}

// The kit's version table takes the database's place with the database's own year: a
// database of the next year, adopted by a first installation for that year, stays one, whether
// every firm was upgraded or one failed.
TEST_F(DatabaseDriverTest, TheVersionTableKeepsTheDatabasesYear) {
  const std::string kitYear = firstValue(EngineFixture::kit() + "wb.dbf", "rok").text();
  ASSERT_EQ(kitYear, "2026");
  struct Case {
    const char* year;
    bool failingFirm;
    const char* result;
    const char* ok;
  };
  for (const Case& c : {Case{"2027", false, "00", "T"}, Case{"2027", true, "01", "N"},
                        Case{"2026", false, "00", "T"}}) {
    SCOPED_TRACE(std::string(c.year) + (c.failingFirm ? ", a firm failing" : ""));
    const std::string data = EngineFixture::freshDatabase("three", std::string("y") + c.year + (c.failingFirm ? "f" : ""));
    {
      auto t = dbf::openTable(data + "wersja.dbf", true, false);
      t->goTop();
      t->put("rok", dbf::Value(std::string(c.year)));
      t->close();
    }
    if (c.failingFirm) fs::remove(host(data + "firma3\\ks_ref.dbf"));
    EXPECT_EQ(run(data), c.result);
    EXPECT_EQ(records(data + "wersja.dbf").size(), 1u);
    EXPECT_EQ(firstValue(data + "wersja.dbf", "rok").text(), c.year);
    for (const char* kept : {"baza", "tav"})
      EXPECT_EQ(firstValue(data + "wersja.dbf", kept).text(), firstValue(EngineFixture::kit() + "wb.dbf", kept).text())
          << kept;
    EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), c.ok);
    EXPECT_TRUE(dbf::workspace().aliases().empty());
    destroyProgressWindow(w);
  }
}

TEST_F(DatabaseDriverTest, FailingFirmIsReportedAndKeptAtItsLastStep) {
  const std::string data = EngineFixture::freshDatabase("three", "b");
  fs::remove(host(data + "firma2\\ks_dok.dbf"));
  fs::remove(host(data + "firma3\\ks_ref.dbf"));
  const auto firm3Before = kwota1(data + "firma3\\");

  EXPECT_EQ(run(data), "01");

  EXPECT_EQ(readHost(host(EngineFixture::kit() + "error.log")),
            cp::utf8ToCp1250("Nie udało się zainstalować firmy nr: 3. Napraw firmę i spróbuj jeszcze raz!\r\n"));
  EXPECT_EQ(trim(firstValue(data + "firma3\\wersja.dbf", "baza").text()), "026.01.007");
  EXPECT_EQ(trim(firstValue(data + "firma1\\wersja.dbf", "baza").text()), "026.01.040");
  // Step 012 changed nothing that stayed: ks_dok is as step 007 left it, the journal gone.
  EXPECT_EQ(kwota1(data + "firma3\\"), plus(firm3Before, 5));
  EXPECT_FALSE(fs::exists(host(data + "firma3\\dziennik")));
  // The kit's version table, left unfinished so that the next run takes the failed firm up.
  EXPECT_EQ(firstValue(data + "wersja.dbf", "baza").text(),
            firstValue(EngineFixture::kit() + "wb.dbf", "baza").text());
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "N");

  const std::string report = readHost(host(data + "public\\ins_raport.txt"));
  const std::string head = cp::utf8ToCp1250(
      "  Raport z instalacji wersji: 26.01.040\r\n" + std::string(48, '-') +
      "\r\nFirma nr: 3 Błąd podczas instalacji:\r\n\r\nArgumenty         : ");
  ASSERT_GT(report.size(), 19u);
  EXPECT_EQ(report.substr(18, head.size()), head);
  EXPECT_NE(report.find("ks_ref.dbf"), std::string::npos);
  EXPECT_EQ(report.substr(report.size() - 80), std::string(78, '-') + "\r\n");

  // The next run takes firm 3 up where it stopped and finishes the database.
  fs::copy_file(host(data + "firma1\\ks_ref.dbf"), host(data + "firma3\\ks_ref.dbf"));
  EXPECT_EQ(run(data, "026.01.040"), "00");
  EXPECT_EQ(trim(firstValue(data + "firma3\\wersja.dbf", "baza").text()), "026.01.040");
  EXPECT_EQ(kwota1(data + "firma3\\"), plus(firm3Before, 21));
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "T");
}

TEST_F(DatabaseDriverTest, AnotherProcessHoldingTheLockChangesNothing) {
  const std::string data = EngineFixture::freshDatabase("three", "c");
  fs::create_directories(host(data + "public"));
  { std::ofstream(host(data + "public\\ins_raport.txt")) << "earlier"; }
  const auto before = filesBelow(host(data));
  test::ChildHolding other([&] { return tables::USEEX(data + "str\\nazwy.dbf", "sem"); });
  ASSERT_TRUE(other.ok());

  EXPECT_EQ(run(data), "W programie TAV pracują inni użytkownicy.;Kontynuacja instalacji jest niemożliwa!"_852);
  EXPECT_FALSE(w.exists());
  EXPECT_EQ(filesBelow(host(data)), before);
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

// A dictionary that cannot be refreshed from the kit ends the run naming the file at fault: the
// kit's when another process holds it, the database's when its copy cannot be replaced.
TEST_F(DatabaseDriverTest, ADictionaryThatCannotBeCopiedIsNamed) {
  struct Case {
    const char* database;
    bool kitSide;      // the kit's file held, else the database's
    const char* file;  // below str\ of the kit or of the database
  } cases[] = {
      {"k", true, "euro.dbf"},
      {"kr", true, "rcx.acc"},
      {"t", false, "euro.dbf"},
  };
  for (const Case& c : cases) {
    const std::string data = EngineFixture::freshDatabase("three", c.database);
    const std::string held = (c.kitSide ? EngineFixture::kit() : data) + "str\\" + c.file;
    SCOPED_TRACE(held);
    ASSERT_TRUE(win::exists(held));
    const std::string copy = data + "str\\" + c.file;
    const std::optional<std::string> before = library::READ_FILE(copy, true);
    win::testhooks::BusyFile busy(held);
    EXPECT_EQ(run(data), std::string("Nie można skopiować pliku "_852) + held +
                             std::string(";Kontynuacja instalacji jest niemożliwa!"_852));
    busy.release();
    EXPECT_EQ(library::READ_FILE(copy, true), before);
    EXPECT_TRUE(dbf::workspace().aliases().empty());
  }
}

// Another workstation in the middle of the shared end steps: its journal and the changes it
// made stay as they are; only the holder of the lock puts a journal back.
TEST_F(DatabaseDriverTest, AJournalOfAnotherRunHoldingTheLockIsLeftAlone) {
  const std::string data = EngineFixture::freshDatabase("three", "cj");
  test::ChildHolding other([&] {
    if (!tables::USEEX(data + "str\\nazwy.dbf", "sem")) return false;
    const std::string_view tables[] = {"install"};
    journalBegin(data, kSharedStepsJournal, tables, "");
    win::File f = win::File::open(data + "install.dbf", win::Access::ReadWrite, win::Share::Exclusive);
    f.writeAt(f.size(), "X", 1);
    return true;
  });
  ASSERT_TRUE(other.ok());
  const auto during = filesBelow(host(data));
  ASSERT_TRUE(during.count("dziennik/krok.txt"));

  EXPECT_EQ(run(data), "W programie TAV pracują inni użytkownicy.;Kontynuacja instalacji jest niemożliwa!"_852);
  EXPECT_EQ(filesBelow(host(data)), during);
}

TEST_F(DatabaseDriverTest, EscAbortReportsTheFirmsThatFailedBeforeIt) {
  const std::string data = EngineFixture::freshDatabase("three", "d");
  fs::remove(host(data + "firma1\\ks_ref.dbf"));
  int pumps = 0;
  tables::setEventPump([&] { return ++pumps == 2; });  // Esc before the second firm
  gui::testing::whenDialog("Wstrzymanie instalacji", [](gui::Dialog* d) {
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8("Chcę przerwać")) b->click();
  });

  EXPECT_EQ(run(data), "Instalacja przerwna na życzenie użytkownika"_852);
  EXPECT_EQ(readHost(host(EngineFixture::kit() + "error.log")),
            cp::utf8ToCp1250("Nie udało się zainstalować firmy nr: 1. Napraw firmę i spróbuj jeszcze raz!\r\n"));
  EXPECT_TRUE(fs::exists(host(data + "public\\ins_raport.txt")));
  EXPECT_EQ(firstValue(data + "wersja.dbf", "baza").text(), "025.12.010");
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "N");
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

TEST_F(DatabaseDriverTest, EscStopsTheFirmsNotYetHandedOut) {
  // Five firms, Esc while the second runs: the first two end converted, the other three are
  // never started, in one process as with two workers.
  EngineFixture::build("five", 5, 30);
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    const std::string data = EngineFixture::freshDatabase("five", "esc" + std::to_string(workers));
    std::map<std::string, std::string> stamps;
    std::map<std::string, std::vector<double>> kwoty;
    for (int n = 1; n <= 5; ++n) {
      const std::string f = data + "firma" + std::to_string(n) + "\\";
      stamps[f] = trim(firstValue(f + "wersja.dbf", "baza").text());
      kwoty[f] = kwota1(f);
    }
    setFirmWorkers(workers);
    bool pressed = false;
    tables::setEventPump([&] {
      if (pressed || !w.exists() || w.values[0]->caption().rfind("(0002):", 0) != 0) return false;
      return pressed = true;
    });
    int asked = 0;
    gui::testing::whenDialog("Wstrzymanie instalacji", [&](gui::Dialog* d) {
      ++asked;
      for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Chcę przerwać")) b->click();
    });

    EXPECT_EQ(run(data), "Instalacja przerwna na życzenie użytkownika"_852);
    EXPECT_EQ(asked, 1);
    for (int n = 1; n <= 5; ++n) {
      const std::string f = data + "firma" + std::to_string(n) + "\\";
      if (n <= 2) {
        EXPECT_EQ(trim(firstValue(f + "wersja.dbf", "baza").text()), "026.01.040") << f;
        EXPECT_EQ(kwota1(f), plus(kwoty[f], 21)) << f;
      } else {
        EXPECT_EQ(trim(firstValue(f + "wersja.dbf", "baza").text()), stamps[f]) << f;
        EXPECT_EQ(kwota1(f), kwoty[f]) << f;
      }
    }
    EXPECT_EQ(firstValue(data + "wersja.dbf", "baza").text(), "025.12.010");
    EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "N");
    EXPECT_FALSE(fs::exists(host(EngineFixture::kit() + "error.log")));
    EXPECT_TRUE(dbf::workspace().aliases().empty());
    EXPECT_FALSE(fs::exists(host(EngineFixture::program("three") + "temp\\1")));
    tables::setEventPump(nullptr);
    destroyProgressWindow(w);
  }
}

TEST_F(DatabaseDriverTest, ProgressWindowOfALongFirmInThisProcessKeepsMoving) {
  // One firm whose steps take about five seconds, run in the upgrading process: while it
  // runs the window shows the firm, its clock moves and its frame follows the steps.
  EngineFixture::build("long", 1, 1700);  // about 300 records of ks_dok
  const std::string data = EngineFixture::freshDatabase("long", "l");
  setFirmWorkers(1);
  slowSteps(700);
  struct Shot {
    std::string firm, clock;
    double frame;
  };
  std::vector<Shot> shots;
  tables::setEventPump([&] {
    if (shots.size() < 3 && w.exists() && w.values[0]->caption().rfind("(0001):", 0) == 0 &&
        (shots.empty() || shots.back().clock != w.values[1]->caption())) {
      shots.push_back({w.values[0]->caption(), w.values[1]->caption(), shell::licznikState().count});
      gui::testing::screenshot(w.oPrg, "progress_window_long_firm_" + std::to_string(shots.size()));
    }
    return false;
  });
  const std::string result =
      UPGRADE_NOWEJ_BAZY(screen, EngineFixture::program("long"), data, "025.12.010", w);
  slowSteps(0);
  EXPECT_EQ(result, "00");
  ASSERT_EQ(shots.size(), 3u);
  const std::string name = trim(firstValue(data + "firma1\\firma.dbf", "ident").text());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(shots[i].firm, "(0001):" + name) << i;
    EXPECT_LT(shots[i].frame, 1.0) << i;  // the one firm is still running
    if (i > 0) {
      EXPECT_NE(shots[i].clock, shots[i - 1].clock) << i;
      EXPECT_GT(shots[i].frame, shots[i - 1].frame) << i;
    }
  }
}

TEST_F(DatabaseDriverTest, ProgressWindowFollowsTheStepsOfFirmsInWorkers) {
  // Two long firms side by side in two workers: before either ends, the window shows the
  // last started, the frame has moved with their steps and the clock has moved.
  EngineFixture::build("long2", 2, 1700);
  const std::string data = EngineFixture::freshDatabase("long2", "l2");
  setFirmWorkers(2);
  slowSteps(700);
  std::string firm;
  std::set<std::string> clocks;
  std::vector<double> frames;
  tables::setEventPump([&] {
    const double frame = shell::licznikState().count;
    if (w.exists() && frame < 1) {  // no firm has ended yet
      firm = w.values[0]->caption();
      clocks.insert(w.values[1]->caption());
      frames.push_back(frame);
    }
    return false;
  });
  const std::string result = run(data);
  slowSteps(0);
  EXPECT_EQ(result, "00");
  EXPECT_EQ(firm.substr(0, 7), "(0002):");
  EXPECT_GE(clocks.size(), 3u);
  ASSERT_FALSE(frames.empty());
  EXPECT_GT(frames.back(), frames.front());
  EXPECT_GT(frames.back(), 0.0);
}

// A clock from 10:00:00 that either stands still between runs of the window's events and
// moves on by `step` at each of them (the window's times follow the events, whatever the
// speed of the machine), or, with a `scale`, runs that many times as fast as the machine's.
class TestClock : public TimeServices {
 public:
  TestClock() {
    const std::time_t t = std::time(nullptr);
    std::tm tm = *std::localtime(&t);
    tm.tm_hour = 10;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    at = start = std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }
  std::chrono::system_clock::time_point now() override {
    if (scale > 0)
      at = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       scale * (std::chrono::steady_clock::now() - machineStart));
    return at;
  }
  void eventsRan() { at += step; }
  std::chrono::system_clock::time_point at, start;
  std::chrono::milliseconds step{0};
  int scale = 0;
  const std::chrono::steady_clock::time_point machineStart = std::chrono::steady_clock::now();
};

// hh:mm:ss as seconds; -1 for anything else.
int secondsOf(const std::string& t) {
  int h = 0, m = 0, s = 0;
  char end = 0;
  if (t.size() != 8 || std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &end) != 3) return -1;
  return h * 3600 + m * 60 + s;
}

class WindowTimesTest : public DatabaseDriverTest {
 protected:
  // What the window showed at a run of its events while the firms ran (before the last one
  // ended): the clock's seconds since the start of the upgrade, the clock field, the
  // remaining time and the end time.
  struct Moment {
    double at;
    std::string clock, remaining, end;
  };
  double ended = 0;
  // Five firms of about 1.5 s each in four workers (the fifth starts when the first ends),
  // under `clock`.
  // `ended`: when the upgrade returned, in seconds since its start.
  std::vector<Moment> runFiveFirms(const std::string& name, TestClock& clock) {
    EngineFixture::build("five_long", 5, 600);
    const std::string data = EngineFixture::freshDatabase("five_long", name);
    setFirmWorkers(4);
    slowSteps(600);
    const ScopedTimeServices scoped(&clock);
    std::vector<Moment> moments;
    tables::setEventPump([&] {
      const shell::LicznikState frame = shell::licznikState();
      if (w.exists() && w.values[0]->caption().rfind("(000", 0) == 0 && frame.max == 5 && frame.count < 5)
        moments.push_back({std::chrono::duration<double>(clock.now() - clock.start).count(),
                           w.values[1]->caption(), w.values[2]->caption(), w.values[3]->caption()});
      clock.eventsRan();
      return false;
    });
    EXPECT_EQ(UPGRADE_NOWEJ_BAZY(screen, EngineFixture::program("five_long"), data, "025.12.010", w), "00");
    ended = std::chrono::duration<double>(clock.now() - clock.start).count();
    slowSteps(0);
    tables::setEventPump(nullptr);
    return moments;
  }
};

TEST_F(WindowTimesTest, ClockShowsEverySecondWhileFirmsRunSideBySide) {
  // The clock moves by 0.35 s at each run of the events (ten in a second of the machine):
  // the clock field steps from second to second, none passed over.
  TestClock clock;
  clock.step = std::chrono::milliseconds(350);
  const std::vector<Moment> moments = runFiveFirms("clock", clock);
  ASSERT_GE(moments.size(), 6u);
  std::set<int> shown;
  for (std::size_t i = 0; i < moments.size(); ++i) {
    const int now = secondsOf(moments[i].clock);
    ASSERT_GE(now, 10 * 3600) << moments[i].clock;
    shown.insert(now);
    if (i > 0) {
      const int before = secondsOf(moments[i - 1].clock);
      EXPECT_TRUE(now == before || now == before + 1)
          << moments[i - 1].clock << " then " << moments[i].clock << " at " << moments[i].at << " s";
    }
  }
  EXPECT_EQ(static_cast<std::size_t>(*shown.rbegin() - *shown.begin() + 1), shown.size());
  EXPECT_GE(shown.size(), 3u);
}

TEST_F(WindowTimesTest, RemainingTimeCountsTheFirmsInHand) {
  // Four firms started together end close together: when the work of the first ends, the
  // other three have done most of their steps and the work left is little more than the
  // fifth firm's. The estimate shows while the fifth runs and is near the time that was left
  // (within twice); counted from the firms that ended alone, it would be four times the time
  // gone. From the work done it is at least what the work not done takes at the pace so far:
  // with at most four firms' work done (a little of the fifth's) in the time gone, a fifth of
  // it. The clock runs ten times as fast as the machine's, for whole seconds to compare.
  TestClock clock;
  clock.scale = 10;
  const std::vector<Moment> moments = runFiveFirms("remaining", clock);
  ASSERT_FALSE(moments.empty());
  const auto first = std::find_if(moments.begin(), moments.end(), [](const Moment& m) { return m.remaining != "?"; });
  ASSERT_NE(first, moments.end()) << "no estimate before the last firm ended";
  const int left = secondsOf(first->remaining);
  ASSERT_GE(left, 0) << first->remaining;
  const double wasLeft = ended - first->at;
  EXPECT_LE(left, 2 * wasLeft + 1) << "estimated " << first->remaining << " after " << first->at << " s; "
                                   << wasLeft << " s were left";
  // The firms began with the first moment (within a run of the window's events, a second of
  // this clock) and the estimate was made after the moment before, then counted down.
  ASSERT_NE(first, moments.begin());
  const Moment& before = *(first - 1);
  const double gone = before.at - moments.front().at, countedDown = first->at - before.at;
  EXPECT_GE(left, gone / 5 - countedDown - 1)
      << "estimated " << first->remaining << " after " << gone << " s of firms, " << countedDown << " s before";
  // No end time while there is no estimate; then the clock plus the remaining time (read
  // apart, within a second of each other).
  const auto early = std::find_if(moments.begin(), first, [](const Moment& m) { return m.end != "?"; });
  EXPECT_TRUE(early == first) << "end time " << early->end << " at " << early->clock << " before any estimate";
  EXPECT_NEAR(secondsOf(first->end), secondsOf(first->clock) + left, 1) << first->clock << " + " << first->remaining;
  // After the firms the remaining time is "?" again, and so is the end time: the last one
  // shown would lie in the past.
  ASSERT_TRUE(w.exists());
  EXPECT_EQ(w.values[0]->caption(), "Analiza Katalogu public...");
  EXPECT_EQ(w.values[2]->caption(), "?");
  EXPECT_EQ(w.values[3]->caption(), "?");
}

TEST_F(DatabaseDriverTest, FirstInstallationRetriedWithTheSameFoldersAfterFailedFirms) {
  // An adopted database with a failing firm: "Ostrzeżenie!", then, the firm mended, the
  // same folders again install the program.
  const std::string data = EngineFixture::freshDatabase("three", "retry");
  fs::remove(host(data + "firma3\\ks_ref.dbf"));
  const std::string prog = EngineFixture::drive().win("np_retry\\");
  const std::string roczek = std::exchange(settings().roczek, trim(firstValue(data + "wersja.dbf", "rok").text()));
  std::vector<std::string> titles;
  InstallServices s = realInstallServices();
  s.messageBox = [&](std::string_view, std::string_view title, std::string_view,
                     const std::vector<std::string>&, std::optional<int>) {
    titles.emplace_back(title);
    return 1;
  };
  std::vector<std::string> recorded;
  s.recordInstallation = [&](const std::string& p, const std::string&, const std::string&) {
    recorded.push_back(p);
  };
  const std::string progField = cp::cp1250ToCp852(prog), dataField = cp::cp1250ToCp852(data);

  first_install::Outcome out = first_install::INSTALUJ(screen, progField, dataField, s);
  EXPECT_FALSE(out.koniec);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "Ostrzeżenie!"_852);
  EXPECT_TRUE(fs::is_empty(host(prog)));  // no file, no folder

  fs::copy_file(host(data + "firma1\\ks_ref.dbf"), host(data + "firma3\\ks_ref.dbf"));
  titles.clear();
  out = first_install::INSTALUJ(screen, progField, dataField, s);
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(titles, (std::vector<std::string>{std::string("Koniec instalacji"_852)}));
  EXPECT_EQ(recorded, (std::vector<std::string>{prog}));
  EXPECT_TRUE(win::exists(prog + "tav.exe"));
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "T");
  settings().roczek = roczek;
}

TEST_F(DatabaseDriverTest, WorkstationNamedBySettingsFile) {
  const std::string data = EngineFixture::freshDatabase("three", "e");
  const std::string cfg = EngineFixture::program("three") + "setings\\ns.cfg";
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {{"  STACJA2|x ", "STACJA2"}, {"   ", "STACJA2"}, {"|abc", ""},
                 {"STACJA3\r\n", "STACJA3"}};  // a line end is no part of the name
  settings().nazwa_sieciowa = "";
  for (const Case& c : cases) {
    fs::create_directories(EngineFixture::host(EngineFixture::program("three") + "setings"));
    { std::ofstream(EngineFixture::host(cfg)) << c.text; }
    // A database already held by another process stops right after the name is read.
    test::ChildHolding other([&] { return tables::USEEX(data + "str\\nazwy.dbf", "sem"); });
    run(data);
    EXPECT_EQ(settings().nazwa_sieciowa, c.name) << c.text;
  }
  fs::remove(EngineFixture::host(cfg));
  settings().nazwa_sieciowa = "";
}

// Whether another process could take the database while the shared indexes were rebuilt.
bool othersGotIn = true;
SharedIndexResult ntxPubProbe(UpgradeContext& ctx, bool) {
  test::ChildHolding other([&] { return tables::USEEX(ctx.dataDir + "str\\nazwy.dbf", "sem"); });
  othersGotIn = other.ok();
  return {};
}

TEST_F(DatabaseDriverTest, LockHeldUntilTheSharedIndexesAreBuilt) {
  const std::string data = EngineFixture::freshDatabase("three", "g");
  Release r = release();
  r.ntxPub = &ntxPubProbe;
  installRelease(r);
  othersGotIn = true;
  EXPECT_EQ(run(data), "00");
  EXPECT_FALSE(othersGotIn);
}

TEST_F(DatabaseDriverTest, VersionTableThatCannotBeReplacedIsAnError) {
  const std::string data = EngineFixture::freshDatabase("three", "h");
  const fs::path wb = EngineFixture::host(EngineFixture::kit() + "wb.dbf");
  fs::rename(wb, wb.string() + ".x");
  std::string result = run(data);
  fs::rename(wb.string() + ".x", wb);
  EXPECT_GT(result.size(), 2u);
  EXPECT_NE(result.find("wersja.dbf"), std::string::npos) << result;
  // The old version table stays, unfinished: the next run upgrades again.
  EXPECT_EQ(firstValue(data + "wersja.dbf", "baza").text(), "025.12.010");
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "N");
  EXPECT_TRUE(dbf::workspace().aliases().empty());
  EXPECT_EQ(run(data, "025.12.010"), "00");
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "T");
}

TEST_F(DatabaseDriverTest, TemporaryCopyLeftByAStopGoes) {
  // A copy killed before its rename leaves the file under its temporary name in the firm
  // folder or in its bak\ (where a step copies its work tables; w51.txt keeps the files
  // there from being cleared).
  const std::string data = EngineFixture::freshDatabase("three", "t");
  fs::create_directories(host(data + "firma1\\bak"));
  { std::ofstream(host(data + "firma1\\bak\\w51.txt")) << "keep"; }
  for (const char* left : {"firma1\\~tav1f2c_6b.tmp", "firma1\\bak\\~tav1f2c_6c.tmp"})
    std::ofstream(host(data + left)) << "half a table";
  { std::ofstream(host(data + "firma1\\~tavnotes.txt")) << "the user's"; }
  EXPECT_EQ(run(data), "00");
  EXPECT_FALSE(fs::exists(host(data + "firma1\\~tav1f2c_6b.tmp")));
  EXPECT_FALSE(fs::exists(host(data + "firma1\\bak\\~tav1f2c_6c.tmp")));
  EXPECT_TRUE(fs::exists(host(data + "firma1\\~tavnotes.txt")));
}

TEST_F(DatabaseDriverTest, FirmsSideBySideEndAsInOneProcess) {
  // The same database upgraded by one process and by three, two failing firms included: the
  // same files, the same error log and the same report, in the order of the firms.
  std::map<int, std::map<std::string, std::string>> files;
  std::map<int, std::string> errorLog;
  for (int workers : {1, 3}) {
    const std::string data = EngineFixture::freshDatabase("three", "w" + std::to_string(workers));
    fs::remove(host(data + "firma2\\ks_ref.dbf"));
    fs::remove(host(data + "firma3\\ks_ref.dbf"));
    setFirmWorkers(workers);
    EXPECT_EQ(run(data), "01") << workers;
    errorLog[workers] = readHost(host(EngineFixture::kit() + "error.log"));
    files[workers] = filesBelow(host(data));
    // The report's first line carries the time it was written, its error the firm's path.
    std::string& report = files[workers]["public/ins_raport.txt"];
    ASSERT_GT(report.size(), 18u) << workers;
    report.erase(0, 18);
    for (std::size_t at; (at = report.find(data)) != std::string::npos;) report.replace(at, data.size(), "DATA\\");
    EXPECT_FALSE(fs::exists(host(EngineFixture::program("three") + "temp\\1"))) << workers;
    EXPECT_TRUE(dbf::workspace().aliases().empty()) << workers;
  }
  EXPECT_EQ(errorLog[1], cp::utf8ToCp1250("Nie udało się zainstalować firmy nr: 2. Napraw firmę i spróbuj jeszcze raz!\r\n"
                                          "Nie udało się zainstalować firmy nr: 3. Napraw firmę i spróbuj jeszcze raz!\r\n"));
  EXPECT_EQ(errorLog[3], errorLog[1]);
  EXPECT_EQ(files[3].size(), files[1].size());
  for (const auto& [file, content] : files[1]) EXPECT_TRUE(files[3][file] == content) << file;
}

TEST_F(DatabaseDriverTest, WorkerThatEndsFailsItsFirmOnly) {
  const std::string data = EngineFixture::freshDatabase("three", "x");
  std::map<std::string, std::vector<double>> before;
  for (const char* f : {"firma1\\", "firma2\\", "firma3\\"}) before[f] = kwota1(data + f);
  const fs::path mark = EngineFixture::host(EngineFixture::drive().win("worker_end.txt"));
  fs::remove(mark);
  setFirmWorkers(3);
  letAWorkerDieInStep(12, mark.string());

  EXPECT_EQ(run(data), "01");
  // The mark names the firm whose worker ended in the middle of step 012.
  const std::string ended = readHost(mark);
  ASSERT_EQ(ended.substr(0, data.size()), data);
  const std::string firm = ended.substr(data.size());  // "firmaN\"
  const std::string number = firm.substr(5, firm.size() - 6);
  EXPECT_EQ(readHost(host(EngineFixture::kit() + "error.log")),
            cp::utf8ToCp1250("Nie udało się zainstalować firmy nr: " + number +
                             ". Napraw firmę i spróbuj jeszcze raz!\r\n"));
  for (const auto& [f, kwoty] : before) {
    if (f == firm) continue;
    EXPECT_EQ(trim(firstValue(data + f + "wersja.dbf", "baza").text()), "026.01.040") << f;
    EXPECT_EQ(kwota1(data + f), plus(kwoty, 21)) << f;
  }
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "N");
  EXPECT_TRUE(dbf::workspace().aliases().empty());

  // The next run puts back what the ended worker left and upgrades the firm as if nothing
  // had happened.
  letAWorkerDieInStep(0, "");
  EXPECT_EQ(run(data, "026.01.040"), "00");
  for (const auto& [f, kwoty] : before) {
    EXPECT_EQ(trim(firstValue(data + f + "wersja.dbf", "baza").text()), "026.01.040") << f;
    EXPECT_EQ(kwota1(data + f), plus(kwoty, 21)) << f;
    EXPECT_FALSE(fs::exists(host(data + f + "dziennik"))) << f;
  }
  EXPECT_EQ(firstValue(data + "wersja.dbf", "ok").text(), "T");
}

class VeryOldFirmTest : public DatabaseDriverTest {};

TEST_F(VeryOldFirmTest, FullReindexDeletesWorkFilesAndRebuildsEveryIndex) {
  // Firm 2 of an installation whose database is below 023.01.001 stays at 013.05.001.
  EngineFixture::build("old", 2, 40, "022.01.001");
  const std::string data = EngineFixture::freshDatabase("old", "f");
  const std::string firm = data + "firma2\\";
  ASSERT_EQ(trim(firstValue(firm + "wersja.dbf", "baza").text()), "013.05.001");
  for (const char* f : {"abc.txt", "Rob1.DBF", "A2.TXT", "sub/a3.txt", "bak/x.txt", "bak/k/y.txt"}) {
    fs::create_directories(fs::path(host(firm + f)).parent_path());
    std::ofstream(fs::path(host(firm)) / f) << "x";
  }
  // A KSeF table the catalogue does not hold.
  ASSERT_TRUE(win::exists(firm + "ksef_nip.dbf"));

  EXPECT_EQ(run(data, "022.01.001"), "00");

  EXPECT_EQ(trim(firstValue(firm + "wersja.dbf", "baza").text()), "026.01.040");
  for (const char* gone : {"abc.txt", "Rob1.DBF", "A2.TXT", "bak/x.txt", "bak/k/y.txt"})
    EXPECT_FALSE(fs::exists(fs::path(host(firm)) / gone)) << gone;
  EXPECT_TRUE(fs::exists(fs::path(host(firm)) / "sub/a3.txt"));  // never descends
  EXPECT_TRUE(fs::is_directory(fs::path(host(firm)) / "bak/k"));
  for (const tables::CatalogueEntry& e : tables::indexCatalogue())
    if (win::exists(firm + e.table + ".dbf")) {
      EXPECT_TRUE(win::exists(firm + e.table + ".cdx")) << e.table;
    }
  // ksef_nip got its own tag list back; the full re-index raised the speed class.
  ASSERT_TRUE(win::exists(firm + "ksef_nip.cdx"));
  EXPECT_TRUE(tables::OTWORZ(firm, "ksef_nip.dbf", "kn", "nip"));
  tables::ZAMKNIJ("kn");
  EXPECT_EQ(moduleValues().nWskaznik, 5);
  EXPECT_FALSE(fs::exists(fs::path(host(firm)) / "dziennik"));
}

}  // namespace
}  // namespace tav::engine

// The two installation workers over a real kit and installation, with the message box, the
// self-test, the estimate, the driver, the registry record, the program-file installer and
// the archive scripted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/first_install_sequence.h"
#include "engine/upgrade_sequence.h"
#include "fixtures/builder.h"
#include "platform/core/codepage.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "support/temp_drive.h"

namespace tav::engine {
namespace {

using namespace tav::literals;
using test::TempDrive;

struct Message {
  std::string kind, title, text;
  std::optional<int> timeout;
};

// Scripted services that record what the worker asked for, in order.
struct Script {
  std::vector<Message> messages;
  std::vector<std::string> calls;
  std::vector<int> answers;          // replies to the questions, in order (default 1)
  std::vector<std::string> picks;    // folders the picker returns, in order ("" cancels)
  std::string driverResult = "00";
  bool estimateAccepted = true;
  std::string failingSelfTest;       // "P" or "B": that self-test fails
  int pauses = 0;

  InstallServices services() {
    InstallServices s;
    s.alarm = [this](std::string_view kind, std::string_view title, std::string_view text,
                     const std::vector<std::string>&, std::optional<int> timeout) {
      messages.push_back({std::string(kind), std::string(title), std::string(text), timeout});
      if (kind < "4") return 0;
      if (answers.empty()) return 1;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    s.saBledy = [this](const std::string&, std::string_view kind) {
      calls.push_back("SA_BLEDY " + std::string(kind));
      return failingSelfTest == kind;
    };
    s.pokazCzas = [this](const std::string&, const std::string& tav) {
      calls.push_back("POKAZ_CZAS " + tav);
      return estimateAccepted;
    };
    s.upgradeDatabase = [this](gui::Dialog*, const std::string&, const std::string&,
                               const std::string& ver, ProgressWindow&) {
      calls.push_back("UPGRADE_NOWEJ_BAZY " + ver);
      return driverResult;
    };
    s.rejestry = [this](const std::string&, const std::string&, const std::string& year) {
      calls.push_back("REJESTRY " + year);
    };
    s.win2win = [this](gui::Dialog*, const std::string&, const std::string&, ProgressWindow&,
                       const std::string& tav) {
      calls.push_back("WIN2WIN " + tav);
      return true;
    };
    s.pakujDoZipa = [this](const std::string&) { calls.push_back("PAKUJ_DO_ZIPA"); };
    s.zapiszPredkosc = [this](double, const std::string&) { calls.push_back("ZAPISZ_PREDKOSC"); };
    s.pickFolder = [this](const std::string&) {
      std::string f = picks.empty() ? std::string() : picks.front();
      if (!picks.empty()) picks.erase(picks.begin());
      return f;
    };
    s.pause = [this](int) { ++pauses; };
    s.secondsSinceMidnight = [] { return 1000.0; };
    return s;
  }
};

void setField(const std::string& table, std::string_view field, const std::string& value) {
  auto t = dbf::Table::open(table, true, false);
  t->goTop();
  t->put(field, dbf::Value(value));
  t->close();
}

// One kit and one installation per suite; each test works on a fresh copy of the
// installation.
class Workers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drive_ = new TempDrive('W');
    fixtures::buildKit(drive_->win("kit\\"));
  }
  static void TearDownTestSuite() {
    delete drive_;
    drive_ = nullptr;
  }
  void SetUp() override {
    dbf::workspace().closeAll();
    prog_ = drive_->win("tav" + std::to_string(++n_) + "\\");
    data_ = drive_->win("dane" + std::to_string(n_) + "\\");
    fixtures::InstallOptions o;
    o.firms = 1;
    o.records = 10;
    fixtures::buildInstallation(prog_, data_, o);
    win::setCurrentFolder(drive_->win("kit\\"));
    auto& r = shell::rw();
    r.wersja_p = "26.01.040";
    r.wersja_b = "026.01.040";
    r.roczek = "2026";
  }
  void TearDown() override { dbf::workspace().closeAll(); }

  upgrade_screen::Outcome upgrade(Script& s, std::string field = {}) {
    if (field.empty()) field = cp::cp1250ToCp852(prog_);
    return upgrade_screen::INSTALUJ(nullptr, field, s.services());
  }

  static TempDrive* drive_;
  static int n_;
  std::string prog_, data_;
};
TempDrive* Workers::drive_ = nullptr;
int Workers::n_ = 0;

TEST_F(Workers, UpgradeChecksStopAtTheFirstFailureWithTheirMessage) {
  struct Case {
    const char* name;
    std::function<void(const std::string& prog, const std::string& data)> mutate;
    std::string field;  // "" = the program folder
    std::string_view title;
    std::string text;
    bool estimated = false;  // the time estimate comes before the database decision
  } cases[] = {
      {"blank field", nullptr, "   ", "Katalog Programu"_852,
       std::string("Nie wprowadzono katalogu, z bieżącą wersją TAV"_852)},
      {"no ot4xb.dll", [](auto& p, auto&) { win::erase(p + "ot4xb.dll"); }, "",
       "Błąd katalogu"_852,
       std::string("Wskazany katalog z bieżącym Programem nie zawiera;Programu TAV w wersji Windows"_852)},
      {"program of another year", [](auto& p, auto&) { setField(p + "wersja.dbf", "rok", "2025"); }, "",
       "Błąd"_852, std::string("Wskazany program obowiązuje w roku 2025"_852)},
      {"installed program newer", [](auto& p, auto&) { setField(p + "wersja.dbf", "tav", "26.01.041"); },
       "", "Błędna wersja"_852,
       std::string("Instalowana wersja TAV jest niższa od wersji istniejącej.;Bieżąca wersja=26.01.041"_852)},
      {"installed program too old", [](auto& p, auto&) { setField(p + "wersja.dbf", "tav", "25.01.049"); },
       "", "Błędna wersja"_852,
       std::string("Minimalna wersja TAV dla której można wykonać upgrade;wynosi dla roku 2026 25.01.050"_852)},
      {"no database folder", [](auto& p, auto&) { setField(p + "baza.dbf", "path", ""); }, "",
       "Katalog Bazy danych"_852,
       std::string("Katalog z bazą danych jest pusty;Uruchom TAV i wskaż poprawny katalog z bazą"_852)},
      {"database of another year", [](auto&, auto& d) { setField(d + "wersja.dbf", "rok", "2027"); }, "",
       "Błąd"_852, std::string("Baza wskazanego programu obowiązuje w roku 2027"_852)},
      {"database newer", [](auto&, auto& d) { setField(d + "wersja.dbf", "baza", "026.01.041"); }, "",
       "Błąd bazy"_852,
       std::string("Bieżąca wersja Bazy jest większa od wymaganej przez program;Zainstaluj nowszą wersję programu!;minimum 25.12.010"_852),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.mutate) c.mutate(prog_, data_);
    Script s;
    auto out = upgrade(s, c.field);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].kind, "3");
    EXPECT_EQ(s.messages[0].title, c.title);
    EXPECT_EQ(s.messages[0].text, c.text);
    EXPECT_FALSE(out.koniec);
    EXPECT_EQ(out.focus, upgrade_screen::Outcome::Focus::Field);
    EXPECT_TRUE(dbf::workspace().aliases().empty()) << "a table stayed open";
    // Nothing ran and the installed program kept its exchange program.
    EXPECT_EQ(s.calls, c.estimated ? std::vector<std::string>{"POKAZ_CZAS 25.12.010"}
                                   : std::vector<std::string>{});
    if (c.field.empty()) EXPECT_TRUE(win::exists(prog_ + "tav.ksef.exe"));
  }
}

TEST_F(Workers, ABusyExchangeProgramStopsAfterFivePausesAndIsKept) {
  win::testhooks::BusyFile busy(prog_ + "tav.ksef.exe");
  Script s;
  auto out = upgrade(s);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].title, "Błąd"_852);
  EXPECT_EQ(s.messages[0].text,
            "Aktualnie zainstalowany program Tav pobiera lub wysyła;faktury do/z KSeF. Poczekaj 2 minuty lub spróbuj za chwilę"_852);
  EXPECT_EQ(s.messages[0].timeout, 200);
  EXPECT_EQ(s.pauses, 5);
  EXPECT_FALSE(out.koniec);
  EXPECT_TRUE(s.calls.empty());
}

TEST_F(Workers, ADeclinedEstimateLeavesTheExchangeProgramInPlace) {
  Script s;
  s.estimateAccepted = false;
  auto out = upgrade(s);
  EXPECT_TRUE(s.messages.empty());
  EXPECT_EQ(s.calls, std::vector<std::string>{"POKAZ_CZAS 25.12.010"});
  EXPECT_FALSE(out.koniec);
  EXPECT_TRUE(win::exists(prog_ + "tav.ksef.exe"));
}

TEST_F(Workers, UpgradeResultsRunTheirStepsInTheirOrder) {
  const std::string powodzenie = std::string("Powodzenie!"_852);
  struct Case {
    const char* name;
    std::string baza, ok, driver, failingSelfTest;
    std::vector<std::string> calls;
    std::string lastTitle;
    bool koniec;
  } cases[] = {
      {"all firms", "025.12.010", "T", "00", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "REJESTRY 2026", "WIN2WIN 25.12.010", "PAKUJ_DO_ZIPA", "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"some firms failed", "025.12.010", "T", "01", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "PAKUJ_DO_ZIPA", "WIN2WIN 25.12.010", "REJESTRY 2026", "ZAPISZ_PREDKOSC"},
       std::string("Ostrzeżenie!"_852), true},
      {"driver error", "025.12.010", "T", "W programie TAV pracują inni użytkownicy.", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010"},
       std::string("Błąd instalacji"_852), false},
      {"database finished", "026.01.040", "T", "never", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY P", "REJESTRY 2026", "WIN2WIN 25.12.010", "PAKUJ_DO_ZIPA",
        "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"database at the version, unfinished", "026.01.040", "N", "00", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 026.01.040", "SA_BLEDY P",
        "REJESTRY 2026", "WIN2WIN 25.12.010", "PAKUJ_DO_ZIPA", "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"database folder self-test fails", "025.12.010", "T", "00", "B",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B"}, "", false},
      {"program folder self-test fails", "025.12.010", "T", "00", "P",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P"}, "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setField(data_ + "wersja.dbf", "baza", c.baza);
    setField(data_ + "wersja.dbf", "ok", c.ok);
    Script s;
    s.driverResult = c.driver;
    s.failingSelfTest = c.failingSelfTest;
    auto out = upgrade(s);
    EXPECT_EQ(s.calls, c.calls);
    EXPECT_EQ(out.koniec, c.koniec);
    if (c.lastTitle.empty()) {
      EXPECT_TRUE(s.messages.empty());
    } else {
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().title, c.lastTitle);
    }
    // The exchange program goes only once the upgrade is going to run.
    EXPECT_EQ(win::exists(prog_ + "tav.ksef.exe"), c.failingSelfTest == "B") << "tav.ksef.exe";
  }
}

}  // namespace
}  // namespace tav::engine

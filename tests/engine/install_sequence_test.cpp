// The two installation workers over a real kit and installation, with the message box, the
// self-test, the estimate, the driver, the registry record, the program-file installer and
// the archive scripted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "app/release_2601.h"
#include "engine/release.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "engine/first_install_sequence.h"
#include "engine/folder_checks.h"
#include "engine/self_test.h"
#include "engine/upgrade_sequence.h"
#include "fixtures/builder.h"
#include "library/exchange_log.h"
#include "library/fileops.h"
#include "library/folders.h"
#include "library/kit_archive.h"
#include "library/program_hold.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "support/child_process.h"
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
  bool programFilesInstalled = true;  // WIN2WIN's result
  int pauses = 0;
  // The time of day, and how long the driver runs and a message box stays open.
  double clock = 1000;
  double driverSeconds = 0;
  double boxSeconds = 0;
  std::vector<double> durations;  // what ZAPISZ_PREDKOSC stored
  std::string throwing;           // "REJESTRY" or "PAKUJ_DO_ZIPA": that service throws

  InstallServices services() {
    InstallServices s;
    s.messageBox = [this](std::string_view kind, std::string_view title, std::string_view text,
                     const std::vector<std::string>&, std::optional<int> timeout) {
      messages.push_back({std::string(kind), std::string(title), std::string(text), timeout});
      clock += boxSeconds;
      if (kind < "4") return 0;
      if (answers.empty()) return 1;
      int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    s.diskTestFailed = [this](const std::string&, std::string_view kind) {
      calls.push_back("SA_BLEDY " + std::string(kind));
      return failingSelfTest == kind;
    };
    s.showTimeEstimate = [this](const std::string&, const std::string& tav) {
      calls.push_back("POKAZ_CZAS " + tav);
      return estimateAccepted;
    };
    s.upgradeDatabase = [this](gui::Dialog*, const std::string&, const std::string&,
                               const std::string& ver, ProgressWindow&) {
      calls.push_back("UPGRADE_NOWEJ_BAZY " + ver);
      clock += driverSeconds;
      return driverResult;
    };
    s.recordInstallation = [this](const std::string&, const std::string&, const std::string& year) {
      calls.push_back("REJESTRY " + year);
      if (throwing == "REJESTRY") throw tav::RuntimeError("Write error", "REJESTRY");
    };
    s.installProgramFiles = [this](gui::Dialog*, const std::string&, const std::string&, ProgressWindow&,
                       const std::string& tav, library::CopyFailures&) {
      calls.push_back("WIN2WIN " + tav);
      return programFilesInstalled;
    };
    s.archiveKit = [this](const std::string&) {
      calls.push_back("PAKUJ_DO_ZIPA");
      if (throwing == "PAKUJ_DO_ZIPA") throw tav::RuntimeError("Write error", "PAKUJ_DO_ZIPA");
    };
    s.storeDuration = [this](double seconds, const std::string&) {
      calls.push_back("ZAPISZ_PREDKOSC");
      durations.push_back(seconds);
    };
    s.pickFolder = [this](const std::string&) {
      std::string f = picks.empty() ? std::string() : picks.front();
      if (!picks.empty()) picks.erase(picks.begin());
      return f;
    };
    s.pause = [this](int) { ++pauses; };
    s.secondsSinceMidnight = [this] { return clock; };
    return s;
  }
};

void setField(const std::string& table, std::string_view field, const std::string& value) {
  auto t = dbf::openTable(table, true, false);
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
    settings().roczek = "2026";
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
    if (c.field.empty()) {
      EXPECT_TRUE(win::exists(prog_ + "tav.ksef.exe"));
    }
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
  const std::string blad = std::string("Błąd instalacji"_852);
  const std::string notInstalled = std::string(
      "Nie udało się zainstalować plików nowej wersji programu.;Pozostała poprzednia wersja programu. Zakończ pracę programu TAV;na wszystkich stanowiskach i spróbuj jeszcze raz."_852);
  struct Case {
    const char* name;
    std::string baza, ok, driver, failingSelfTest;
    std::vector<std::string> calls;
    std::string lastTitle;
    bool koniec;
    bool programFiles = true;  // WIN2WIN puts the program files in place
  } cases[] = {
      {"all firms", "025.12.010", "T", "00", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "WIN2WIN 25.12.010", "REJESTRY 2026", "PAKUJ_DO_ZIPA", "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"some firms failed", "025.12.010", "T", "01", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "PAKUJ_DO_ZIPA", "WIN2WIN 25.12.010", "REJESTRY 2026", "ZAPISZ_PREDKOSC"},
       std::string("Ostrzeżenie!"_852), true},
      {"driver error", "025.12.010", "T", "W programie TAV pracują inni użytkownicy.", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010"}, blad, false},
      {"database finished", "026.01.040", "T", "never", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY P", "WIN2WIN 25.12.010", "REJESTRY 2026", "PAKUJ_DO_ZIPA",
        "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"database at the version, unfinished", "026.01.040", "N", "00", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 026.01.040", "SA_BLEDY P",
        "WIN2WIN 25.12.010", "REJESTRY 2026", "PAKUJ_DO_ZIPA", "ZAPISZ_PREDKOSC"},
       powodzenie, true},
      {"database folder self-test fails", "025.12.010", "T", "00", "B",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B"}, "", false},
      {"program folder self-test fails", "025.12.010", "T", "00", "P",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P"}, "",
       false},
      // Program files not put in place: an error, no registry record, no success.
      {"all firms, program files not installed", "025.12.010", "T", "00", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "WIN2WIN 25.12.010"},
       blad, false, false},
      {"database finished, program files not installed", "026.01.040", "T", "never", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY P", "WIN2WIN 25.12.010"}, blad, false, false},
      {"some firms failed, program files not installed", "025.12.010", "T", "01", "",
       {"POKAZ_CZAS 25.12.010", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010", "SA_BLEDY P",
        "PAKUJ_DO_ZIPA", "WIN2WIN 25.12.010"},
       blad, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setField(data_ + "wersja.dbf", "baza", c.baza);
    setField(data_ + "wersja.dbf", "ok", c.ok);
    Script s;
    s.driverResult = c.driver;
    s.failingSelfTest = c.failingSelfTest;
    s.programFilesInstalled = c.programFiles;
    auto out = upgrade(s);
    EXPECT_EQ(s.calls, c.calls);
    EXPECT_EQ(out.koniec, c.koniec);
    if (c.lastTitle.empty()) {
      EXPECT_TRUE(s.messages.empty());
    } else {
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().title, c.lastTitle);
    }
    if (!c.programFiles) {
      // The one message says what happened; nothing speaks of success or of the firms.
      ASSERT_EQ(s.messages.size(), 1u);
      EXPECT_EQ(s.messages[0].kind, "3");
      EXPECT_EQ(s.messages[0].text, notInstalled);
      EXPECT_EQ(out.focus, upgrade_screen::Outcome::Focus::Dialog);
    }
    // The exchange program goes only once the upgrade is going to run.
    EXPECT_EQ(win::exists(prog_ + "tav.ksef.exe"), c.failingSelfTest == "B") << "tav.ksef.exe";
  }
}

TEST_F(Workers, TheDurationStoredForTheNextEstimateEndsBeforeTheClosingBox) {
  // The driver takes 2 s; the closing box stays open 35 s: the next estimate learns 2 s,
  // after "Powodzenie!" as after "Ostrzeżenie!".
  for (const char* result : {"00", "01"}) {
    SCOPED_TRACE(result);
    SetUp();
    Script s;
    s.driverResult = result;
    s.driverSeconds = 2;
    s.boxSeconds = 35;
    upgrade(s);
    ASSERT_EQ(s.durations.size(), 1u);
    EXPECT_EQ(s.durations[0], 2);
    EXPECT_EQ(s.clock, 1037);  // the box was shown
  }
}

// The names below a folder of the drive, folders with a closing "/", in order.
std::vector<std::string> tree(const std::string& winFolder) {
  std::vector<std::string> out;
  std::vector<std::string> folders = {""};  // relative, each ending in "/"
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::string win = winFolder + folders[i];
    std::replace(win.begin(), win.end(), '/', '\\');
    for (const win::DirEntry& e : win::listFolder(win + "*.*", "DHS")) {
      if (e.name == "." || e.name == "..") continue;
      const bool folder = e.attrs.find('D') != std::string::npos;
      out.push_back(folders[i] + e.name + (folder ? "/" : ""));
      if (folder) folders.push_back(out.back());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A second installer over a program folder that another one holds (in another process) is
// refused before it touches anything: the other one's exchange, with the old tav.exe moved
// aside, stays as it is. Once the other one is gone, the next installer finishes the exchange
// that it left.
TEST_F(Workers, AProgramFolderHeldByAnotherInstallerIsRefusedUntouched) {
  const std::string exchange = prog_ + "temp\\~tav1_0.tmp\\";
  test::ChildHolding first([&] {
    // Held, as the log, until the child ends.
    if (!(new library::ProgramFolderHold(prog_))->held() || library::MKDIR(exchange) != 0) return false;
    library::ExchangeLog* log = new library::ExchangeLog(exchange);
    return log->note({{prog_ + "tav.exe", exchange + "1.tmp"}}) && win::rename(prog_ + "tav.exe", exchange + "1.tmp") == 0;
  });
  ASSERT_TRUE(first.ok());
  const std::vector<std::string> before = tree(prog_);
  Script s;
  auto out = upgrade(s);
  EXPECT_FALSE(out.koniec);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].kind, "3");
  EXPECT_EQ(s.messages[0].title, "Katalog Programu"_852);
  EXPECT_EQ(s.messages[0].text, programFolderBusy());
  EXPECT_TRUE(s.calls.empty());
  EXPECT_EQ(tree(prog_), before);

  first.release();  // as a first installer killed in the middle
  Script next;
  EXPECT_TRUE(upgrade(next).koniec);
  EXPECT_TRUE(win::exists(prog_ + "tav.exe"));
  EXPECT_FALSE(win::exists(prog_ + "temp\\~tav1_0.tmp"));
  EXPECT_FALSE(win::exists(prog_ + "temp\\" + library::kProgramHoldName));
}

// A program folder whose hold cannot be made (its work folder read-only) is refused, and what
// a stopped installation left in it waits for an installer that holds it.
TEST_F(Workers, AProgramFolderWithoutItsHoldIsRefusedUntouched) {
  const std::string exchange = prog_ + "temp\\~tav1_0.tmp\\";
  library::MKDIR(prog_ + "temp");
  ASSERT_EQ(library::MKDIR(exchange), 0);
  {
    library::ExchangeLog log(exchange);
    ASSERT_TRUE(log.note({{prog_ + "tav.exe", exchange + "1.tmp"}}));
  }
  ASSERT_EQ(win::rename(prog_ + "tav.exe", exchange + "1.tmp"), 0);
  const std::vector<std::string> before = tree(prog_);
  Script s;
  {
    win::testhooks::ReadOnlyFolder ro(prog_ + "temp");
    EXPECT_FALSE(upgrade(s).koniec);
  }
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].kind, "3");
  EXPECT_EQ(s.messages[0].title, "Katalog Programu"_852);
  EXPECT_EQ(s.messages[0].text, std::string("Nie można otworzyć pliku;"_852) + prog_ + "temp\\" + library::kProgramHoldName);
  EXPECT_TRUE(s.calls.empty());
  EXPECT_EQ(tree(prog_), before);
}

// A folder the user typed that holds no program is refused with its message before anything is
// made in it, even for a moment: no temp\, no hold's file, whatever the folder holds of its own.
TEST_F(Workers, AFolderWithoutAProgramIsRefusedWithNothingMadeInIt) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& prog)> folder;  // made from the fresh installation
  } cases[] = {
      {"an empty folder",
       [](const std::string&) {
         const std::string f = drive_->win("typed" + std::to_string(n_) + "\\");
         EXPECT_EQ(library::MKDIR(f), 0);
         return f;
       }},
      {"a folder with files and a temp\\ of its own",
       [](const std::string&) {
         const std::string f = drive_->win("typed" + std::to_string(n_) + "\\");
         EXPECT_EQ(library::MKDIR(f), 0);
         EXPECT_EQ(library::MKDIR(f + "temp"), 0);
         win::File::open(f + "notes.txt", win::Access::ReadWrite, win::Share::Exclusive, win::Disposition::CreateNew);
         win::File::open(f + "temp\\old.tmp", win::Access::ReadWrite, win::Share::Exclusive, win::Disposition::CreateNew);
         return f;
       }},
      {"a program folder without ot4xb.dll",
       [](const std::string& prog) {
         EXPECT_EQ(win::erase(prog + "ot4xb.dll"), 0);
         return prog;
       }},
      // Folders of temp\ that look like an installer's exchange, and are not one.
      {"a folder of the user named like an exchange, with an empty log",
       [](const std::string& prog) {
         EXPECT_EQ(win::erase(prog + "ot4xb.dll"), 0);
         EXPECT_EQ(library::MAKEDIR(prog + "temp\\~tav_archiwum.tmp\\dokumenty"), 0);
         EXPECT_TRUE(library::WRITEFILE(prog + "temp\\~tav_archiwum.tmp\\" + library::kExchangeLogName, ""));
         EXPECT_TRUE(library::WRITEFILE(prog + "temp\\~tav_archiwum.tmp\\dokumenty\\umowa.txt", "umowa"));
         return prog;
       }},
      {"a folder of the scheme's name with a log the installer did not write",
       [](const std::string& prog) {
         EXPECT_EQ(win::erase(prog + "ot4xb.dll"), 0);
         const std::string ex = prog + "temp\\~tav7_0.tmp\\";
         EXPECT_EQ(library::MAKEDIR(ex), 0);
         EXPECT_TRUE(library::WRITEFILE(ex + library::kExchangeLogName, ""));
         EXPECT_TRUE(library::WRITEFILE(ex + "1.tmp", "the user's file"));
         return prog;
       }},
      {"an exchange's log naming a file outside the program folder",
       [](const std::string& prog) {
         EXPECT_EQ(win::erase(prog + "ot4xb.dll"), 0);
         const std::string ex = prog + "temp\\~tav7_0.tmp\\";
         EXPECT_EQ(library::MAKEDIR(ex), 0);
         EXPECT_TRUE(library::WRITEFILE(ex + library::kExchangeLogName, std::string(library::kExchangeLogMark) + ex +
                                                                           "1.tmp\t" + prog + "..\\ot4xb.dll\r\n"));
         return prog;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string folder = c.folder(prog_);
    const std::vector<std::string> before = tree(folder);
    Script s;
    upgrade_screen::Outcome out;
    std::vector<std::string> changed;
    {
      win::testhooks::ChangeCounter changes(folder, 0, true);
      out = upgrade(s, cp::cp1250ToCp852(folder));
      changed = changes.paths();
    }
    EXPECT_FALSE(out.koniec);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].title, "Błąd katalogu"_852);
    EXPECT_EQ(s.messages[0].text, "Wskazany katalog z bieżącym Programem nie zawiera;Programu TAV w wersji Windows"_852);
    EXPECT_EQ(changed, std::vector<std::string>{});
    EXPECT_EQ(tree(folder), before);
  }
}

// A program folder whose program files an installer put aside is still taken under the hold:
// the exchange of a stopped installer is finished and the upgrade goes on; one that an installer
// still makes is left to it, with the busy message.
TEST_F(Workers, AProgramPutAsideByAnInstallerIsNotTakenForAFolderWithoutIt) {
  const std::string exchange = prog_ + "temp\\~tav1_0.tmp\\";
  auto putAside = [&] {
    if (!(new library::ProgramFolderHold(prog_))->held() || library::MKDIR(exchange) != 0) return false;
    library::ExchangeLog* log = new library::ExchangeLog(exchange);
    return log->note({{prog_ + "ot4xb.dll", exchange + "1.tmp"}}) &&
           win::rename(prog_ + "ot4xb.dll", exchange + "1.tmp") == 0;
  };
  test::ChildHolding running(putAside);
  ASSERT_TRUE(running.ok());
  Script s;
  EXPECT_FALSE(upgrade(s).koniec);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].text, programFolderBusy());
  EXPECT_FALSE(win::exists(prog_ + "ot4xb.dll"));

  running.release();  // stopped in the middle: its hold's file stays
  ASSERT_EQ(win::erase(prog_ + "temp\\" + library::kProgramHoldName), 0);  // and without it
  Script next;
  EXPECT_TRUE(upgrade(next).koniec);
  EXPECT_TRUE(win::exists(prog_ + "ot4xb.dll"));
  EXPECT_FALSE(win::exists(exchange));
}

}  // namespace
}  // namespace tav::engine

namespace tav::engine {
namespace {

TEST(AnalizaKat, RulesInOrderWithTheirMessages) {
  const std::string prog = std::string("Katalog do instalacji Programu"_852);
  const std::string base = std::string("Katalog do instalacji Bazy danych"_852);
  struct Case {
    const char* dir;
    const char* kind;
    bool ok;
    std::string title, text;
  } cases[] = {
      {"C:\\", "P", false, std::string("Katalog Programu"_852), prog + std::string(" nie może być;głównym katalogiem dysku!"_852)},
      {"\\\\server\\share\\", "B", false, std::string("Katalog Bazy"_852), base + std::string(". Błędna nazwa!!!"_852)},
      {"\\\\server\\share\\dane\\", "B", true, "", ""},
      {"\\\\\\server\\share\\dane\\", "P", false, std::string("Katalog Programu"_852), prog + std::string(". Błędna nazwa!!!"_852)},
      {"\\\\server\\windows\\dane\\", "P", true, "", ""},
      {"D:Dane\\", "P", false, std::string("Katalog Programu"_852), prog + std::string(". Błędna nazwa katalogu!!!"_852)},
      {"Dane\\Firma\\", "B", false, std::string("Katalog Bazy"_852), base + std::string(". Błędna nazwa katalogu!!!"_852)},
      {"C:\\Windows\\Dane\\", "P", false, std::string("Katalog Programu"_852), prog + std::string(" nie powinien zawierać słowa \"WINDOWS\"!"_852)},
      {"c:\\windows\\dane\\", "B", false, std::string("Katalog Bazy"_852), base + std::string(" nie powinien zawierać słowa \"WINDOWS\"!"_852)},
      {"C:\\Programy\\NoWindows\\", "P", false, std::string("Katalog Programu"_852), prog + std::string(" nie powinien zawierać słowa \"WINDOWS\"!"_852)},
      {"C:\\Dane\\", "B", true, "", ""},
  };
  for (const auto& c : cases) {
    Script s;
    EXPECT_EQ(ANALIZA_KAT(c.dir, c.kind, s.services()), c.ok) << c.dir;
    if (c.ok) {
      EXPECT_TRUE(s.messages.empty()) << c.dir;
    } else {
      ASSERT_EQ(s.messages.size(), 1u) << c.dir;
      EXPECT_EQ(s.messages[0].kind, "3");
      EXPECT_EQ(s.messages[0].title, c.title) << c.dir;
      EXPECT_EQ(s.messages[0].text, c.text) << c.dir;
    }
  }
}

class FirstInstall : public Workers {
 protected:
  first_install::Outcome install(Script& s, const std::string& prog, const std::string& db) {
    return first_install::INSTALUJ(nullptr, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(db),
                                   s.services());
  }
  std::string fresh(const char* name) { return drive_->win(name + std::to_string(n_) + "\\"); }
};

TEST_F(FirstInstall, ChecksRefuseWithTheirMessageAndFocus) {
  using F = first_install::Outcome::Focus;
  struct Case {
    const char* name;
    std::function<void(std::string& prog, std::string& db)> prepare;
    std::vector<int> answers;
    std::string title;  // of the last message; "" for none
    F focus;
  } cases[] = {
      {"blank program folder", [](auto& p, auto&) { p = "  "; }, {}, std::string("Katalog Programu"_852), F::ProgramField},
      {"blank database folder", [](auto&, auto& d) { d = ""; }, {}, std::string("Katalog bazy danych"_852), F::DatabaseField},
      {"drive root", [](auto& p, auto&) { p = "W:\\"; }, {}, std::string("Katalog Programu"_852), F::ProgramField},
      {"same folders", [](auto& p, auto& d) { d = ascii::upper(p); }, {},
       std::string("Błędne katalogi"_852), F::DatabaseField},
      {"database folder too long for baza.dbf", [](auto&, auto& d) { d += std::string(60, 'x') + "\\"; }, {},
       std::string("Katalog Bazy"_852), F::DatabaseField},
      {"program folder not wanted", [](auto&, auto&) {}, {2}, "", F::ProgramField},
      {"program folder not empty", [](auto& p, auto&) { win::mkdir(p); win::mkdir(p + "sub"); }, {},
       std::string("Błąd katalogu"_852), F::ProgramField},
      {"database folder with one hidden file",
       [](auto&, auto& d) { win::mkdir(d); library::WRITEFILE(d + ".ukryty", "x"); }, {1},
       std::string("Błąd katalogu"_852), F::DatabaseField},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prog = fresh("np"), db = fresh("nd");
    ++n_;
    c.prepare(prog, db);
    Script s;
    s.answers = c.answers;
    auto out = install(s, prog, db);
    EXPECT_FALSE(out.koniec);
    EXPECT_EQ(out.focus, c.focus);
    if (c.title.empty()) {
      ASSERT_EQ(s.messages.size(), 1u);  // only the question
      EXPECT_EQ(s.messages[0].title, "Brak Katalogu"_852);
      EXPECT_FALSE(win::exists(prog));
    } else {
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().title, c.title);
    }
    EXPECT_TRUE(s.calls.empty());
  }
}

TEST_F(FirstInstall, AnIncompleteDatabaseIsRefusedAndKeepsItsTables) {
  std::string prog = fresh("np");
  win::erase(data_ + "str\\klient.fpt");
  const auto before = win::fileSize(data_ + "str\\ks_dok.dbf");
  Script s;
  auto out = install(s, prog, data_);
  EXPECT_FALSE(out.koniec);
  ASSERT_EQ(s.messages.size(), 2u);  // the question for the program folder, then the refusal
  EXPECT_EQ(s.messages[1].title, "Błąd katalogu"_852);
  EXPECT_TRUE(s.calls.empty());
  EXPECT_EQ(win::fileSize(data_ + "str\\ks_dok.dbf"), before);
  EXPECT_FALSE(win::exists(data_ + "semafor.dbf.new"));
}

TEST_F(FirstInstall, NewDatabaseAndProgramFolderFromTheKit) {
  std::string prog = fresh("np"), db = fresh("nd");
  Script s;
  auto out = install(s, prog, db);
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"SA_BLEDY P", "SA_BLEDY B", "PAKUJ_DO_ZIPA",
                                                "REJESTRY 2026"}));
  ASSERT_EQ(s.messages.size(), 3u);  // two folders created on request, then the end
  EXPECT_EQ(s.messages[2].title, "Koniec instalacji"_852);
  EXPECT_EQ(s.messages[2].text, "Instalacja programu zakończyła się powodzeniem."_852);
  const std::string kit = drive_->win("kit\\");
  for (const char* f : {"wersja.dbf", "semafor.dbf", "str\\ks_dok.dbf", "str\\klient.fpt", "install.dbf"})
    EXPECT_EQ(f == std::string("install.dbf"), !win::exists(db + f)) << f;
  EXPECT_EQ(win::fileSize(db + "wersja.dbf"), win::fileSize(kit + "wb.dbf"));
  for (const char* d : {"czytaj.to", "export\\nfz", "mask", "pirwand", "setings", "temp\\arch", "txt", "dek"})
    EXPECT_TRUE(win::isFolder(prog + d)) << d;
  for (const char* f : {"tav.exe", "ot4xb.dll", "tav.ksef.exe", "wersja.dbf", "baza.dbf"})
    EXPECT_TRUE(win::exists(prog + f)) << f;
  EXPECT_FALSE(win::exists(prog + "w001"));
  auto baza = dbf::openTable(prog + "baza.dbf", false, true);
  baza->goTop();
  EXPECT_EQ(baza->get("PATH").text().substr(0, db.size()), cp::cp1250ToCp852(db));
  auto wersja = dbf::openTable(prog + "wersja.dbf", false, true);
  wersja->goTop();
  EXPECT_EQ(wersja->get("rok").text(), "2026");
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

TEST_F(FirstInstall, AdoptionUpgradesAnOlderDatabaseAndStopsOnFailedFirms) {
  struct Case {
    std::string driver;
    bool koniec;
    std::string lastTitle;
  } cases[] = {
      {"00", true, std::string("Koniec instalacji"_852)},
      {"01", false, std::string("Ostrzeżenie!"_852)},
      {"W programie TAV pracują inni użytkownicy.", false, std::string("Błąd instalacji"_852)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    std::string prog = fresh("np");
    ++n_;
    Script s;
    s.driverResult = c.driver;
    auto out = install(s, prog, data_);
    EXPECT_EQ(out.koniec, c.koniec);
    EXPECT_EQ(s.messages.back().title, c.lastTitle);
    std::vector<std::string> calls{"SA_BLEDY P", "SA_BLEDY B", "UPGRADE_NOWEJ_BAZY 025.12.010"};
    if (c.driver.size() == 2) calls.push_back("PAKUJ_DO_ZIPA");
    if (c.koniec) calls.push_back("REJESTRY 2026");
    EXPECT_EQ(s.calls, calls);
    // After a refusal the program folder is still empty.
    EXPECT_EQ(win::exists(prog + "tav.exe"), c.koniec);
  }
}

TEST_F(FirstInstall, AKitArchiveThatAStoppedRunWasWritingIsWrittenAtTheNextAdoption) {
  // The database is finished at the kit's version; a first installation into the same program
  // folder, stopped after it began to upgrade the database and before the kit archive was in
  // place, left its trace in the hold's file, and in the folder install (which the writer
  // empties first) at most the writer's work copies. Adopting the database again writes the
  // archive and the work copies go. A work copy's name alone, without that trace, or beside
  // anything else, writes no archive and removes nothing.
  const std::string traced = "kit archive %\r\n";
  struct Case {
    const char* name;
    std::string trace;                // of the hold's file left; "-": none left
    std::vector<std::string> before;  // the files of install\ before
    std::vector<std::string> calls;
    std::vector<std::string> after;  // of install\ after, in byte order
  } cases[] = {
      {"stopped in the archive", traced, {"~tav1f2e_3.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "PAKUJ_DO_ZIPA", "REJESTRY 2026"}, {"26.01.040.zip"}},
      {"stopped before the archive", traced, {},
       {"SA_BLEDY P", "SA_BLEDY B", "PAKUJ_DO_ZIPA", "REJESTRY 2026"}, {"26.01.040.zip"}},
      {"stopped in the archive, two work copies", traced, {"~tav1f2e_3.tmp", "~tav2a_0.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "PAKUJ_DO_ZIPA", "REJESTRY 2026"}, {"26.01.040.zip"}},
      {"a work copy beside an older archive", traced, {"25.12.010.zip", "~tav2a_0.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {"25.12.010.zip", "~tav2a_0.tmp"}},
      {"a work copy without the hold's file", "-", {"25.12.010.zip", "~tav2a_0.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {"25.12.010.zip", "~tav2a_0.tmp"}},
      {"a work copy without the trace", "", {"~tav2a_0.tmp"}, {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"},
       {"~tav2a_0.tmp"}},
      {"a work copy with the trace of a new database", "new database %\r\n", {"~tav2a_0.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {"~tav2a_0.tmp"}},
      {"archive of the version in place", traced, {"26.01.040.zip", "~tav2a_0.tmp"},
       {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {"26.01.040.zip", "~tav2a_0.tmp"}},
      {"stopped before the archive, beside an older archive", traced, {"25.12.010.zip"},
       {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {"25.12.010.zip"}},
      {"no archive, no trace", "-", {}, {"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2026"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setField(data_ + "wersja.dbf", "baza", "026.01.040");
    setField(data_ + "wersja.dbf", "ok", "T");
    const std::string install = data_ + "install\\";
    win::mkdir(win::withoutBackslash(install));
    for (const std::string& f : c.before) {
      win::File file = win::File::open(install + f, win::Access::ReadWrite, win::Share::Exclusive,
                                       win::Disposition::CreateAlways);
      file.writeAt(0, "part of an archive", 18);
    }
    Script s;
    InstallServices services = s.services();
    services.archiveKit = [&](const std::string& db) {
      s.calls.push_back("PAKUJ_DO_ZIPA");
      struct : library::Progress {
        void restart(double, std::string_view) override {}
        void advance() override {}
      } frame;
      library::PAKUJ_DO_ZIPA(db, shell::rw().wersja_p, frame);
    };
    const std::string prog = fresh("np");
    if (c.trace != "-") {
      std::string trace = c.trace;
      if (const auto at = trace.find('%'); at != std::string::npos) trace.replace(at, 1, data_);
      win::mkdir(prog);
      win::mkdir(prog + "temp");
      library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, trace);
    }
    auto out = first_install::INSTALUJ(nullptr, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data_), services);
    EXPECT_TRUE(out.koniec);
    EXPECT_EQ(s.calls, c.calls);
    std::vector<std::string> after;
    for (const win::DirEntry& e : win::listFolder(install + "*.*")) after.push_back(e.name);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after);
  }
}

TEST_F(FirstInstall, DatabaseOfTheNextYearNeedsAProgramFolderOfTheWorkingYear) {
  setField(data_ + "wersja.dbf", "rok", "2027");
  setField(data_ + "wersja.dbf", "baza", "026.01.040");
  setField(data_ + "wersja.dbf", "ok", "T");
  std::string prog = fresh("np");
  Script s;
  // Confirmed; a folder without a program (go on), then the installed program of 2026.
  s.answers = {1, 1, 1};
  s.picks = {drive_->win("kit\\str\\"), prog_};
  auto out = install(s, prog, data_);
  EXPECT_TRUE(out.koniec);
  EXPECT_EQ(out.year, "2027");
  EXPECT_EQ(s.calls, (std::vector<std::string>{"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2027"}));
  ASSERT_GE(s.messages.size(), 3u);
  EXPECT_EQ(s.messages[1].title, "Uwaga!"_852);
  EXPECT_EQ(s.messages[2].text,
            "Wskazany katolog nie zawiera programu TAV!;Czy chcesz wybrać inny katalog?"_852);
  // The settings of the installed program come along.
  EXPECT_TRUE(win::exists(prog + "setings\\ns.cfg"));
}

// A first installation refuses a program folder that another installer holds, and leaves it
// as it was.
TEST_F(FirstInstall, AProgramFolderHeldByAnotherInstallerIsRefused) {
  std::string prog = fresh("np"), db = fresh("nd");
  win::mkdir(prog);
  test::ChildHolding other([&] { return (new library::ProgramFolderHold(prog))->held(); });
  ASSERT_TRUE(other.ok());
  const std::vector<std::string> before = tree(prog);
  ASSERT_EQ(before, (std::vector<std::string>{"temp/", std::string("temp/") + library::kProgramHoldName}));
  Script s;
  auto out = install(s, prog, db);
  EXPECT_FALSE(out.koniec);
  EXPECT_EQ(out.focus, first_install::Outcome::Focus::ProgramField);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].text, programFolderBusy());
  EXPECT_TRUE(s.calls.empty());
  EXPECT_EQ(tree(prog), before);
  EXPECT_FALSE(win::exists(db));  // not even asked for
}

// The release of the program for the time of a test (the names of the firm steps' work tables).
struct ProgramRelease {
  Release saved = release();
  ProgramRelease() { installRelease(app::release2601()); }
  ~ProgramRelease() { installRelease(saved); }
};

// A first installation stopped in the middle (killed, a power cut) left its own work in the
// program folder: the disk self-test's scratch folder, the work folder temp\ with the hold's
// file, the firm runners' work folders and the work tables in them. A retry removes them and
// installs, when the hold's file shows that an installation was stopped there. Without it, or
// with anything else in the folder (a user's file of any name, a user's folder), the retry is
// refused with every entry kept, the hold's file with its trace among them.
TEST_F(FirstInstall, ARetryRemovesWhatAStoppedInstallationLeftOfItsOwn) {
  const ProgramRelease program;
  // The disk self-test stopped at its tenth step, its tables open.
  auto stoppedSelfTest = [](const std::string& prog) {
    test::ChildHolding killed([&] {
      TEST_TAV(prog, "Test", [](int step, const std::string&) {
        if (step == 10) ::_exit(0);
      });
      return true;
    });
  };
  auto leftovers = [&](const std::string& prog, const std::string& db, bool hold) {
    win::mkdir(prog);
    stoppedSelfTest(prog);
    win::mkdir(prog + "temp");
    if (hold) library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, "new database " + db + "\r\n");
    for (const char* runner : {"0", "1", "2", "3"}) win::mkdir(prog + "temp\\" + runner);
    library::WRITEFILE(prog + "temp\\0\\v_jpkd.dbf", "work table");
    library::WRITEFILE(prog + "temp\\0\\~tav2a_7.tmp", "copy cut short");
    library::WRITEFILE(prog + "temp\\1\\v_jpke.dbf", "work table");
    library::WRITEFILE(prog + "temp\\1\\v_jpke.fpt", "its memos");
    library::WRITEFILE(prog + "temp\\2\\V7_JPK.DBF", "work table");
  };
  struct Case {
    const char* name;
    const char* user;  // an entry of the user in the program folder as well; nullptr: none
    bool folder;
  } cases[] = {
      {"only the installer's own", nullptr, false},
      {"a table of the user in temp\\", "temp\\klienci.dbf", false},
      {"a table of the user in a runner's folder", "temp\\2\\kopia.dbf", false},
      {"a memo of the user in temp\\", "temp\\klienci.fpt", false},
      {"a file of the user in temp\\", "temp\\notatki.txt", false},
      {"a file of the user in a runner's folder", "temp\\1\\notatki.txt", false},
      {"a copy of the user named as a work copy", "temp\\~tavka.tmp", false},
      {"a folder of the user in temp\\", "temp\\raporty", true},
      {"a numbered folder of the user in temp\\", "temp\\2025", true},
      {"a file of the user in the self-test's folder", "*notatki.txt", false},
      {"a file of the user named test... in the self-test's folder", "*test_wyniki.txt", false},
      {"a file of the user named ~... in the self-test's folder", "*~notatki.txt", false},
      {"a folder of the user", "Test", true},
      {"a file of the user beside them", "notatki.txt", false},
  };
  for (const Case& c : cases) {
    for (bool hold : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (hold ? ", the hold's file left" : ", no hold's file left"));
      std::string prog = fresh("np"), db = fresh("nd");
      ++n_;
      leftovers(prog, db, hold);
      ASSERT_EQ(tree(prog).front().substr(0, 5), "Test~");
      std::string user = c.user ? c.user : "";
      if (!user.empty() && user[0] == '*') user = tree(prog).front() + user.substr(1);  // Test~NNNNNN/
      std::replace(user.begin(), user.end(), '/', '\\');
      if (c.folder) win::mkdir(prog + user);
      else if (c.user) library::WRITEFILE(prog + user, "notatki");
      std::vector<std::string> before = tree(prog);
      Script s;
      auto out = install(s, prog, db);
      if (!c.user && hold) {
        EXPECT_TRUE(out.koniec);
        EXPECT_EQ(s.messages.back().title, "Koniec instalacji"_852);
        for (const std::string& e : tree(prog)) EXPECT_NE(e.substr(0, 5), "Test~");
        EXPECT_EQ(tree(prog + "temp\\"), (std::vector<std::string>{"arch/"}));
        EXPECT_TRUE(win::exists(prog + "tav.exe"));
      } else {
        EXPECT_FALSE(out.koniec);
        ASSERT_FALSE(s.messages.empty());
        EXPECT_EQ(s.messages.back().text, "Katalog w którym zostanie zainstalowany Program;musi być pusty!"_852);
        EXPECT_TRUE(s.calls.empty());
        // Every entry stays, the hold's file with the trace that the next retry needs.
        EXPECT_EQ(tree(prog), before);
        if (hold) {
          EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), "new database " + db + "\r\n");
        }
        if (c.user && !c.folder) {
          EXPECT_EQ(library::READ_FILE(prog + user), "notatki");
        }
      }
    }
  }
}

// An adoption refused after the hold was taken (the user's "no" to the next year's question,
// a database upgrade that failed) leaves the hold's file that a stopped installation left, with
// the trace the next retry needs: the one left, or the kit archive that the upgrade now owes.
TEST_F(FirstInstall, ARefusedAdoptionKeepsTheHoldsFileLeft) {
  const std::string left = "new database W:\\inna\\\r\n";
  struct Case {
    const char* name;
    std::string year, driver;
    std::vector<int> answers;
    std::string trace;  // in the hold's file after; "%": the database folder
  } cases[] = {
      {"the next year declined", "2027", "00", {2}, left},
      {"the upgrade failed", "2026", "W programie TAV pracują inni użytkownicy.", {}, "kit archive %\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setField(data_ + "wersja.dbf", "rok", c.year);
    const std::string prog = fresh("np");
    win::mkdir(prog);
    win::mkdir(prog + "temp");
    library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, left);
    Script s;
    s.answers = c.answers;
    s.driverResult = c.driver;
    EXPECT_FALSE(install(s, prog, data_).koniec);
    std::string trace = c.trace;
    if (const auto at = trace.find('%'); at != std::string::npos) trace.replace(at, 1, data_);
    EXPECT_EQ(tree(prog), (std::vector<std::string>{"temp/", std::string("temp/") + library::kProgramHoldName}));
    EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), trace);
  }
}

// A runtime error that ends a first installation once it has begun to fill the folders leaves
// the hold's file with its trace, as a stopped one does: the retry takes up what it made and
// installs, over a new database or an adopted one.
TEST_F(FirstInstall, ARunEndedByAnErrorLeavesItsTraceForTheRetry) {
  struct Case {
    const char* name;
    const char* throwing;
    bool adopt;
  } cases[] = {
      {"new database, the kit archive", "PAKUJ_DO_ZIPA", false},
      {"new database, the registry record", "REJESTRY", false},
      {"adopted database, the registry record", "REJESTRY", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string prog = fresh("np"), db = c.adopt ? data_ : fresh("nd");
    Script failing;
    failing.throwing = c.throwing;
    EXPECT_THROW(install(failing, prog, db), tav::RuntimeError);
    EXPECT_TRUE(win::exists(prog + "temp\\" + library::kProgramHoldName));
    Script retry;
    const auto out = install(retry, prog, db);
    EXPECT_TRUE(out.koniec) << (retry.messages.empty() ? "" : retry.messages.back().text);
    EXPECT_FALSE(win::exists(prog + "temp\\" + library::kProgramHoldName));
  }
}

// The hold's trace goes on the disk before what it names begins: the folder of a new database,
// the kit archive that an adopted database's upgrade owes, the program whose settings are
// copied. A trace that cannot be written ends the run before that, naming the hold's file:
// nothing made, nothing recorded, both folders as they were, a stopped installation's trace
// too (its retry here picks another program whose settings the trace would have to name).
TEST_F(FirstInstall, ATraceThatCannotBeWrittenEndsTheRunBeforeWhatItNames) {
  struct Case {
    const char* name;
    bool adopt;
    bool nextYear;
    std::vector<std::string> calls;
    bool stopped = false;  // the program folder as an installation stopped in the settings copy left it
  } cases[] = {
      {"a new database", false, false, {}},
      {"an adopted database owing its upgrade", true, false, {"SA_BLEDY P", "SA_BLEDY B"}},
      {"a finished database of the next year", true, true, {"SA_BLEDY P", "SA_BLEDY B"}},
      {"a stopped installation for the next year", true, true, {"SA_BLEDY P", "SA_BLEDY B"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.nextYear) {
      setField(data_ + "wersja.dbf", "rok", "2027");
      setField(data_ + "wersja.dbf", "baza", "026.01.040");
      setField(data_ + "wersja.dbf", "ok", "T");
    }
    const std::string prog = fresh("np"), db = c.adopt ? data_ : fresh("nd");
    win::mkdir(prog);
    win::mkdir(db);
    std::string picked = prog_, trace;
    if (c.stopped) {
      for (const char* sub : {"setings", "temp"}) library::MKDIR(prog + sub);
      ASSERT_TRUE(library::FCOPY(prog_ + "setings\\ns.cfg", prog + "setings\\ns.cfg"));
      trace = "settings " + prog_ + "\r\n";
      library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, trace);
      picked = fresh("inny");
      ASSERT_TRUE(library::COPY_ALES_KAT(prog_, picked, "*.*"));
    }
    const std::vector<std::string> progBefore = tree(prog), dbBefore = tree(db);
    const auto versions = library::READ_FILE(db + "wersja.dbf");
    Script s;
    s.picks = {picked};
    {
      win::testhooks::FlushWatch failing(prog, [](const std::string& host) { return host.ends_with("instalator.lck"); });
      const auto out = install(s, prog, db);
      EXPECT_FALSE(out.koniec);
    }
    ASSERT_FALSE(s.messages.empty());
    EXPECT_EQ(s.messages.back().title, "Błąd instalacji"_852);
    EXPECT_EQ(s.messages.back().text, std::string("Nie można zapisać pliku "_852) + prog + "temp\\instalator.lck" +
                                          std::string(";Instalacja programu nie została zakończona."_852));
    EXPECT_EQ(s.calls, c.calls);
    EXPECT_EQ(tree(prog), progBefore);
    if (c.stopped) {
      EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), trace);
    }
    EXPECT_EQ(tree(db), dbBefore);
    EXPECT_EQ(library::READ_FILE(db + "wersja.dbf"), versions);
  }
}

// A first installation stopped while it placed the program files left the kit's files in the
// program folder (some of them, a copy cut short under a temporary name, the folders it makes,
// its version table), and the hold's file. The retry takes them up and installs over them: the
// folder ends as after an installation that nothing stopped. A file of the user beside them
// (any other name, a kit's name with other bytes, a kit's name in another folder) or no hold's
// file left: refused, every entry kept.
TEST_F(FirstInstall, ARetryTakesUpTheProgramFilesThatAStoppedInstallationPlaced) {
  const std::string kit = drive_->win("kit\\");
  const std::string refProg = fresh("np"), refDb = fresh("nd");
  ++n_;
  {
    Script s;
    ASSERT_TRUE(install(s, refProg, refDb).koniec);
  }
  auto copyKit = [&](const std::string& from, const std::string& to) {
    ASSERT_TRUE(library::FCOPY(kit + from, to)) << from;
  };
  auto placed = [&](const std::string& prog) {
    win::mkdir(prog);
    for (const char* sub : {"czytaj.to", "export", "export\\zus", "export\\edek", "mask", "pirwand", "install",
                            "setings", "temp", "temp\\arch", "txt", "dek", "cert"})
      library::MKDIR(prog + sub);
    copyKit("czytaj.to\\czytaj.txt", prog + "czytaj.to\\czytaj.txt");
    copyKit("txt\\faktura.txt", prog + "txt\\faktura.txt");
    copyKit("ot4xb.dll", prog + "ot4xb.dll");
    copyKit("ksef\\tav.ksef.cfg", prog + "tav.ksef.cfg");
    copyKit("ksef\\cert\\ksef_prod.pem", prog + "cert\\ksef_prod.pem");
    copyKit("wk.dbf", prog + "wersja.dbf");
    library::WRITEFILE(prog + "txt\\~tav3c_1f.tmp", "copy cut short");
    library::WRITEFILE(prog + "~tav3c_20.tmp", "copy cut short");
  };
  struct Case {
    const char* name;
    const char* user;      // a file of the user in the program folder; nullptr: none
    const char* kitFile;   // ... with the bytes of this kit's file; nullptr: "notatki"
    bool hold;             // the hold's file left
  } cases[] = {
      {"the installation's own", nullptr, nullptr, true},
      {"no hold's file left", nullptr, nullptr, false},
      {"a file of the user", "notatki.txt", nullptr, true},
      {"a file of the user in txt\\", "txt\\notatki.txt", nullptr, true},
      {"a kit's template with other bytes", "txt\\ew_kas.txt", nullptr, true},
      {"a kit's program with other bytes", "tav.exe", nullptr, true},
      {"a kit's file of ksef\\ with other bytes", "cert\\ksef_prod.pem", nullptr, true},
      {"a kit's template in another folder", "mask\\ew_kas.txt", "txt\\ew_kas.txt", true},
      {"a kit's table named as the kit has it", "wk.dbf", "wk.dbf", true},
      {"a file of the user in an empty folder", "export\\zus\\zus.xml", nullptr, true},
      {"settings of the user", "setings\\ns.cfg", nullptr, true},
      {"a file of the user in temp\\arch\\", "temp\\arch\\kopia.zip", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prog = fresh("np"), db = fresh("nd");
    ++n_;
    placed(prog);
    const std::string trace = "new database " + db + "\r\n";
    if (c.hold) library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, trace);
    if (c.user && c.kitFile) copyKit(c.kitFile, prog + c.user);
    else if (c.user) library::WRITEFILE(prog + c.user, "notatki");
    const std::vector<std::string> before = tree(prog);
    Script s;
    auto out = install(s, prog, db);
    if (!c.user && c.hold) {
      EXPECT_TRUE(out.koniec);
      EXPECT_EQ(tree(prog), tree(refProg));
      for (std::string f : tree(refProg)) {
        if (f.back() == '/' || f == "baza.dbf") continue;  // baza.dbf names the database folder
        std::replace(f.begin(), f.end(), '/', '\\');
        EXPECT_EQ(library::READ_FILE(prog + f), library::READ_FILE(refProg + f)) << f;
      }
    } else {
      EXPECT_FALSE(out.koniec);
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().text, "Katalog w którym zostanie zainstalowany Program;musi być pusty!"_852);
      EXPECT_TRUE(s.calls.empty());
      EXPECT_EQ(tree(prog), before);
      if (c.hold) {
        EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), trace);
      }
      if (c.user && !c.kitFile) {
        EXPECT_EQ(library::READ_FILE(prog + c.user), "notatki");
      }
    }
  }
}

// A first installation for the next year was stopped while it copied the settings of the
// program of the working year that the user picked, whose folder the hold's file names. The
// retry takes those copies up and installs with the settings of the program picked then: the
// same one, or another, whose settings alone the program folder then holds. Settings of other
// bytes, of a program the hold's file does not name, or a hidden file (which no copy carries
// over) of the traced one's bytes: refused, every entry kept. A retry refused at the picker
// keeps the copies it took up and the trace as they were.
TEST_F(FirstInstall, ARetryForTheNextYearTakesUpTheSettingsOfTheProgramItsTraceNames) {
  setField(data_ + "wersja.dbf", "rok", "2027");
  setField(data_ + "wersja.dbf", "baza", "026.01.040");
  setField(data_ + "wersja.dbf", "ok", "T");
  // Two installed programs of the working year: the fixture's, and one with other settings.
  const std::string first = prog_;
  library::WRITEFILE(first + "setings\\drukarki.ini", "[drukarka]\r\nnazwa=HP\r\n");
  const std::string other = fresh("inny");
  ++n_;
  ASSERT_TRUE(library::COPY_ALES_KAT(first, other, "*.*"));
  library::DEL_FILE(other + "setings\\drukarki.ini");
  library::WRITEFILE(other + "setings\\ns.cfg", "STACJA2|sekretariat\r\n");
  library::WRITEFILE(first + "setings\\.ukryty.ini", "[ukryty]\r\n");
  struct Case {
    const char* name;
    const std::string* traced;  // the program that the hold's file names; nullptr: none
    const std::string* picked;  // the program picked on the retry; nullptr: the picker cancelled
    const char* nsCfg;          // setings\ns.cfg as the stop left it; nullptr: the traced one's
    bool hidden = false;        // setings\.ukryty.ini copied too
  } cases[] = {
      {"the same program picked again", &first, &first, nullptr},
      {"another program picked", &first, &other, nullptr},
      {"settings of other bytes", &first, &first, "STACJA9\r\n"},
      {"settings of a program not named", nullptr, &first, nullptr},
      {"a hidden file of the traced one's bytes", &first, &first, nullptr, true},
      {"the picker cancelled", &first, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prog = fresh("np");
    ++n_;
    win::mkdir(prog);
    for (const char* sub : {"czytaj.to", "export", "setings", "temp"}) library::MKDIR(prog + sub);
    const std::string& source = c.traced ? *c.traced : first;
    for (const char* f : {"ns.cfg", "drukarki.ini"})
      ASSERT_TRUE(library::FCOPY(source + "setings\\" + f, prog + "setings\\" + f)) << f;
    if (c.hidden) {
      ASSERT_TRUE(library::FCOPY(source + "setings\\.ukryty.ini", prog + "setings\\.ukryty.ini"));
    }
    if (c.nsCfg) library::WRITEFILE(prog + "setings\\ns.cfg", c.nsCfg);
    const std::string trace = c.traced ? "settings " + *c.traced + "\r\n" : "";
    library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, trace);
    const std::vector<std::string> before = tree(prog);
    Script s;
    s.picks = {c.picked ? *c.picked : std::string()};
    auto out = install(s, prog, data_);
    if (!c.picked) {
      EXPECT_FALSE(out.koniec);
      ASSERT_EQ(s.messages.size(), 1u);
      EXPECT_EQ(s.messages[0].title, "Uwaga!"_852);
      EXPECT_EQ(s.calls, (std::vector<std::string>{"SA_BLEDY P", "SA_BLEDY B"}));
      EXPECT_EQ(tree(prog), before);
      for (const char* f : {"ns.cfg", "drukarki.ini"})
        EXPECT_EQ(library::READ_FILE(prog + "setings\\" + f), library::READ_FILE(first + "setings\\" + f)) << f;
      EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), trace);
    } else if (c.traced && !c.nsCfg && !c.hidden) {
      EXPECT_TRUE(out.koniec);
      EXPECT_EQ(out.year, "2027");
      EXPECT_EQ(s.calls, (std::vector<std::string>{"SA_BLEDY P", "SA_BLEDY B", "REJESTRY 2027"}));
      std::vector<std::string> settings, want;
      for (const win::DirEntry& e : win::listFolder(prog + "setings\\*.*")) settings.push_back(ascii::lower(e.name));
      for (const win::DirEntry& e : win::listFolder(*c.picked + "setings\\*.*"))
        if (e.attrs.find('D') == std::string::npos) want.push_back(ascii::lower(e.name));
      std::sort(settings.begin(), settings.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(settings, want);
      for (const std::string& f : want)
        EXPECT_EQ(library::READ_FILE(prog + "setings\\" + f), library::READ_FILE(*c.picked + "setings\\" + f)) << f;
      EXPECT_FALSE(win::exists(prog + "temp\\" + library::kProgramHoldName));
    } else {
      EXPECT_FALSE(out.koniec);
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().text, "Katalog w którym zostanie zainstalowany Program;musi być pusty!"_852);
      EXPECT_TRUE(s.calls.empty());
      EXPECT_EQ(tree(prog), before);
      EXPECT_EQ(library::READ_FILE(prog + "temp\\" + library::kProgramHoldName), trace);
    }
  }
}

// A first installation making a new database was stopped in the database folder (its disk
// self-test, or the kit's files half copied). The hold's file that it left names the folder:
// the retry makes the new database there again, over what it left. A folder that the hold's
// file does not name, or one that holds anything the making of a new database does not make,
// is refused with every entry kept.
TEST_F(FirstInstall, ARetryMakesAgainTheNewDatabaseThatAStoppedInstallationLeftHalfMade) {
  const std::string kit = drive_->win("kit\\");
  // A new database made without a stop, for comparison.
  const std::string refProg = fresh("np"), refDb = fresh("nd");
  ++n_;
  {
    Script s;
    ASSERT_TRUE(install(s, refProg, refDb).koniec);
  }
  auto halfMade = [&](const std::string& db) {
    win::mkdir(win::withoutBackslash(db));
    for (const char* sub : {"install", "public", "str", "str\\xml", "str\\zest"}) library::MKDIR(db + sub);
    const std::vector<win::DirEntry> str = win::listFolder(kit + "str\\*.*");
    ASSERT_GT(str.size(), 3u);
    for (std::size_t i = 0; i < str.size() / 2; ++i)
      if (str[i].attrs.find('D') == std::string::npos) {
        ASSERT_TRUE(library::FCOPY(kit + "str\\" + str[i].name, db + "str\\" + ascii::lower(str[i].name)));
      }
    library::WRITEFILE(db + "str\\~tav3c_1f.tmp", "copy cut short");
    test::ChildHolding killed([&] {
      TEST_TAV(db, "Test", [](int step, const std::string&) {
        if (step == 18) ::_exit(0);
      });
      return true;
    });
  };
  struct Case {
    const char* name;
    std::string trace;  // in the hold's file left; nullopt-like "-": no hold's file
    const char* user;   // a file of the user in the database folder; nullptr: none
    bool installs;
  } cases[] = {
      {"named by the hold's file", "new database %\r\n", nullptr, true},
      {"named in other letters", "new database %U\r\n", nullptr, true},
      {"no hold's file left", "-", nullptr, false},
      {"a hold's file naming nothing", "", nullptr, false},
      {"a hold's file naming another folder", "new database W:\\inna\\\r\n", nullptr, false},
      {"a hold's file cut short", "new database %", nullptr, false},
      {"a file of the user", "new database %\r\n", "notatki.txt", false},
      {"a table of the user in str\\", "new database %\r\n", "str\\klienci.dbf", false},
      {"a file of the user in install\\", "new database %\r\n", "install\\25.12.010.zip", false},
      {"a file of the user in the self-test's folder", "new database %\r\n", "*test_wyniki.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prog = fresh("np"), db = fresh("nd");
    ++n_;
    win::mkdir(prog);
    halfMade(db);
    if (c.trace != "-") {
      std::string trace = c.trace;
      if (const auto at = trace.find("%U"); at != std::string::npos) trace.replace(at, 2, ascii::upper(db));
      if (const auto at = trace.find('%'); at != std::string::npos) trace.replace(at, 1, db);
      win::mkdir(prog + "temp");
      library::WRITEFILE(prog + "temp\\" + library::kProgramHoldName, trace);
    }
    std::string user = c.user ? c.user : "";
    if (!user.empty() && user[0] == '*') {
      const std::vector<std::string> top = tree(db);
      const auto scratch = std::find_if(top.begin(), top.end(), [](const std::string& e) { return e.rfind("Test~", 0) == 0; });
      ASSERT_NE(scratch, top.end());
      user = *scratch + user.substr(1);
      std::replace(user.begin(), user.end(), '/', '\\');
    }
    if (c.user) library::WRITEFILE(db + user, "notatki");
    const std::vector<std::string> before = tree(db);
    Script s;
    auto out = install(s, prog, db);
    EXPECT_EQ(out.koniec, c.installs);
    if (c.installs) {
      EXPECT_EQ(tree(db), tree(refDb));
      for (std::string f : tree(refDb)) {
        if (f.back() == '/') continue;
        std::replace(f.begin(), f.end(), '/', '\\');
        EXPECT_EQ(library::READ_FILE(db + f), library::READ_FILE(refDb + f)) << f;
      }
      EXPECT_EQ(tree(prog), tree(refProg));
    } else {
      ASSERT_FALSE(s.messages.empty());
      EXPECT_EQ(s.messages.back().text, "Katalog w którym zostanie zainstalowana Baza danych;musi być pusty!"_852);
      EXPECT_TRUE(s.calls.empty());
      EXPECT_EQ(tree(db), before);
      if (c.user) {
        EXPECT_EQ(library::READ_FILE(db + user), "notatki");
      }
    }
  }
}

}  // namespace
}  // namespace tav::engine

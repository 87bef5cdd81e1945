#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/alert.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/path.h"
#include "platform/win/processes.h"
#include "platform/win/registry.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "shell/startup.h"
#include "support/temp_drive.h"
#include "shell/xbpreg.h"
#include "library/texts.h"

namespace tav::shell {
namespace {

using namespace gui;
using namespace tav::literals;
using gui::testing::GuiTest;
using gui::testing::pressKey;
using gui::testing::whenDialog;
using gui::testing::whenGone;
namespace fs = std::filesystem;

TEST(StartArguments, FormsOfTheThreeArguments) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"26.01.040", "026.01.040", "2026"}, true},
      {{"26.01.040", "026.01.040"}, false},
      {{}, false},
      {{"26.1.040", "026.01.040", "2026"}, false},
      {{"26.01.040", "26.01.040", "2026"}, false},
      {{"26.01.040", "126.01.040", "2026"}, false},
      {{"26.01.040", "026.01.040", "26"}, false},
      {{"26.01.040", "026.01.040", "2026\\..\\x"}, false},
      {{"2a.01.040", "026.01.040", "2026"}, false},
  };
  for (const Case& c : cases) {
    std::string m = checkArguments(c.args);
    EXPECT_EQ(m.empty(), c.ok) << (c.args.empty() ? "" : c.args[0]);
    if (!c.ok) {
      EXPECT_NE(m.find("RR.MM.NNN"), std::string::npos);
    }
  }
}

TEST(RunningCopy, FindsTavExeInAnyCaseAndPausesBeforeTheWalk) {
  gui::testing::RecordingTime t;
  ScopedTimeServices scoped(&t);
  struct Case {
    std::optional<std::vector<std::string>> names;
    bool running;
    std::vector<int> pauses;
  } cases[] = {
      {std::vector<std::string>{"init", "TAV.EXE"}, true, {50}},
      {std::vector<std::string>{"Tav.Exe"}, true, {50}},
      {std::vector<std::string>{" tav.exe "}, true, {50}},
      {std::vector<std::string>{"tav.exe.bak", "mytav.exe", "tav"}, false, {50}},
      {std::vector<std::string>{}, false, {50}},
      {std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    t.pauses.clear();
    win::ScopedProcessList list(c.names);
    EXPECT_EQ(IS_TAV_RUN(), c.running);
    EXPECT_EQ(t.pauses, c.pauses);
  }
}

TEST(StartHooks, DriverFailuresAreShownAndStartGoesOn) {
  std::vector<std::string> alerts;
  gui::AlertHook old = gui::setAlertHook([&](const std::string& s) { alerts.push_back(s); });
  DriverLoaders saved = driverLoaders();
  driverLoaders().buildCdx = [] { return false; };
  driverLoaders().loadNtx = [] { return false; };
  settings().century = true;
  DBESYS();
  const std::string driver = driverLoaders().defaultDriver;
  driverLoaders() = saved;
  gui::setAlertHook(old);
  EXPECT_EQ(alerts, (std::vector<std::string>{std::string("Nie mogę załadować NTX-DBE"_852),
                                              std::string("Nie mogę utworzyć FOX-CDX (engine)"_852)}));
  EXPECT_EQ(driver, "CDX");
  EXPECT_EQ(settings().dateFormat, "yyyy.mm.dd");

  settings().exact = false;
  settings().deletedHidden = false;
  settings().dateFormat = "dd.mm.yy";
  STARTINIT();
  EXPECT_TRUE(settings().exact);
  EXPECT_TRUE(settings().deletedHidden);
  EXPECT_TRUE(settings().softSeek);
  EXPECT_TRUE(settings().exclusive);
  EXPECT_EQ(settings().dateFormat, "yyyy.mm.dd");
  EXPECT_EQ(settings().typeAhead, 100);
}

// A temporary C: drive holding the kit folder, an in-memory registry and no Tav running.
class MainTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    drive = std::make_unique<test::TempDrive>('C', test::TempDrive::OnlyDrive{"C:\\kit\\"});
    driveC = drive->hostRoot();
    outside = drive->hostRoot() + "-outside";
    fs::create_directories(outside);
    fs::create_directories(driveC / "Users" / "ala" / "Desktop");
    fs::create_directories(driveC / "Users" / "ala" / "Menu");
    registry = win::Registry::inMemory(false);
    scopedRegistry = std::make_unique<win::ScopedRegistry>(registry.get());
    processes = std::make_unique<win::ScopedProcessList>(std::vector<std::string>{"init", "bash"});
    setTimeServices(&time);
  }
  void TearDown() override {
    setTimeServices(nullptr);
    processes.reset();
    scopedRegistry.reset();
    GuiTest::TearDown();
    drive.reset();
    fs::remove_all(outside);
  }
  void setValue(const std::string& key, const std::string& name, const std::string& value) {
    XbpReg reg(key, true);
    ASSERT_TRUE(reg.status()) << key;
    EXPECT_EQ(reg.setValue(name, value), 0);
  }
  void shellFolders(bool desktop = true) {
    const std::string key =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    if (desktop) setValue(key, "Desktop", "C:\\Users\\ala\\Desktop");
    setValue(key, "Programs", "C:\\Users\\ala\\Menu");
  }
  // Runs MAIN; the main window, once shown, is ended with "Zakończ instalację".
  int runMain(std::vector<std::string> args = {"26.01.040", "026.01.040", "2026"}) {
    whenDialog(QString::fromUtf8("Instalacja programu TAV wersja 26.01.040"), [this](Dialog* d) {
      mainShown = true;
      title = d->title();
      gui::testing::screenshot(d, "main_window_started");
      for (auto* b : gui::testing::findAll<PushButton>(d->widget()))
        if (b->caption() == std::string("Zakończ instalację"_852)) b->click();
    });
    return MAIN(args, {});
  }
  std::unique_ptr<test::TempDrive> drive;
  fs::path driveC;   // the host folder of drive C:
  fs::path outside;  // a host folder on no drive
  std::unique_ptr<win::Registry> registry;
  std::unique_ptr<win::ScopedRegistry> scopedRegistry;
  std::unique_ptr<win::ScopedProcessList> processes;
  gui::testing::RecordingTime time;
  bool mainShown = false;
  std::string title;
};

TEST_F(MainTest, ReadsTheFoldersOfThePreviousInstallationAndOpensTheMainWindow) {
  shellFolders();
  const std::string product = "HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2026";
  setValue(product, "Program", "C:\\Tav\\Ksi\xEAgi\xB3");  // CP1250 ę and ł
  setValue(product, "Baza", "D:\\Baza");
  { std::ofstream(driveC / "kit" / "error.log") << "firma1"; }
  { std::ofstream(driveC / "Users" / "ala" / "Desktop" / "z.txt") << "moje"; }
  settings().nazwa_sieciowa = "STARA";

  EXPECT_EQ(runMain(), 0);
  EXPECT_TRUE(mainShown);
  EXPECT_EQ(title, "Instalacja programu TAV wersja 26.01.040");
  RunWide& v = rw();
  EXPECT_EQ(v.wersja_p, "26.01.040");
  EXPECT_EQ(v.wersja_b, "026.01.040");
  EXPECT_EQ(settings().roczek, "2026");
  EXPECT_EQ(v.cProgram, std::string("C:\\Tav\\Księgił\\"_852));
  EXPECT_EQ(v.cBaza, "D:\\Baza\\");
  EXPECT_EQ(v.cPulpit, "C:\\Users\\ala\\Desktop\\");
  EXPECT_EQ(v.cMenu, "C:\\Users\\ala\\Menu\\");
  EXPECT_EQ(v.h_org, 370);
  EXPECT_EQ(v.lpp_alfabet, collation::lppAlphabet());
  EXPECT_EQ(settings().nazwa_sieciowa, "");
  EXPECT_FALSE(fs::exists(driveC / "kit" / "error.log"));
  // The desktop test leaves the user's own z.txt alone, and nothing of its own.
  std::ifstream z(driveC / "Users" / "ala" / "Desktop" / "z.txt");
  std::string content;
  z >> content;
  EXPECT_EQ(content, "moje");
  EXPECT_EQ(std::distance(fs::directory_iterator(driveC / "Users" / "ala" / "Desktop"),
                          fs::directory_iterator()), 1);
}

TEST_F(MainTest, ProductKeyWithYearSubKeyAndMissingValues) {
  shellFolders(false);  // the key without Desktop: no folder, no write test
  const std::string product = "HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\2026";
  setValue(product + "\\2026", "Program", "C:\\Sub");
  setValue(product + "\\2026", "Baza", "C:\\SubBaza\\");
  EXPECT_EQ(runMain(), 0);
  EXPECT_EQ(rw().cProgram, "C:\\Sub\\");
  EXPECT_EQ(rw().cBaza, "C:\\SubBaza\\");
  EXPECT_EQ(rw().cPulpit, "");

  // A key holding Baza only: both folders empty.
  XbpReg(product + "\\2026").delValue("Program");
  EXPECT_EQ(runMain(), 0);
  EXPECT_EQ(rw().cProgram, "");
  EXPECT_EQ(rw().cBaza, "");
}

TEST_F(MainTest, WithoutShellFoldersTheProfileFoldersThatExistAreTaken) {
  setenv("USERPROFILE", "C:\\Users\\ala", 1);
  fs::create_directories(driveC / "Users" / "ala" / "AppData" / "Roaming" / "Microsoft" /
                         "Windows" / "Start Menu" / "Programs");
  EXPECT_EQ(runMain(), 0);
  unsetenv("USERPROFILE");
  EXPECT_EQ(rw().cPulpit, "C:\\Users\\ala\\Desktop\\");
  EXPECT_EQ(rw().cMenu, "C:\\Users\\ala\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\");
}

TEST_F(MainTest, ReadOnlyDesktopGetsNoShortcutFolder) {
  shellFolders();
  win::testhooks::ReadOnlyFolder ro("C:\\Users\\ala\\Desktop");
  EXPECT_EQ(runMain(), 0);
  EXPECT_EQ(rw().cPulpit, "");
  EXPECT_EQ(rw().cMenu, "C:\\Users\\ala\\Menu\\");
}

TEST_F(MainTest, ARegistryStoreThatCannotBeReadIsReportedAndLeftAsItIs) {
  const fs::path file = outside / "registry.reg";
  const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE]\n";
  { std::ofstream(file, std::ios::binary) << broken; }
  auto store = win::Registry::atFile(file.string());
  win::ScopedRegistry scoped(store.get());
  std::vector<RuntimeError> reported;
  ErrorHandler previous = setDefaultErrorHandler([&](const RuntimeError& e) { reported.push_back(e); });
  EXPECT_EQ(runMain(), 0);
  setDefaultErrorHandler(previous);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].osCode, int(win::ERROR_REGISTRY_CORRUPT));
  EXPECT_EQ(reported[0].filename, file.string());
  EXPECT_EQ(rw().cProgram, "");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

TEST_F(MainTest, RunningTavHoldsTheStartInTheQuestion) {
  processes.reset();
  processes = std::make_unique<win::ScopedProcessList>(std::vector<std::string>{"init", "tav.exe"});
  int asked = 0;
  std::string text;
  // "Kontynuuję" while Tav still runs asks again; "Rezygnuję" ends the program.
  std::function<void(Dialog*)> answer = [&](Dialog* d) {
    ++asked;
    for (auto* s : gui::testing::findAll<Static>(d->widget()))
      if (s->type() == Static::Text) text = s->caption();
    if (asked == 1) {
      pressKey(Qt::Key_Return);
      whenGone(d, [&] { whenDialog("Uwaga!!", answer); });
    } else {
      pressKey(Qt::Key_Escape);
    }
  };
  whenDialog("Uwaga!!", answer);
  EXPECT_EQ(MAIN({"26.01.040", "026.01.040", "2026"}, {}), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(text, std::string("Program instalacyjny wymaga zamknięcia\rwszystkich programów TAV!\rCzy kontynuujesz instalację?"_852));
  EXPECT_EQ(appWindow(), nullptr);  // no main window was made
}

TEST_F(MainTest, MalformedArgumentsStopWithAMessage) {
  std::vector<std::string> alerts;
  gui::AlertHook old = gui::setAlertHook([&](const std::string& s) { alerts.push_back(s); });
  EXPECT_EQ(MAIN({"26.01.040", "026.01.040"}, {}), 2);
  gui::setAlertHook(old);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find(std::string("błędnymi parametrami"_852)), std::string::npos);
}

TEST_F(MainTest, ExitCommitsEveryTableAndRollsBackOneThatCannotBeWritten) {
  fs::create_directories(driveC / "a");
  fs::create_directories(driveC / "b");
  std::vector<dbf::FieldDesc> structure{{"NAZWA", 'C', 10}};
  dbf::Table::create("C:\\a\\t1.dbf", structure);
  dbf::Table::create("C:\\b\\t2.dbf", structure);
  dbf::Workspace& ws = dbf::workspace();
  for (auto [path, alias] : {std::pair{"C:\\a\\t1.dbf", "T1"}, std::pair{"C:\\b\\t2.dbf", "T2"}}) {
    dbf::Table& t = ws.use(path, alias, true, false);
    ASSERT_TRUE(t.appendBlank());
    t.put("NAZWA", dbf::Value("nowy"));
  }
  {
    win::testhooks::DiskSpace full("C:\\a\\", 0);  // the first table's commit fails
    APPEXIT();
    EXPECT_GT(full.refusals(), 0);
  }
  EXPECT_TRUE(ws.aliases().empty());
  dbf::Table& t2 = ws.use("C:\\b\\t2.dbf", "T2", true, true);
  ASSERT_EQ(t2.lastRec(), 1u);
  t2.goTop();
  EXPECT_EQ(library::trim(t2.get("NAZWA").text()), "nowy");
  dbf::Table& t1 = ws.use("C:\\a\\t1.dbf", "T1", true, true);
  t1.goTop();
  EXPECT_TRUE(t1.lastRec() == 0 || library::trim(t1.get("NAZWA").text()) != "nowy");
  ws.closeAll();
  APPEXIT();  // nothing open: nothing to do
}

}  // namespace
}  // namespace tav::shell

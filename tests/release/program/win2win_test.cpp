// The program-file installer on a fixture kit, program folder and database.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/progress_window.h"
#include "platform/gui/gui_testing.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "platform/win/fonts.h"
#include "platform/win/testhooks.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "shell/licznik.h"
#include "shell/runwide.h"

using namespace tav;
using namespace tav::release::program;
using tav::test::ProgramFixture;

namespace {

// The upgrade screen over which the installer shows its progress.
class ProgramInstaller : public gui::testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    shell::rw().wersja_p = "26.01.040";
    screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, gui::Dialog::Options{});
    screen->show();
  }
  gui::Dialog* screen = nullptr;
};

struct Installed : ProgramFixture {
  explicit Installed(gui::Dialog* screen) : screen(screen) {}
  gui::Dialog* screen;
  engine::ProgressWindow window;
  ~Installed() { engine::destroyProgressWindow(window); }
  bool install(const std::string& programVersion = "25.12.010") { return WIN2WIN(screen, prog, data, window, programVersion); }
};

}  // namespace

TEST_F(ProgramInstaller, RenewsTheProgramFolderAndRecordsTheNewVersion) {
  Installed f(screen);
  ScopedFlag hidden(settings().deletedHidden, true);
  f.d.write("prog/temp/mail_test.log1", "x");
  win::addFontResource(f.prog + "czytaj.to\\tavsans.ttf");
  win::testhooks::FontRemovals fonts;
  const std::string userTemplate = f.read("prog/txt/pk_1.txt");
  ASSERT_NE(userTemplate, f.read("kit/txt/pk_1.txt"));

  ASSERT_TRUE(f.install());

  EXPECT_EQ(fonts.paths(), std::vector<std::string>{f.prog + "czytaj.to\\tavsans.ttf"});
  EXPECT_EQ(f.read("prog/wersja.dbf"), f.read("kit/wk.dbf"));
  EXPECT_EQ(f.read("prog/DllOk.txt"), f.read("kit/wk.dbf"));
  for (const char* n : {"tav.exe", "un_tav.exe", "ot4xb.dll", "tav_pdf.dll", "openssl.exe"})
    EXPECT_EQ(f.read(std::string("prog/") + n), f.read(std::string("kit/") + n)) << n;
  for (const char* gone : {"tav_old.dll", "fce32.dll", "mask/13_01_01.scn", "pirwand/pzg_8.txt",
                           "temp/mail_test.txt", "temp/mail_send.log0", "temp/mail_test.log1"})
    EXPECT_FALSE(f.has(std::string("prog/") + gone)) << gone;
  EXPECT_EQ(f.snapshot("prog/czytaj.to"), f.snapshot("kit/czytaj.to"));
  // The e-invoice program's tree lands in the program folder itself.
  EXPECT_EQ(f.read("prog/tav.ksef.exe"), f.read("kit/ksef/tav.ksef.exe"));
  EXPECT_EQ(f.read("prog/cert/ksef_prod.pem"), f.read("kit/ksef/cert/ksef_prod.pem"));
  EXPECT_FALSE(f.has("prog/ksef"));
  // A template of the user that the release does not renew stays; renewed ones are the kit's.
  EXPECT_EQ(f.read("prog/txt/pk_1.txt"), userTemplate);
  EXPECT_EQ(f.read("prog/txt/faktura.txt"), f.read("kit/txt/faktura.txt"));
  for (const char* sub : {"export/nfz", "temp/arch", "dek", "install"}) EXPECT_TRUE(f.has(std::string("prog/") + sub));
  EXPECT_EQ(f.d.names("prog/temp"), (std::vector<std::string>{"arch"}));

  EXPECT_EQ(test::field(f.data + "wersja.dbf", "tav"), "26.01.040");
  EXPECT_EQ(test::field(f.data + "public\\pub_dat.dbf", "nv_r_check").substr(0, 24), "Zainstalowano: 26.01.040");
  EXPECT_FALSE(f.has("baza/str/wzorce.dbf"));
  EXPECT_TRUE(dbf::workspace().aliases().empty());
  EXPECT_EQ(shell::licznikState().max, 37);
  EXPECT_EQ(shell::licznikState().count, 114);
}

TEST_F(ProgramInstaller, ACopyFailingAtAnyFileLeavesThePreviousProgram) {
  // Every file that the kit gives the program folder, in turn, cannot be read.
  std::vector<std::string> kitFiles;
  {
    Installed f(screen);
    for (const auto& [rel, content] : f.snapshot("kit")) {
      const bool top = rel.find('/') == std::string::npos;
      const std::string ext = rel.size() > 4 ? rel.substr(rel.size() - 4) : rel;
      if ((top && (ext == ".dll" || ext == ".exe" || rel == "wk.dbf")) || rel.rfind("czytaj.to/", 0) == 0 ||
          rel.rfind("pirwand/", 0) == 0 || rel.rfind("mask/", 0) == 0 || rel.rfind("ksef/", 0) == 0 ||
          rel == "txt/pk_1.txt")
        kitFiles.push_back(rel);
    }
  }
  ASSERT_GT(kitFiles.size(), 20u);
  for (const std::string& rel : kitFiles) {
    SCOPED_TRACE(rel);
    Installed f(screen);
    win::erase(f.prog + "txt\\pk_1.txt");  // a template the folder lacks
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    std::string win = f.kit + rel;
    std::replace(win.begin(), win.end(), '/', '\\');
    win::testhooks::BusyFile held(win);
    EXPECT_FALSE(f.install());
    held.release();
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

TEST_F(ProgramInstaller, AProgramFileInUseLeavesThePreviousProgram) {
  for (const char* used : {"ot4xb.dll", "tav.exe", "mask\\01_01_01.scn", "tav.ksef.exe"}) {
    SCOPED_TRACE(used);
    Installed f(screen);
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    win::testhooks::BusyFile held(f.prog + used);
    EXPECT_FALSE(f.install());
    held.release();
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

TEST_F(ProgramInstaller, ASecondProgramFolderOfAnUpgradedDatabaseGetsTheRenewedTemplates) {
  Installed f(screen);
  ScopedFlag hidden(settings().deletedHidden, true);
  // The second workstation's folder: a copy of the first before its upgrade.
  std::filesystem::copy(f.d.host("prog"), f.d.host("prog2"), std::filesystem::copy_options::recursive);
  ASSERT_TRUE(f.install());
  ASSERT_EQ(test::field(f.data + "wersja.dbf", "tav"), "26.01.040");
  // Since then the database got a template list and template copies of its own again.
  f.d.write("baza/txt/fakkor.txt", "kopia bazy po aktualizacji");
  std::filesystem::copy_file(f.d.host("kit/str/wzorce.dbf"), f.d.host("baza/str/wzorce.dbf"));
  const std::string list = f.read("baza/str/wzorce.dbf");

  const std::string prog2 = f.d.win("prog2\\");
  ASSERT_TRUE(WIN2WIN(nullptr, prog2, f.data, f.window, "26.01.040"));
  for (const auto& s : templateSteps())
    for (std::string_view n : s.templates)
      EXPECT_EQ(f.read("prog2/txt/" + std::string(n)), f.read("kit/txt/" + std::string(n))) << n;
  EXPECT_FALSE(f.has("prog2/mask/13_01_01.scn"));
  EXPECT_EQ(f.read("baza/txt/fakkor.txt"), "kopia bazy po aktualizacji");
  EXPECT_EQ(f.read("baza/str/wzorce.dbf"), list);
}

// A failure after the old program files were moved aside puts every one of them back: a plain
// file where the kit has a folder (ksef\cert\), the log of the moves that cannot take the moves
// that put the new files in, or its last line that says the new set is complete (the disk of
// the exchange folder full at that line). The limits start at the pause that follows the
// moving aside.
TEST_F(ProgramInstaller, AFailureAfterTheOldFilesWentAsidePutsThemBack) {
  // The exchange folder, once the old files went aside.
  auto exchangeFolder = [](Installed& f) {
    for (const win::DirEntry& e : win::listFolder(f.prog + "temp\\~tav*.tmp", "D"))
      if (e.attrs.find('D') != std::string::npos) return f.prog + "temp\\" + e.name + "\\";
    return std::string();
  };
  // The bytes the log takes from that pause on in a run that nothing stops (its last two
  // lines), and how many temporary names the run takes.
  auto nextName = [] {
    const std::string p = win::temporaryNameIn("T:\\");
    return std::stoul(p.substr(p.rfind('_') + 1), nullptr, 16) + 1;
  };
  auto measure = [&](unsigned long& names) {
    const unsigned long first = nextName();
    Installed f(screen);
    std::unique_ptr<win::testhooks::DiskSpace> space;
    f.time.onPause = [&](int) {
      if (!space && !f.has("prog/tav.exe"))
        space = std::make_unique<win::testhooks::DiskSpace>(exchangeFolder(f), std::uint64_t(1) << 30);
    };
    EXPECT_TRUE(f.install());
    names = nextName() - first;
    return space ? space->peak() : 0;
  };
  unsigned long names = 0;
  measure(names);
  // The log's lines name the exchange folder, whose name ends in a hexadecimal count: the
  // measuring run and the run cut short get names of one length.
  auto hexDigits = [](unsigned long v) {
    int n = 1;
    while (v >>= 4) ++n;
    return n;
  };
  for (unsigned long next = nextName(); hexDigits(next) != hexDigits(next + 3 * names);) next = nextName();
  const std::uint64_t logged = measure(names);
  ASSERT_GT(logged, 6u);

  struct Case {
    const char* name;
    bool plainFile;        // prog\cert is a plain file
    std::uint64_t budget;  // the bytes the log may take from the pause on; 0: no limit
  };
  for (const Case& c : {Case{"the log's last line cut short", false, logged - 1},
                        Case{"a plain file where the kit has a folder", true, 0},
                        Case{"the log of the new files' moves cut short", false, 1}}) {
    SCOPED_TRACE(c.name);
    Installed f(screen);
    if (c.plainFile) f.d.write("prog/cert", "a file of the user");
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    std::unique_ptr<win::testhooks::DiskSpace> space;
    bool aside = false;
    f.time.onPause = [&](int) {
      if (aside || f.has("prog/tav.exe")) return;
      aside = true;
      if (c.budget) space = std::make_unique<win::testhooks::DiskSpace>(exchangeFolder(f), c.budget);
    };
    EXPECT_FALSE(f.install());
    EXPECT_TRUE(aside);
    if (space) {
      EXPECT_EQ(space->refusals(), 1);
    }
    space.reset();
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

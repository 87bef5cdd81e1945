// The program-file installer on a fixture kit, program folder and database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "engine/progress_window.h"
#include "library/exchange_log.h"
#include "library/program_hold.h"
#include "platform/gui/events.h"
#include "platform/gui/gui_testing.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/fonts.h"
#include "platform/win/testhooks.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "tables/table_access.h"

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

// The fixture's time services with a clock that moves only with the pauses, by their length.
class PausedClock : public TimeServices {
 public:
  explicit PausedClock(TimeServices& inner) : inner_(inner) {}
  void pause(int hundredths) override {
    at += std::chrono::milliseconds(10 * hundredths);
    inner_.pause(hundredths);
  }
  void tone(int frequency, double duration) override { inner_.tone(frequency, duration); }
  std::chrono::system_clock::time_point now() override { return at; }
  std::chrono::system_clock::time_point at = std::chrono::system_clock::now();

 private:
  TimeServices& inner_;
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
  // Every file that the kit gives the program folder, in turn, cannot be read: it is named.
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
    library::CopyFailures notCopied;
    EXPECT_FALSE(WIN2WIN(screen, f.prog, f.data, f.window, "25.12.010", &notCopied));
    held.release();
    EXPECT_EQ(notCopied.first, win);
    EXPECT_FALSE(notCopied.firstIsFolder);
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

// A copy that does not hold its kit file's bytes (the file changed under the copy) fails the
// installation as a copy not made: the kit file can be read, so the program's file that the
// copy was to become is named, unless a failure was noted before. The previous program stays.
TEST_F(ProgramInstaller, ACopyUnlikeItsKitFileIsNamedAndLeavesThePreviousProgram) {
  for (const char* before : {"", "T:\\inny\\plik.txt"}) {
    SCOPED_TRACE(before);
    Installed f(screen);
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    const std::string kitFile = f.kit + "tav_pdf.dll";
    const std::string bytes = f.read("kit/tav_pdf.dll");
    // The kit file's second opening is the comparison's: its bytes change there, its size not.
    int opened = 0;
    std::optional<win::testhooks::AtFileStep> changed;
    changed.emplace(kitFile, win::testhooks::FileStep::Opened, [&] {
      if (++opened != 2) return;
      std::fstream out(f.d.host("kit/tav_pdf.dll"), std::ios::in | std::ios::out | std::ios::binary);
      out.put(bytes[0] == 'x' ? 'y' : 'x');
    });
    library::CopyFailures notCopied;
    notCopied.first = before;
    EXPECT_FALSE(WIN2WIN(screen, f.prog, f.data, f.window, "25.12.010", &notCopied));
    changed.reset();
    EXPECT_GE(opened, 2);
    EXPECT_EQ(notCopied.first, *before ? std::string(before) : f.prog + "tav_pdf.dll");
    EXPECT_FALSE(notCopied.firstIsFolder);
    f.d.write("kit/tav_pdf.dll", bytes);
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

// A template that the kit cannot give is named, the new program files staying in place; the
// template steps stay owed although the database's version record has the kit's version now:
// the next run, with the kit whole, copies the template.
TEST_F(ProgramInstaller, ATemplateThatCannotBeCopiedIsNamedAndStaysOwed) {
  Installed f(screen);
  const std::string before = f.read("prog/txt/ew_kas.txt");
  ASSERT_NE(before, f.read("kit/txt/ew_kas.txt"));
  library::CopyFailures notCopied;
  {
    win::testhooks::BusyFile busy(f.kit + "txt\\ew_kas.txt");
    ASSERT_TRUE(WIN2WIN(screen, f.prog, f.data, f.window, "25.12.010", &notCopied));
  }
  EXPECT_EQ(notCopied.first, f.kit + "txt\\ew_kas.txt");
  EXPECT_FALSE(notCopied.firstIsFolder);
  EXPECT_EQ(f.read("prog/txt/ew_kas.txt"), before);
  EXPECT_EQ(f.read("prog/txt/fakkor.txt"), f.read("kit/txt/fakkor.txt"));  // the rest is copied
  EXPECT_EQ(f.read("prog/tav.exe"), f.read("kit/tav.exe"));
  EXPECT_EQ(test::field(f.data + "wersja.dbf", "tav"), "26.01.040");

  library::CopyFailures again;
  ASSERT_TRUE(WIN2WIN(screen, f.prog, f.data, f.window, "26.01.040", &again));
  EXPECT_FALSE(again.any()) << again.first;
  EXPECT_EQ(f.read("prog/txt/ew_kas.txt"), f.read("kit/txt/ew_kas.txt"));
}

// A folder of the program that cannot be made fails the installation with the previous program
// left whole; once it can be made, a rerun installs.
TEST_F(ProgramInstaller, AProgramFolderThatCannotBeMadeFailsTheInstallationBeforeAnyChange) {
  Installed f(screen);
  win::rmdir(f.prog + "export\\nfz");
  ASSERT_FALSE(win::isFolder(f.prog + "export\\nfz"));
  const std::string oldVersion = f.read("prog/wersja.dbf");
  ASSERT_NE(oldVersion, f.read("kit/wk.dbf"));
  library::CopyFailures notCopied;
  {
    win::testhooks::ReadOnlyFolder readOnly(f.prog + "export");
    EXPECT_FALSE(WIN2WIN(screen, f.prog, f.data, f.window, "25.12.010", &notCopied));
  }
  const std::string exportFolder = f.prog + "export\\";
  EXPECT_EQ(notCopied.first.substr(0, exportFolder.size()), exportFolder) << notCopied.first;
  EXPECT_TRUE(notCopied.firstIsFolder);
  EXPECT_EQ(f.read("prog/wersja.dbf"), oldVersion);
  EXPECT_FALSE(f.has("prog/DllOk.txt"));
  EXPECT_NE(test::field(f.data + "wersja.dbf", "tav"), "26.01.040");

  library::CopyFailures again;
  ASSERT_TRUE(WIN2WIN(screen, f.prog, f.data, f.window, "25.12.010", &again));
  EXPECT_FALSE(again.any()) << again.first;
  EXPECT_TRUE(win::isFolder(f.prog + "export\\nfz"));
  EXPECT_EQ(f.read("prog/wersja.dbf"), f.read("kit/wk.dbf"));
}

// A failure after the old program files were moved aside puts every one of them back, with
// the read-me folder's font back in the font table: a plain file where the kit has a folder
// (ksef\cert\), the log of the moves that cannot take the moves that put the new files in, or
// its last line that says the new set is complete (the disk of the exchange folder full at
// that line), an exception from the pause or the progress frame between the moving aside and
// the placing, a staged copy that another process holds. A flush of that last line that fails
// while the new tav.exe is held, so that the old one cannot come back at once, leaves a log
// by which the next start puts it back; so does a log whose "done" cannot be taken back. The
// next start then leaves the old program as it was in every case. The limits start at the
// pause that follows the moving aside.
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

  // Flushes of the log that fail from its "done" line on: that one only, or every one.
  enum class Flush { Ok, Done, FromDone };
  enum class Thrown { None, Pause, Events };
  struct Case {
    const char* name;
    bool plainFile;        // prog\cert is a plain file
    std::uint64_t budget;  // the bytes the log may take from the pause on; 0: no limit
    Flush flush = Flush::Ok;
    Thrown thrown = Thrown::None;
    bool heldCopy = false;  // the staged copy of the version table held from the pause on
    bool atOnce = true;     // the old program is whole again before the next start
    bool fontBack = true;   // the font is in the table again before the next start
  };
  for (const Case& c : {Case{"the log's last line cut short", false, logged - 1},
                        Case{"a plain file where the kit has a folder", true, 0},
                        Case{"the log of the new files' moves cut short", false, 1},
                        Case{"an exception from the pause", false, 0, Flush::Ok, Thrown::Pause},
                        Case{"an exception from the window's events in the pause", false, 0, Flush::Ok,
                             Thrown::Events},
                        Case{"a staged copy held by another process", false, 0, Flush::Ok, Thrown::None, true},
                        Case{"the flush of done fails, the new tav.exe held", false, 0, Flush::Done,
                             Thrown::None, false, false},
                        Case{"every flush of the log fails from done on, the new tav.exe held", false, 0,
                             Flush::FromDone, Thrown::None, false, false, false}}) {
    SCOPED_TRACE(c.name);
    Installed f(screen);
    if (c.plainFile) f.d.write("prog/cert", "a file of the user");
    f.d.write("prog/tav.exe", "MZ the previous release's tav.exe");
    const std::string font = f.prog + "czytaj.to\\tavsans.ttf";
    win::addFontResource(font);
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    std::unique_ptr<win::testhooks::DiskSpace> space;
    std::unique_ptr<win::testhooks::BusyFile> held;
    PausedClock clock(f.time);
    const ScopedTimeServices clocked(&clock);
    bool thrown = false;  // by a handler of the window's events
    screen->onKeyboard = [&](int) {
      thrown = true;
      throw RuntimeError("Write error", "FWRITE", f.prog + "x", 0, 112);
    };
    bool aside = false;
    f.time.onPause = [&](int) {
      if (aside || f.has("prog/tav.exe")) return;
      aside = true;
      if (c.budget) space = std::make_unique<win::testhooks::DiskSpace>(exchangeFolder(f), c.budget);
      if (c.heldCopy) {
        for (const auto& [rel, content] : f.snapshot("prog/temp"))
          if (content == f.read("kit/wk.dbf") && held == nullptr) {
            std::string win = f.prog + "temp\\" + rel;
            std::replace(win.begin(), win.end(), '/', '\\');
            held = std::make_unique<win::testhooks::BusyFile>(win);
          }
        ASSERT_NE(held, nullptr);
      }
      if (c.thrown == Thrown::Pause) throw std::runtime_error("stopped in the pause");
      // A key pressed on the screen, whose handler fails, in the pause.
      if (c.thrown == Thrown::Events) gui::PostAppEvent(gui::kEventKeyboard, 'x', 0, screen);
    };
    bool doneSeen = false;
    auto flushes = std::make_unique<win::testhooks::FlushWatch>(f.prog + "temp", [&](const std::string& host) {
      if (c.flush == Flush::Ok || !host.ends_with(library::kExchangeLogName)) return false;
      std::ifstream in(host, std::ios::binary);
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!doneSeen && log.ends_with("done\r\n")) {
        doneSeen = true;
        held = std::make_unique<win::testhooks::BusyFile>(f.prog + "tav.exe");
        return true;
      }
      return doneSeen && c.flush == Flush::FromDone;
    });
    if (c.thrown == Thrown::Pause) {
      EXPECT_THROW(f.install(), std::runtime_error);
    } else if (c.thrown == Thrown::Events) {
      EXPECT_THROW(f.install(), RuntimeError);
    } else {
      EXPECT_FALSE(f.install());
    }
    flushes.reset();
    screen->onKeyboard = nullptr;
    gui::clearEvents();
    EXPECT_TRUE(aside);
    EXPECT_EQ(thrown, c.thrown == Thrown::Events);
    EXPECT_EQ(doneSeen, c.flush != Flush::Ok);
    if (space) {
      EXPECT_EQ(space->refusals(), 1);
    }
    space.reset();
    held.reset();
    if (c.atOnce) {
      // A copy that stays held keeps its exchange folder, with the log emptied, until the
      // next start.
      auto now = f.snapshot("prog");
      if (c.heldCopy) {
        const auto n = std::erase_if(now, [](const auto& e) { return e.first.rfind("temp/~tav", 0) == 0; });
        EXPECT_EQ(n, 2u);
      }
      EXPECT_EQ(now, prog);
      EXPECT_EQ(f.snapshot("baza"), data);
    }
    int fonts = 0;
    while (win::removeFontResource(font)) ++fonts;
    EXPECT_EQ(fonts, c.fontBack ? 1 : 0);
    {
      // The next start.
      const library::ProgramFolderHold hold(f.prog);
      ASSERT_TRUE(hold.held());
      library::finishExchanges(f.prog + "temp\\");
    }
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

// Files and folders named as the installer's work files, which no log of an exchange shows as
// its own, are the user's: they stay byte for byte in temp\ (a folder with a log of the
// exchange's name, one of the temporary-name scheme's name whose log names a file outside the
// program folder), in the template folder (a file of a work name outside the scheme, a folder
// of the scheme's name) and in the read-me folder (a folder of the scheme's name, which does
// not go aside with the read-me folder's files).
TEST_F(ProgramInstaller, WorkFileNamesWithoutTheInstallersLogAreTheUsers) {
  Installed f(screen);
  const std::string ex = f.prog + "temp\\~tav5_0.tmp\\";
  const std::map<std::string, std::string> users = {
      {"prog/temp/~tav1_2.tmp", "the user's notes"},
      {"prog/temp/~tav_archiwum.tmp/moves.log", ""},
      {"prog/temp/~tav_archiwum.tmp/dokumenty/umowa.txt", "the user's contract"},
      {"prog/temp/~tav5_0.tmp/moves.log",
       std::string(library::kExchangeLogMark) + ex + "1.tmp\t" + f.data + "umowa.txt\r\n"},
      {"prog/temp/~tav5_0.tmp/lista.txt", "the user's list"},
      {"baza/umowa.txt", "the user's contract in the database folder"},
      {"prog/txt/~tav_kopia.tmp", "the user's copy of a template"},
      {"prog/txt/~tav6_0.tmp/lista.txt", "the user's list of templates"},
      {"prog/czytaj.to/~tav7_0.tmp/lista.txt", "the user's list of read-me files"},
  };
  for (const auto& [rel, content] : users) f.d.write(rel, content);
  ASSERT_TRUE(f.install());
  EXPECT_EQ(f.d.names("prog/temp"), (std::vector<std::string>{"arch", "~tav1_2.tmp", "~tav5_0.tmp", "~tav_archiwum.tmp"}));
  EXPECT_EQ(f.d.names("prog/temp/~tav_archiwum.tmp"), (std::vector<std::string>{"dokumenty", "moves.log"}));
  EXPECT_EQ(f.d.names("prog/temp/~tav5_0.tmp"), (std::vector<std::string>{"lista.txt", "moves.log"}));
  for (const auto& [rel, content] : users) {
    ASSERT_TRUE(f.has(rel)) << rel;
    EXPECT_EQ(f.read(rel), content) << rel;
  }
  EXPECT_EQ(f.d.names("prog/czytaj.to/~tav7_0.tmp"), std::vector<std::string>{"lista.txt"});
  EXPECT_EQ(f.d.names("prog/txt/~tav6_0.tmp"), std::vector<std::string>{"lista.txt"});
  // The installer's own files of the read-me and template folders are those of the kit.
  EXPECT_EQ(f.read("prog/czytaj.to/tavsans.ttf"), f.read("kit/czytaj.to/tavsans.ttf"));
  EXPECT_EQ(f.read("prog/txt/faktura.txt"), f.read("kit/txt/faktura.txt"));
}

// "done" speaks of what is on the disk: before the log's last line is flushed, every new
// file's data were flushed, and after the moves that placed them, the entries of the program
// folder, of every folder a file was placed into and of each folder above it up to the
// program folder (a new folder is an entry of the one above it), and of the exchange folder.
// A flush of the program folder that fails leaves the previous program.
TEST_F(ProgramInstaller, TheNewFilesAndTheirFoldersAreOnTheDiskBeforeTheLogSaysDone) {
  using Event = win::testhooks::FileEvents::Event;
  auto host = [](const std::string& win) { return *win::hostPath(win::withoutBackslash(win)); };
  {
    Installed f(screen);
    // A file in new nested folders: each new folder is an entry of the one above it.
    ASSERT_FALSE(f.has("prog/a"));
    f.d.write("kit/ksef/a/b/x.exe", "MZ x");
    std::vector<Event> before;  // the file layer's events up to the flush of "done"
    std::string log;
    win::testhooks::FileEvents recorder;
    {
      win::testhooks::FlushWatch watch(f.prog + "temp", [&](const std::string& h) {
        if (!log.empty() || !h.ends_with(library::kExchangeLogName)) return false;
        std::ifstream in(h, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (now.ends_with("done\r\n")) {
          log = now;
          before = recorder.events();
        }
        return false;
      });
      ASSERT_TRUE(f.install());
    }
    ASSERT_TRUE(log.starts_with(library::kExchangeLogMark));
    // The last flush of the log before "done": that of the moves that placed the new files.
    std::size_t noted = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
      if (before[i].kind == "sync" && before[i].host.ends_with(library::kExchangeLogName)) noted = i;
    ASSERT_GT(noted, 0u);
    auto flushed = [&](const std::string& h, std::size_t from) {
      for (std::size_t i = from; i < before.size(); ++i)
        if (before[i].kind == "sync" && before[i].host == h) return true;
      return false;
    };
    std::string exchange;
    std::set<std::string> folders = {host(f.prog)};
    int placed = 0;
    std::istringstream lines(log.substr(library::kExchangeLogMark.size()));
    for (std::string line; std::getline(lines, line) && line != "done\r";) {
      const std::string from = line.substr(0, line.find('\t')), to = line.substr(line.find('\t') + 1, line.size() - line.find('\t') - 2);
      if (to.ends_with(".tmp") && to.find("\\temp\\~tav") != std::string::npos) {
        exchange = to.substr(0, to.rfind('\\') + 1);
        continue;  // a file going aside
      }
      ++placed;
      EXPECT_TRUE(flushed(host(from), 0)) << "the data of " << to;
      for (std::string folder = to.substr(0, to.rfind('\\') + 1); folder.size() > f.prog.size();
           folder.resize(folder.rfind('\\', folder.size() - 2) + 1))
        folders.insert(host(folder));
    }
    ASSERT_GT(placed, 20);
    ASSERT_FALSE(exchange.empty());
    folders.insert(host(exchange));
    for (const char* made : {"cert\\", "a\\b\\", "a\\"}) EXPECT_TRUE(folders.count(host(f.prog + made))) << made;
    for (const std::string& folder : folders) EXPECT_TRUE(flushed(folder, noted + 1)) << folder;
  }
  {
    Installed f(screen);
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    int refused = 0;
    {
      // The first flush of the program folder, that before "done", fails.
      win::testhooks::FlushWatch watch(f.prog, [&](const std::string& h) {
        if (h != host(f.prog) || refused) return false;
        ++refused;
        return true;
      });
      EXPECT_FALSE(f.install());
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

// The way back of an installation that failed is on the disk before its log is cut back to
// its mark: the entries of every folder that the undone moves changed (the folders of the
// files up to the program folder, and the exchange folder) are flushed after the last flush
// of the log's moves, as before "done". The failures: a program file in use while the old
// files go aside, a plain file where the kit has a folder (ksef\cert\), the flush of "done"
// with the new files in place, one of them in new nested folders.
TEST_F(ProgramInstaller, TheWayBackIsOnTheDiskBeforeTheLogIsCut) {
  using Event = win::testhooks::FileEvents::Event;
  auto host = [](const std::string& win) { return *win::hostPath(win::withoutBackslash(win)); };
  enum class Failure { FileInUse, PlainFile, DoneFlush };
  struct Case {
    const char* name;
    Failure failure;
  };
  for (const Case& c : {Case{"a program file in use", Failure::FileInUse},
                        Case{"a plain file where the kit has a folder", Failure::PlainFile},
                        Case{"the flush of done fails", Failure::DoneFlush}}) {
    SCOPED_TRACE(c.name);
    Installed f(screen);
    f.d.write("kit/ksef/a/b/x.exe", "MZ x");
    if (c.failure == Failure::PlainFile) f.d.write("prog/cert", "a file of the user");
    const auto prog = f.snapshot("prog");
    std::unique_ptr<win::testhooks::BusyFile> busy;
    if (c.failure == Failure::FileInUse) busy = std::make_unique<win::testhooks::BusyFile>(f.prog + "tav.exe");
    std::mutex m;
    std::string moves;        // the log with its moves, as last flushed
    std::vector<Event> atCut;  // the file layer's events when the log is cut back to its mark
    bool cut = false;
    win::testhooks::FileEvents recorder;
    {
      win::testhooks::FlushWatch watch(f.prog + "temp", [&](const std::string& h) {
        if (!h.ends_with(library::kExchangeLogName)) return false;
        std::ifstream in(h, std::ios::binary);
        const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::lock_guard lock(m);
        if (log == library::kExchangeLogMark) {
          if (!cut) atCut = recorder.events();
          cut = true;
          return false;
        }
        if (log.ends_with("done\r\n")) return c.failure == Failure::DoneFlush;
        moves = log;
        return false;
      });
      EXPECT_FALSE(f.install());
    }
    busy.reset();
    ASSERT_TRUE(cut);
    ASSERT_TRUE(moves.starts_with(library::kExchangeLogMark));
    EXPECT_EQ(f.snapshot("prog"), prog);
    // The last flush of the log's moves before the cut.
    std::size_t noted = 0;
    for (std::size_t i = 0; i < atCut.size(); ++i)
      if (atCut[i].kind == "sync" && atCut[i].host.ends_with(library::kExchangeLogName)) noted = i;
    ASSERT_GT(noted, 0u);
    std::set<std::string> folders;
    std::istringstream lines(moves.substr(library::kExchangeLogMark.size()));
    for (std::string line; std::getline(lines, line);) {
      line.pop_back();  // "\r"
      for (const std::string& path : {line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1)}) {
        std::string folder = path.substr(0, path.rfind('\\') + 1);
        if (folder.find("\\temp\\~tav") != std::string::npos) {
          folders.insert(host(folder));
          continue;
        }
        for (; folder.size() >= f.prog.size(); folder.resize(folder.rfind('\\', folder.size() - 2) + 1)) {
          folders.insert(host(folder));
          if (folder.size() == f.prog.size()) break;
        }
      }
    }
    EXPECT_TRUE(folders.count(host(f.prog + "mask\\")));
    if (c.failure == Failure::DoneFlush) {
      EXPECT_TRUE(folders.count(host(f.prog + "a\\")));
    }
    for (const std::string& folder : folders) {
      EXPECT_TRUE(std::any_of(atCut.begin() + std::ptrdiff_t(noted) + 1, atCut.end(),
                              [&](const Event& e) { return e.kind == "sync" && e.host == folder; }))
          << folder;
    }
  }
}

// No move of the installer names a place that would make its exchange no exchange for the next
// start (library::isExchange), which would then not undo it: a folder of the user where the
// kit has a program file, a file of temp\ that the kit's e-invoice tree names. The
// installation fails with the previous program and the user's files as they were.
TEST_F(ProgramInstaller, APlaceThatNoExchangeMayNameFailsTheInstallation) {
  struct Case {
    const char* name;
    std::function<void(Installed&)> prepare;
  };
  const Case cases[] = {
      {"a folder where the kit has a program file",
       [](Installed& f) {
         f.d.write("kit/nowy.dll", "MZ nowy");
         f.d.write("prog/nowy.dll/notatki.txt", "the user's notes");
       }},
      {"a file of temp\\ in the kit's e-invoice tree",
       [](Installed& f) {
         f.d.write("kit/ksef/temp/notatki.txt", "the kit's notes");
         f.d.write("prog/temp/notatki.txt", "the user's notes");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installed f(screen);
    c.prepare(f);
    const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
    EXPECT_FALSE(f.install());
    EXPECT_EQ(f.snapshot("prog"), prog);
    EXPECT_EQ(f.snapshot("baza"), data);
  }
}

// The pause between the moving aside of the old files and the placing of the new ones lets
// the window's events run and its clock move, as the copies before it do. The clock moves
// only with the pauses; at the first pause with the old files aside it stands 50 ms before
// the end of a second.
TEST_F(ProgramInstaller, TheWindowStaysLiveInThePauseBeforeTheNewFilesArePlaced) {
  Installed f(screen);
  engine::PREPARE_INS(screen, f.window, "x");
  PausedClock clock(f.time);
  const ScopedTimeServices clocked(&clock);
  const engine::WindowKeptAlive alive(f.window);
  bool aside = false;
  f.time.onPause = [&](int) {
    if (aside || f.has("prog/tav.exe")) return;
    aside = true;
    clock.at = std::chrono::floor<std::chrono::seconds>(clock.at) + std::chrono::milliseconds(1950);
  };
  int runs = 0;
  std::set<std::string> clocks;
  gui::setAppEventProbe([&](int) {
    if (!aside || f.has("prog/tav.exe")) return;
    ++runs;
    clocks.insert(f.window.values[1]->caption());
  });
  const bool installed = f.install();
  gui::setAppEventProbe(nullptr);
  ASSERT_TRUE(installed);
  EXPECT_TRUE(aside);
  EXPECT_GE(runs, 2) << "the window's events ran " << runs << " times in the pause";
  EXPECT_EQ(clocks.size(), 2u) << "the clock moved with the second that ended in the pause";
}

// A large program file in a kit of small ones: while it is copied beside the program folder
// and its copy compared with it, the window's events keep running and its clock moves. The
// clock moves by 250 ms at each reading; what the exchange folder holds at each run of the
// window's events shows where the work was.
TEST_F(ProgramInstaller, TheWindowStaysLiveWhileALargeProgramFileIsCopiedAndCompared) {
  class SteppingClock : public TimeServices {
   public:
    void pause(int) override {}
    void tone(int, double) override {}
    std::chrono::system_clock::time_point now() override { return at += std::chrono::milliseconds(250); }
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now();
  };
  Installed f(screen);
  constexpr std::size_t kLarge = 8u << 20;
  std::string large(kLarge, '\0');
  std::uint64_t x = 88172645463325252ull;  // xorshift
  for (char& c : large) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  f.d.write("kit/zz_duzy.dll", large);
  engine::PREPARE_INS(screen, f.window, "x");
  engine::OPISY(f.window, "firma", "?", "1/1");
  SteppingClock clock;
  const ScopedTimeServices scoped(&clock);
  const engine::WindowKeptAlive alive(f.window);
  struct Seen {
    std::intmax_t copied = -1;  // the size of the copy under way; -1: none
    bool comparing = false;     // the large file copied, its copy the last one
    std::string clock;
  };
  std::vector<Seen> seen;
  namespace fs = std::filesystem;
  tables::setEventPump([&] {
    Seen s{-1, false, f.window.values[1]->caption()};
    for (const fs::directory_entry& ex : fs::directory_iterator(f.d.host("prog/temp"))) {
      if (!ex.is_directory() || ex.path().filename().string().rfind("~tav", 0) != 0) continue;
      unsigned long last = 0, largeAt = 0;
      bool copying = false;
      for (const fs::directory_entry& e : fs::directory_iterator(ex.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("~tav", 0) == 0) {
          s.copied = std::intmax_t(e.file_size());
          copying = true;
        } else if (name.ends_with(".tmp")) {
          const unsigned long n = std::stoul(name);
          last = std::max(last, n);
          if (e.file_size() == kLarge) largeAt = n;
        }
      }
      s.comparing = !copying && largeAt != 0 && largeAt == last;
    }
    seen.push_back(s);
    return false;
  });
  const bool installed = f.install();
  tables::setEventPump(nullptr);
  ASSERT_TRUE(installed);
  EXPECT_EQ(f.read("prog/zz_duzy.dll"), large);

  // Inside the large file's copy: past its first piece and short of its end.
  const std::intmax_t from = 256 << 10, to = std::intmax_t(kLarge) - (256 << 10);
  std::vector<std::intmax_t> marks{from};
  std::set<std::string> clocks;
  int comparing = 0;
  for (const Seen& s : seen) {
    if (s.copied > from && s.copied < to) {
      marks.push_back(s.copied);
      clocks.insert(s.clock);
    }
    if (s.comparing) {
      ++comparing;
      clocks.insert(s.clock);
    }
  }
  marks.push_back(to);
  EXPECT_GE(marks.size(), 10u) << "the window's events ran " << marks.size() - 2 << " times in the copy";
  std::intmax_t gap = 0;
  for (std::size_t i = 1; i < marks.size(); ++i) gap = std::max(gap, marks[i] - marks[i - 1]);
  EXPECT_LE(gap, 1 << 20) << "the largest part of the file copied without the window's events";
  EXPECT_GE(comparing, 5) << "the window's events ran " << comparing << " times in the comparison";
  EXPECT_GE(clocks.size(), 5u) << "the clock moved while the large file was copied and compared";
}

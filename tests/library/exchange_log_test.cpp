#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/exchange_log.h"
#include "library/program_hold.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/child_process.h"
#include "support/temp_drive.h"

using namespace tav::library;
using tav::test::TempDrive;

namespace {

// A program folder with two old files, an exchange folder with the two new ones waiting, and
// the moves that put the new ones in place (old ones out first).
struct Installation {
  TempDrive t{'T'};
  std::string ex = t.win("temp\\~tav1_0.tmp\\");
  std::vector<ExchangeLog::Move> moves = {{t.win("a.dll"), ex + "3.tmp"},
                                          {t.win("b.exe"), ex + "4.tmp"},
                                          {ex + "1.tmp", t.win("a.dll")},
                                          {ex + "2.tmp", t.win("b.exe")}};
  Installation() {
    t.write("a.dll", "old a");
    t.write("b.exe", "old b");
    t.makeDir("temp/~tav1_0.tmp");
    t.write("temp/~tav1_0.tmp/1.tmp", "new a");
    t.write("temp/~tav1_0.tmp/2.tmp", "new b");
  }
  // The next start of an installer: it finishes the exchanges under the program folder's hold,
  // and then its installation (a hold's file left by a stopped one goes with it).
  void finish() {
    ProgramFolderHold hold(t.win(""));
    ASSERT_TRUE(hold.held());
    finishExchanges(t.win("temp\\"));
    hold.finished();
  }
  // Logs every move, makes the first `made` of them and stops there.
  void run(std::size_t made, bool complete) {
    ExchangeLog log(ex);
    ASSERT_TRUE(log.ok());
    ASSERT_TRUE(log.note(moves));
    for (std::size_t i = 0; i < made; ++i) {
      ASSERT_EQ(tav::win::rename(moves[i].first, moves[i].second), 0);
    }
    if (complete) {
      ASSERT_TRUE(log.complete());
    }
  }
};

}  // namespace

TEST(FinishExchanges, UndoesAnExchangeStoppedAfterAnyMoveAndKeepsACompleteOne) {
  for (std::size_t made = 0; made <= 4; ++made) {
    for (bool complete : {false, true}) {
      if (complete && made < 4) continue;
      SCOPED_TRACE(std::to_string(made) + (complete ? " complete" : ""));
      Installation i;
      i.run(made, complete);
      i.finish();
      EXPECT_EQ(i.t.read("a.dll"), complete ? "new a" : "old a");
      EXPECT_EQ(i.t.read("b.exe"), complete ? "new b" : "old b");
      EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{});
    }
  }
}

TEST(FinishExchanges, KeepsWhatCannotBePutBack) {
  Installation i;
  i.t.write("temp/other.tmp", "not the installer's");
  i.run(3, false);
  {
    // The program folder cannot be written: the old files stay where they were moved.
    tav::win::testhooks::ReadOnlyFolder ro(i.t.win("a.dll"));
    tav::win::testhooks::ReadOnlyFolder ro2(i.t.win("b.exe"));
    i.finish();
  }
  EXPECT_EQ(i.t.names("temp"), (std::vector<std::string>{"other.tmp", "~tav1_0.tmp"}));
  EXPECT_EQ(i.t.read("temp/~tav1_0.tmp/3.tmp"), "old a");
  i.finish();  // the next start puts them back
  EXPECT_EQ(i.t.read("a.dll"), "old a");
  EXPECT_EQ(i.t.read("b.exe"), "old b");
  EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{"other.tmp"});
}

// Only a log shows that a folder of a work name is an installer's exchange: a file, or a folder
// without a log, of such a name is the user's and stays byte for byte. An empty folder is what
// an installer stopped before it made its log leaves, and goes.
TEST(FinishExchanges, TouchesNothingOfAWorkNameThatNoLogShowsAsAnExchange) {
  Installation i;
  i.t.makeDir("temp/~tav2_0.tmp");
  i.t.write("temp/~tav2_0.tmp/1.tmp", "the user's copy");
  i.t.write("temp/~tav3_0.tmp", "the user's file");
  i.t.makeDir("temp/~tav4_0.tmp");
  i.run(4, true);
  i.finish();
  EXPECT_EQ(i.t.names("temp"), (std::vector<std::string>{"~tav2_0.tmp", "~tav3_0.tmp"}));
  EXPECT_EQ(i.t.names("temp/~tav2_0.tmp"), std::vector<std::string>{"1.tmp"});
  EXPECT_EQ(i.t.read("temp/~tav2_0.tmp/1.tmp"), "the user's copy");
  EXPECT_EQ(i.t.read("temp/~tav3_0.tmp"), "the user's file");
  EXPECT_EQ(i.t.read("a.dll"), "new a");
}

// A folder of temp\ is an exchange only when its name follows the temporary-name scheme and its
// log is the installer's: the mark first, and moves only between a numbered file of the folder
// and the program folder. Anything else is the user's: nothing it names is moved back, nothing
// in it is deleted, and it is not taken for an installer's work.
TEST(FinishExchanges, AFolderIsAnExchangeOnlyByItsNameAndTheInstallersLog) {
  const std::string mark(kExchangeLogMark);
  struct Case {
    const char* name;
    const char* folder;
    // The log's content, given the exchange folder and the program folder (Windows paths).
    std::function<std::string(const std::string& ex, const std::string& prog)> log;
  };
  const Case cases[] = {
      {"a name outside the scheme, an empty log", "~tav_archiwum.tmp",
       [](const std::string&, const std::string&) { return std::string(); }},
      {"a name outside the scheme, the installer's log", "~tav_archiwum.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "a.dll\r\n"; }},
      {"an empty log", "~tav7_0.tmp", [](const std::string&, const std::string&) { return std::string(); }},
      {"a log without the mark", "~tav7_0.tmp",
       [](const std::string& ex, const std::string& prog) { return ex + "1.tmp\t" + prog + "a.dll\r\n"; }},
      {"a path outside the program folder", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + ex + "1.tmp\t" + prog.substr(0, 3) + "dane\\umowa.txt\r\n";
       }},
      {"a path out of the program folder by ..", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "..\\dane\\umowa.txt\r\n"; }},
      {"a path out of the program folder by ...", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "...\\dane\\umowa.txt\r\n"; }},
      {"a path out of the program folder by /", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "../dane/umowa.txt\r\n"; }},
      {"a folder beside the program folder that starts like it", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + ex + "1.tmp\t" + prog.substr(0, prog.size() - 1) + "2\\a.dll\r\n";
       }},
      {"a move within the program folder", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + ex + "1.tmp\t" + prog + "a.dll\r\n" + prog + "a.dll\t" + prog + "dokumenty\\a.dll\r\n";
       }},
      {"a move to a file of the folder that is not numbered", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + prog + "a.dll\t" + ex + "dokumenty\\x\r\n"; }},
      {"a line the installer does not write", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "a.dll\r\nkopia\r\n"; }},
      // No program file is a folder, nor in temp\ (the exchanges, the hold's file).
      {"a move to a folder of the program folder", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + prog + "a.dll\t" + ex + "2.tmp\r\n" + ex + "1.tmp\t" + prog + "txt\r\n";
       }},
      {"a move of a folder of the program folder aside", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + prog + "txt\t" + ex + "2.tmp\r\n"; }},
      {"a move to the work folder", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) { return mark + ex + "1.tmp\t" + prog + "TEMP\r\n"; }},
      {"a move to a file of the work folder", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + ex + "1.tmp\t" + prog + "temp\\notatki.txt\r\n";
       }},
      {"a move to the hold's file", "~tav7_0.tmp",
       [&](const std::string& ex, const std::string& prog) {
         return mark + ex + "1.tmp\t" + prog + "temp\\" + kProgramHoldName + "\r\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive t{'T'};
    const std::string prog = t.win("prog\\"), temp = prog + "temp\\", ex = temp + c.folder + "\\";
    t.write("prog/a.dll", "the program's a.dll");
    t.write("prog/txt/faktura.txt", "the user's template");
    t.write("prog/temp/notatki.txt", "the user's notes");
    t.write("prog2/a.dll", "another program's a.dll");
    t.write("dane/umowa.txt", "the user's contract");
    t.write("prog/temp/" + std::string(c.folder) + "/dokumenty/umowa.txt", "the user's copy");
    t.write("prog/temp/" + std::string(c.folder) + "/1.tmp", "the user's numbered file");
    t.write("prog/temp/" + std::string(c.folder) + "/" + kExchangeLogName, c.log(ex, prog));
    auto tree = [&] {
      std::map<std::string, std::string> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(t.host("")))
        if (e.is_regular_file()) files[e.path().string()] = t.read(std::filesystem::relative(e.path(), t.host("")).string());
      return files;
    };
    const auto before = tree();
    EXPECT_FALSE(isExchange(temp, c.folder));
    {
      ProgramFolderHold hold(prog);
      ASSERT_TRUE(hold.held());
      finishExchanges(temp);
    }
    EXPECT_EQ(tree(), before);
  }
}

// A log that names a folder of the program folder as the place of a program file is not the
// installer's: the next start leaves the folder where it is, with its files, and the stopped
// work of that log as it is.
TEST(FinishExchanges, AFolderOfTheProgramThatALogNamesStaysWhereItIs) {
  Installation i;
  i.t.write("txt/faktura.txt", "the user's invoice");
  i.t.write("txt/umowy/najem.txt", "the user's contract");
  // The old a.dll aside and the new one in; a new file for txt\ noted.
  ASSERT_EQ(tav::win::rename(i.moves[0].first, i.moves[0].second), 0);
  ASSERT_EQ(tav::win::rename(i.moves[2].first, i.moves[2].second), 0);
  const std::string logRel = "temp/~tav1_0.tmp/" + std::string(kExchangeLogName);
  i.t.write(logRel, std::string(kExchangeLogMark) + i.moves[0].first + "\t" + i.moves[0].second + "\r\n" +
                        i.moves[2].first + "\t" + i.moves[2].second + "\r\n" + i.ex + "5.tmp\t" + i.t.win("txt") +
                        "\r\n");
  const std::vector<std::string> exchange = i.t.names("temp/~tav1_0.tmp");
  const std::string log = i.t.read(logRel);
  EXPECT_FALSE(isExchange(i.t.win("temp\\"), "~tav1_0.tmp"));
  i.finish();
  EXPECT_EQ(i.t.names("txt"), (std::vector<std::string>{"faktura.txt", "umowy"}));
  EXPECT_EQ(i.t.read("txt/faktura.txt"), "the user's invoice");
  EXPECT_EQ(i.t.read("txt/umowy/najem.txt"), "the user's contract");
  EXPECT_EQ(i.t.names("temp/~tav1_0.tmp"), exchange);
  EXPECT_EQ(i.t.read(logRel), log);
  EXPECT_EQ(i.t.read("a.dll"), "new a");
}

// What the installer writes is an exchange whatever the case of the folders named in its log,
// and an exchange folder keeps what it did not make: its numbered files and its log go, the rest
// (and the folder with it) stays.
TEST(FinishExchanges, RemovesOnlyWhatTheExchangeMade) {
  Installation i;
  // The exchange folder named in the log in capitals.
  std::string upper = i.ex;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  for (auto& [from, to] : i.moves) {
    for (std::string* p : {&from, &to})
      if (p->starts_with(i.ex)) *p = upper + p->substr(i.ex.size());
  }
  i.run(3, false);
  i.t.write("temp/~tav1_0.tmp/notatki.txt", "the user's notes");
  i.t.write("temp/~tav1_0.tmp/dokumenty/umowa.txt", "the user's contract");
  EXPECT_TRUE(isExchange(i.t.win("temp\\"), "~tav1_0.tmp"));
  i.finish();
  EXPECT_EQ(i.t.read("a.dll"), "old a");
  EXPECT_EQ(i.t.read("b.exe"), "old b");
  EXPECT_EQ(i.t.names("temp/~tav1_0.tmp"), (std::vector<std::string>{"dokumenty", "notatki.txt"}));
  EXPECT_EQ(i.t.read("temp/~tav1_0.tmp/notatki.txt"), "the user's notes");
  EXPECT_EQ(i.t.read("temp/~tav1_0.tmp/dokumenty/umowa.txt"), "the user's contract");
}

// The log takes its name with its mark on the disk: an exchange stopped at any change of its
// log's making leaves a folder that the next start recognises as the installer's, with a
// copy cut short under the temporary-name scheme or the marked log, and removes. A copy of
// such a name beside a file of another name is not the installer's alone, and stays.
TEST(FinishExchanges, AnExchangeStoppedWhileItsLogIsMadeIsRemoved) {
  // An installation with its exchange folder made, and nothing in it yet.
  auto fresh = [](Installation& i) {
    tav::win::erase(i.ex + "1.tmp");
    tav::win::erase(i.ex + "2.tmp");
  };
  for (long dieAt = 1;; ++dieAt) {
    SCOPED_TRACE(dieAt);
    ASSERT_LT(dieAt, 10);
    Installation i;
    fresh(i);
    tav::test::ChildHolding child([&] {
      tav::win::testhooks::ChangeCounter counter(tav::win::withoutBackslash(i.ex), dieAt);
      return ExchangeLog(i.ex).ok();
    });
    const bool whole = child.ok();
    child.release();
    if (whole) {
      EXPECT_TRUE(i.t.read("temp/~tav1_0.tmp/" + std::string(kExchangeLogName)).starts_with(kExchangeLogMark));
    } else {
      EXPECT_FALSE(i.t.has("temp/~tav1_0.tmp/" + std::string(kExchangeLogName)));
    }
    i.finish();
    EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{});
    if (whole) break;
  }
  Installation i;
  fresh(i);
  i.t.write("temp/~tav1_0.tmp/~tav2_5.tmp", "a copy cut short");
  i.t.write("temp/~tav1_0.tmp/lista.txt", "the user's list");
  i.finish();
  EXPECT_EQ(i.t.names("temp/~tav1_0.tmp"), (std::vector<std::string>{"lista.txt", "~tav2_5.tmp"}));
}

// The folder of a finished exchange loses its log last: a file of it that cannot be removed
// yet leaves the log with it, and the next start removes the rest.
TEST(FinishExchanges, AnExchangeFolderKeepsItsLogUntilNothingElseIsLeft) {
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete" : "undone");
    Installation i;
    i.run(complete ? 4 : 2, complete);
    {
      tav::win::testhooks::BusyFile held(i.ex + (complete ? "3.tmp" : "1.tmp"));
      i.finish();
    }
    EXPECT_EQ(i.t.names("temp/~tav1_0.tmp"), (std::vector<std::string>{complete ? "3.tmp" : "1.tmp", kExchangeLogName}));
    EXPECT_EQ(i.t.read("a.dll"), complete ? "new a" : "old a");
    i.finish();
    EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{});
    EXPECT_EQ(i.t.read("a.dll"), complete ? "new a" : "old a");
    EXPECT_EQ(i.t.read("b.exe"), complete ? "new b" : "old b");
  }
}

// An exchange is finished only by the holder of the program folder's hold: without it, the
// exchange may be one that another installer is making (here, another process holds the
// folder with the exchange stopped after its first move), and nothing is touched.
TEST(FinishExchanges, WithoutTheProgramFoldersHoldTouchNothing) {
  Installation i;
  i.run(1, false);
  const std::vector<std::string> temp = i.t.names("temp"), exchange = i.t.names("temp/~tav1_0.tmp");
  finishExchanges(i.t.win("temp\\"));
  {
    tav::test::ChildHolding other([&] { return (new ProgramFolderHold(i.t.win("")))->held(); });
    ASSERT_TRUE(other.ok());
    ProgramFolderHold refused(i.t.win(""));
    EXPECT_EQ(refused.state(), ProgramFolderHold::State::Busy);
    finishExchanges(i.t.win("temp\\"));
  }
  EXPECT_FALSE(i.t.has("a.dll"));
  EXPECT_EQ(i.t.read("temp/~tav1_0.tmp/3.tmp"), "old a");
  EXPECT_EQ(i.t.names("temp/~tav1_0.tmp"), exchange);
  std::vector<std::string> now = i.t.names("temp");
  std::erase(now, kProgramHoldName);
  EXPECT_EQ(now, temp);
  // The hold free again (its holder gone without removing its file), the next start takes it.
  i.finish();
  EXPECT_EQ(i.t.read("a.dll"), "old a");
  EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{});
}

// The undo of a stopped exchange is on the disk before its log is cut back to its mark: the
// entries of the folders that its moves changed (the program folder, the exchange folder) are
// flushed first. A flush that fails leaves the log with its moves, the files back in place,
// and the next start cuts it once the flush goes through.
TEST(FinishExchanges, AnUndoIsOnTheDiskBeforeTheLogIsCut) {
  using tav::win::testhooks::FileEvents;
  Installation i;
  i.run(3, false);
  const std::string logRel = "temp/~tav1_0.tmp/" + std::string(kExchangeLogName);
  const std::string logged = i.t.read(logRel);
  auto trimmed = [](std::string h) {
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return h;
  };
  const std::string root = trimmed(i.t.host("")), exchange = trimmed(i.t.host("temp/~tav1_0.tmp"));
  {
    ProgramFolderHold hold(i.t.win(""));
    ASSERT_TRUE(hold.held());
    tav::win::testhooks::FlushWatch refused(i.t.win(""), [&](const std::string& h) { return h == root; });
    finishExchanges(i.t.win("temp\\"));
  }
  EXPECT_EQ(i.t.read("a.dll"), "old a");
  EXPECT_EQ(i.t.read("b.exe"), "old b");
  ASSERT_TRUE(i.t.has(logRel));
  EXPECT_EQ(i.t.read(logRel), logged);

  std::vector<FileEvents::Event> atCut;  // the file layer's events when the log is cut back
  bool cut = false;
  {
    ProgramFolderHold hold(i.t.win(""));
    ASSERT_TRUE(hold.held());
    FileEvents recorder;
    tav::win::testhooks::FlushWatch watch(i.t.win("temp"), [&](const std::string& h) {
      if (!cut && h.ends_with(kExchangeLogName) && i.t.read(logRel) == kExchangeLogMark) {
        cut = true;
        atCut = recorder.events();
      }
      return false;
    });
    finishExchanges(i.t.win("temp\\"));
    hold.finished();
  }
  ASSERT_TRUE(cut);
  for (const std::string& folder : {root, exchange}) {
    EXPECT_TRUE(std::any_of(atCut.begin(), atCut.end(),
                            [&](const FileEvents::Event& e) { return e.kind == "sync" && e.host == folder; }))
        << folder;
  }
  EXPECT_EQ(i.t.read("a.dll"), "old a");
  EXPECT_EQ(i.t.names("temp"), std::vector<std::string>{});
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/exchange_log.h"
#include "library/program_hold.h"
#include "platform/win/fileops.h"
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

/*
 * Tests two things. TEST_TAV runs a numbered sequence of 19 steps in a scratch folder, named
 * "Test~" plus six digits, inside the given folder. After each step it calls the optional callback
 * with the step number and the scratch path. It returns 0 on success or the number of the step
 * that failed, and removes the scratch folder either way. SA_BLEDY runs the same test and, on
 * failure, shows an error box naming the step and the kind of disk. The tests look at tables
 * through the shared dbf workspace and read the written NTX index with an outside reader script.
 * They also inject failures by throwing from the callback, make the folder read-only, and stop
 * child processes partway through.
 */
#include "engine/self_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/testhooks.h"
#include "support/child_process.h"
#include "support/command.h"
#include "support/temp_drive.h"

namespace tav::engine {
namespace {

using namespace tav::literals;

// The reader script prints "# key=<expression>" and then one line per record, record number and
// key value separated by a tab.
const std::string kOracle = std::string(TAV_SOURCE_DIR) + "/tests/oracles/xbase_index_dump.pl";

// Host name of a scratch folder ("S:\dir\Test~123456\" -> "Test~123456").
std::string leafOf(const std::string& scratch) {
  // Drops the trailing backslash and keeps what follows the last one remaining. The argument must
  // end in a backslash.
  std::string s = scratch.substr(0, scratch.size() - 1);
  return s.substr(s.rfind('\\') + 1);
}

TEST(SelfTest, PassesInAWritableFolderAndLeavesItAsItWas) {
  test::TempDrive drive('S');
  // These are decoys. The scratch folder must get a different name ("Test~…") and these user files
  // must come through unchanged.
  drive.write("dane/Test/moje.txt", "the user's own folder named Test");
  drive.write("dane/test.dbf", "a file of the user");
  const auto before = drive.names("dane");
  dbf::Workspace& ws = dbf::workspace();

  std::vector<int> steps;
  std::string scratch;
  std::string ntxKeys, bValues, emptyNtx, emptyNtxKey;
  const int result = TEST_TAV(drive.win("dane\\"), "Test", [&](int step, const std::string& dir) {
    steps.push_back(step);
    // The scratch path is kept for the name check after the run.
    if (step == 2) scratch = dir;
    if (step == 10) {  // records 2 and 4 deleted, the others kept
      dbf::Table* t = ws.find("test");
      ASSERT_TRUE(t);
      std::vector<bool> deleted;
      for (std::uint32_t r = 1; r <= t->lastRec(); ++r)
        deleted.push_back(t->readRecord(r).deleted());
      EXPECT_EQ(deleted, (std::vector<bool>{false, true, false, true, false}));
    }
    if (step == 13) {
      EXPECT_EQ(ws.find("test0")->lastRec(), 0u);
    }
    if (step == 16) {  // test0 zapped and closed: its index holds no key
      const std::string ntx = "dane/" + leafOf(dir) + "/test0.ntx";
      emptyNtx = test::runCommand(test::perlReader("'" + kOracle + "' '" + drive.host(ntx) + "' - C 2>&1"));
      // Bytes 22 to 28 are the start of the key expression in the NTX header. They show the
      // expression is stored with its "test->" alias.
      emptyNtxKey = drive.read(ntx).substr(22, 7);
    }
    if (step == 17) {
      // By step 17 the test's own aliases are closed, so the table is reopened directly from its
      // file.
      EXPECT_TRUE(ws.aliases().empty() || (!ws.find("test") && !ws.find("test0")));
      ntxKeys = test::runCommand(test::perlReader("'" + kOracle + "' '" +
                                                  drive.host("dane/" + leafOf(dir) + "/test.ntx") + "' - C 2>&1"));
      auto t = dbf::openTable(dir + "test.dbf", false, true);
      std::vector<std::string> b;
      for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        b.push_back(std::to_string(r) + "\t" + t->get("B").text());
      }
      // Sorted by key value, and for equal values by the whole line. This matches the index order,
      // where equal keys follow record number (single-digit numbers here, so the text order equals
      // the numeric order).
      std::sort(b.begin(), b.end(), [](const std::string& x, const std::string& y) {
        return x.substr(x.find('\t')) != y.substr(y.find('\t')) ? x.substr(x.find('\t')) < y.substr(y.find('\t'))
                                                                 : x < y;
      });
      for (auto& line : b) bValues += line + "\n";
    }
    if (step == 18) {
      auto t = dbf::openTable(dir + "test.dbf", false, true);
      // Step 18 has added a ninth field, PTU3, 4 characters wide.
      EXPECT_EQ(t->fieldCount(), 9);
      EXPECT_EQ(t->field(9).name, "PTU3");
      EXPECT_EQ(t->field(9).length, 4);
    }
  });
  EXPECT_EQ(result, 0);
  // Every step from 1 to 19 is reported once, in order.
  std::vector<int> all(19);
  for (int i = 0; i < 19; ++i) all[i] = i + 1;
  EXPECT_EQ(steps, all);
  EXPECT_TRUE(leafOf(scratch).starts_with("Test~")) << scratch;
  // The target folder lists exactly what it did before: the scratch folder is gone and the decoys
  // remain.
  EXPECT_EQ(drive.names("dane"), before);
  EXPECT_EQ(drive.read("dane/Test/moje.txt"), "the user's own folder named Test");
  EXPECT_EQ(drive.read("dane/test.dbf"), "a file of the user");

  // Perl XBase reads the NTX index the test wrote: the key "b" over all five records.
  ASSERT_TRUE(ntxKeys.starts_with("# key=b ") || ntxKeys.starts_with("# key=B ")) << ntxKeys;
  EXPECT_EQ(ntxKeys.substr(ntxKeys.find('\n') + 1), bValues);
  // Perl XBase shows the key "test->a" without its alias.
  EXPECT_TRUE(emptyNtx.starts_with("# key=A ")) << emptyNtx;
  EXPECT_EQ(emptyNtxKey, "test->a");
  // The only newline is the one ending the header line, so the index of the zapped table holds no
  // key.
  EXPECT_EQ(emptyNtx.find('\n'), emptyNtx.size() - 1) << emptyNtx;
}

TEST(SelfTest, AFailureGivesTheStepClosesTheTablesAndRemovesWhatTheTestMade) {
  test::TempDrive drive('S');
  drive.makeDir("dane");
  dbf::Workspace& ws = dbf::workspace();
  // Whichever step fails, the result is that step's number, both test aliases are closed, and
  // nothing is left in the folder.
  for (int failAt : {2, 4, 9, 12, 16, 18}) {
    SCOPED_TRACE(failAt);
    int result = TEST_TAV(drive.win("dane\\"), "Test", [&](int step, const std::string&) {
      if (step == failAt) throw RuntimeError("injected");
    });
    EXPECT_EQ(result, failAt);
    EXPECT_FALSE(ws.find("test"));
    EXPECT_FALSE(ws.find("test0"));
    EXPECT_TRUE(drive.names("dane").empty());
  }
}

TEST(SelfTest, ACallersTableUnderTheTestsAliasStaysOpen) {
  test::TempDrive drive('S');
  drive.makeDir("dane");
  dbf::Table::create(drive.win("moja.dbf"), {{"X", 'C', 5, 0}});
  dbf::Workspace& ws = dbf::workspace();
  dbf::Table& mine = ws.use(drive.win("moja.dbf"), "test", true, false);
  // The alias "test" is already taken by the caller's table, so the test fails at step 4. The
  // caller's table is still the one under that alias.
  EXPECT_EQ(TEST_TAV(drive.win("dane\\")), 4);
  EXPECT_EQ(ws.find("test"), &mine);
  EXPECT_TRUE(drive.names("dane").empty());
  // Closes the caller's table so the shared workspace is empty for the next test.
  ws.close(std::string_view("test"));
}

TEST(SelfTest, AReadOnlyFolderFailsAtStepThree) {
  test::TempDrive drive('S');
  drive.makeDir("dane");
  // While this hook is held the folder cannot be written to, and the test reports step 3.
  win::testhooks::ReadOnlyFolder ro(drive.win("dane"));
  EXPECT_EQ(TEST_TAV(drive.win("dane\\")), 3);
  EXPECT_TRUE(drive.names("dane").empty());
}

// A test stopped at any change of its scratch folder (killed, a power cut) leaves files of the
// names it makes, and the next test there removes its scratch folder with them. A scratch folder
// that holds any other file, or a folder, is not the test's: it stays with every file, be its name
// as close to the test's own as it may.
TEST(SelfTest, TheNextTestRemovesAStoppedTestsScratchFolderOnlyWhenItHoldsTheTestsOwnNames) {
  test::TempDrive drive('S');
  drive.makeDir("dane");
  long changes = 0;
  {
    // A full run counts how many changes it makes to folders matching the pattern. Each count from
    // 1 up is then a point at which a run is stopped.
    win::testhooks::ChangeCounter counter(drive.win("dane\\Test~*"));
    ASSERT_EQ(TEST_TAV(drive.win("dane\\")), 0);
    changes = counter.count();
  }
  // More than 20 changes gives many distinct stopping points.
  ASSERT_GT(changes, 20);
  for (long n = 1; n <= changes; ++n) {
    SCOPED_TRACE("stopped at change " + std::to_string(n));
    test::ChildHolding stopped([&] {
      // With a limit, the counter stops the child at change n, so the child never returns true.
      win::testhooks::ChangeCounter counter(drive.win("dane\\Test~*"), n);
      TEST_TAV(drive.win("dane\\"));
      return true;
    });
    EXPECT_FALSE(stopped.ok());
    stopped.release();
    std::vector<std::string> scratch;
    ASSERT_EQ(TEST_TAV(drive.win("dane\\"), "Test", [&](int step, const std::string&) {
      if (step == 2) scratch = drive.names("dane");
    }), 0);
    // At step 2 only the new scratch folder stands there.
    EXPECT_EQ(scratch.size(), 1u) << ::testing::PrintToString(scratch);
    // After a full run, neither its own scratch folder nor the stopped run's folder remains.
    EXPECT_TRUE(drive.names("dane").empty()) << ::testing::PrintToString(drive.names("dane"));
    // Clears whatever a failed check left, so each stopping point starts from an empty folder.
    for (const std::string& left : drive.names("dane")) std::filesystem::remove_all(drive.host("dane/" + left));
  }

  struct Case {
    const char* name;
    std::vector<std::string> files;  // in the scratch folder; a name ending in "/" a folder
    bool removed;
  } cases[] = {
      {"the test's tables and indexes", {"test.dbf", "test0.dbf", "test.ntx", "test0.ntx", "stary.dbf"}, true},
      {"the field adding's work names", {"test.dbf", "~n_test.dbf", "~o_stary.fpt", "~s_test.lck"}, true},
      {"a file of the user named test...", {"test.dbf", "test_wyniki.txt"}, false},
      {"a file of the user named ~...", {"test.dbf", "~notatki.txt"}, false},
      {"a file of the user named stary...", {"stary.dbf", "stary_kopia.dbf"}, false},
      {"the test's index of another table", {"test.dbf", "test1.ntx"}, false},
      {"a folder of the user", {"test.dbf", "test/"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : c.files) {
      if (f.back() == '/') drive.makeDir("dane/Test~123456/" + f.substr(0, f.size() - 1));
      else drive.write("dane/Test~123456/" + f, "bytes of " + f);
    }
    // Only six digits after "Test~" mark a scratch folder. These two must stay whatever the case.
    drive.write("dane/Test~12345/test.dbf", "five digits: not a scratch folder");
    drive.write("dane/Test~1234567/test.dbf", "seven digits: not a scratch folder");
    ASSERT_EQ(TEST_TAV(drive.win("dane\\")), 0);
    std::vector<std::string> want = {"Test~12345", "Test~1234567"};
    // In name order the six-digit folder lies between the five- and seven-digit ones, so a kept
    // one goes at position 1.
    if (!c.removed) want.insert(want.begin() + 1, "Test~123456");
    EXPECT_EQ(drive.names("dane"), want);
    if (!c.removed)
      for (const std::string& f : c.files)
        if (f.back() != '/') {
          EXPECT_EQ(drive.read("dane/Test~123456/" + f), "bytes of " + f) << f;
        }
    for (const std::string& left : drive.names("dane")) std::filesystem::remove_all(drive.host("dane/" + left));
  }
}

class SelfTestBoxes : public gui::testing::GuiTest {};

TEST_F(SelfTestBoxes, AFailedTestNamesItsStepAndTheKindOfDisk) {
  test::TempDrive drive('S');
  drive.makeDir("dane");
  win::testhooks::ReadOnlyFolder ro(drive.win("dane"));
  // The ';' marks line breaks: the box shows a '\r' for each one (see the replace below).
  const std::string rest =
      ";prawdopodobnie są blokowane przez program antywirusowy, lub;użytkownik ma zbyt "
      "ograniczone uprawnienia!";
  struct Case {
    const char* kind;
    std::string text;  // UTF-8
  } cases[] = {
      {"B", "Na dysku sieciowym nie można przeprowadzić wszystkich operacji" + rest},
      {"P", "Na dysku lokalnym nie można przeprowadzić wszystkich operacji" + rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string title, text;
    bool noticeGone = false;
    // Runs when the error box appears. It collects every Static caption depth-first, then presses
    // Esc so SA_BLEDY can return.
    gui::testing::whenDialog(QString::fromUtf8("Błąd nr (3)"), [&](gui::Dialog* d) {
      title = cp::cp852ToUtf8(d->title());
      // The notice shown while the test runs must already be closed when the error box opens.
      noticeGone = !gui::testing::findDialog(QString::fromUtf8("Test dysków sieciowych")) &&
                   !gui::testing::findDialog(QString::fromUtf8("Test dysków lokalnych"));
      std::function<void(gui::Xbp*)> collect = [&](gui::Xbp* x) {
        for (gui::Xbp* child : x->children()) {
          if (auto* s = dynamic_cast<gui::Static*>(child)) text += cp::cp852ToUtf8(s->caption());
          collect(child);
        }
      };
      collect(d->drawingArea());
      gui::testing::pressKey(Qt::Key_Escape);
    });
    // SA_BLEDY returns true when the test failed and its box was shown.
    EXPECT_TRUE(SA_BLEDY(drive.win("dane\\"), c.kind));
    EXPECT_EQ(title, "Błąd nr (3)");
    std::string expected = c.text;
    std::replace(expected.begin(), expected.end(), ';', '\r');
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(noticeGone);
  }
}

TEST_F(SelfTestBoxes, APassedTestShowsNoError) {
  test::TempDrive drive('S');
  drive.makeDir("prog");
  // A passing test returns false, leaves the folder empty and closes its notice.
  EXPECT_FALSE(SA_BLEDY(drive.win("prog\\"), "P"));
  EXPECT_TRUE(drive.names("prog").empty());
  EXPECT_FALSE(gui::testing::findDialog(QString::fromUtf8("Test dysków lokalnych")));
}

}  // namespace
}  // namespace tav::engine

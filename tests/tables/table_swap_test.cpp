#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table_swap_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"
#include "tables/fixture.h"
#include "tables/firm_folders.h"
#include "tables/table_swap.h"

using namespace tav::tables;
using tav::test::TempDrive;
using tav::test::workFiles;

namespace {

// Which of the three files a table has, and whose content each holds.
struct Set {
  bool dbf, fpt, cdx;
};

void writeSet(const TempDrive& d, const std::string& name, const Set& s, const std::string& who) {
  if (s.dbf) d.write("db/" + name + ".dbf", who + " dbf");
  if (s.fpt) d.write("db/" + name + ".fpt", who + " fpt");
  if (s.cdx) d.write("db/" + name + ".cdx", who + " cdx");
}

// The table's files as "dbf=old fpt=old cdx=-".
std::string state(const TempDrive& d, const std::string& name) {
  std::string out;
  for (const char* ext : {"dbf", "fpt", "cdx"}) {
    std::string rel = "db/" + name + "." + ext;
    std::string v = d.has(rel) ? d.read(rel) : "-";
    if (v != "-") v = v.substr(0, v.find(' '));
    out += std::string(out.empty() ? "" : " ") + ext + "=" + v;
  }
  return out;
}

struct CommitCase {
  const char* what;
  Set old, fresh;
  OldIndex index;
  const char* after;
};

const CommitCase kCases[] = {
    {"all three replaced", {1, 1, 1}, {1, 1, 1}, OldIndex::Keep, "dbf=new fpt=new cdx=new"},
    {"old index kept", {1, 1, 1}, {1, 1, 0}, OldIndex::Keep, "dbf=new fpt=new cdx=old"},
    {"old index removed", {1, 1, 1}, {1, 1, 0}, OldIndex::Remove, "dbf=new fpt=new cdx=-"},
    {"memo file gained", {1, 0, 1}, {1, 1, 0}, OldIndex::Keep, "dbf=new fpt=new cdx=old"},
    {"memo file lost", {1, 1, 0}, {1, 0, 0}, OldIndex::Keep, "dbf=new fpt=- cdx=-"},
    {"no old table", {0, 0, 0}, {1, 1, 0}, OldIndex::Keep, "dbf=new fpt=new cdx=-"},
};

}  // namespace

TEST(TableSwap, CommitPutsTheFreshSetInPlace) {
  for (const CommitCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDrive d;
    d.makeDir("db");
    TablePath t = tablePath(d.win("db\\"), "v_inne.dbf");
    writeSet(d, "v_inne", c.old, "old");
    writeSet(d, freshTable(t).name, c.fresh, "new");
    EXPECT_TRUE(commitFresh(t, c.index));
    EXPECT_EQ(state(d, "v_inne"), c.after);
    EXPECT_TRUE(workFiles(d.host("db")).empty());
  }
}

TEST(TableSwap, ProcessStoppedAtEveryMoveLeavesOldOrNewAfterRecovery) {
  for (const CommitCase& c : kCases) {
    // The moves a commit makes: every old file (or its marker), then every fresh file.
    const int moves = 2 + (c.fresh.cdx || c.index == OldIndex::Remove) + c.fresh.dbf +
                      c.fresh.fpt + c.fresh.cdx;
    for (int stop = 1; stop <= moves; ++stop) {
      SCOPED_TRACE(std::string(c.what) + ", stopped after move " + std::to_string(stop));
      TempDrive d;
      d.makeDir("db");
      TablePath t = tablePath(d.win("db\\"), "v_inne");
      writeSet(d, "v_inne", c.old, "old");
      writeSet(d, freshTable(t).name, c.fresh, "new");
      const std::string before = state(d, "v_inne");
      detail::stopCommitAfterMoves(stop - 1);
      EXPECT_THROW(commitFresh(t, c.index), detail::StoppedForTest);
      detail::stopCommitAfterMoves(-1);
      ASSERT_TRUE(recoverTable(t));
      const std::string after = state(d, "v_inne");
      // The fresh .dbf moves in last: a stop before it undoes the commit, a stop after it
      // has the new table.
      EXPECT_EQ(after, stop < moves ? before : c.after);
      EXPECT_TRUE(workFiles(d.host("db")).empty());
      // A second recovery finds nothing to do.
      EXPECT_TRUE(recoverTable(t));
      EXPECT_EQ(state(d, "v_inne"), after);
    }
  }
}

TEST(TableSwap, AFileThatCannotMoveLeavesTheOldTableAndTheFreshOneForARetry) {
  TempDrive d;
  d.makeDir("db");
  TablePath t = tablePath(d.win("db\\"), "klient.dbf");
  const std::string fresh = freshTable(t).name;
  const Set all{1, 1, 1};
  writeSet(d, "klient", all, "old");
  {
    // Another program holds the old .dbf: the index and memo file were moved already and
    // must come back.
    writeSet(d, fresh, all, "new");
    tav::win::testhooks::BusyFile busy(t.dbf(), false);
    EXPECT_FALSE(commitFresh(t));
    EXPECT_EQ(state(d, "klient"), "dbf=old fpt=old cdx=old");
    EXPECT_EQ(state(d, fresh), "dbf=new fpt=new cdx=new");
  }
  {
    // The fresh .dbf cannot move in (held): its index and memo file moved in already.
    tav::win::testhooks::BusyFile busy(freshTable(t).dbf(), false);
    EXPECT_FALSE(commitFresh(t));
    EXPECT_EQ(state(d, "klient"), "dbf=old fpt=old cdx=old");
    EXPECT_EQ(state(d, fresh), "dbf=new fpt=new cdx=new");
  }
  {
    // A folder that cannot be written.
    tav::win::testhooks::ReadOnlyFolder ro(d.win("db"));
    EXPECT_FALSE(commitFresh(t, OldIndex::Remove));
    EXPECT_EQ(state(d, "klient"), "dbf=old fpt=old cdx=old");
  }
  // Once nothing is in the way the same fresh table goes in whole.
  EXPECT_TRUE(commitFresh(t));
  EXPECT_EQ(state(d, "klient"), "dbf=new fpt=new cdx=new");
  EXPECT_TRUE(workFiles(d.host("db")).empty());
  // A fresh table that is never committed is removed by the recovery.
  writeSet(d, fresh, Set{1, 1, 0}, "newer");
  EXPECT_TRUE(recoverTable(t));
  EXPECT_EQ(state(d, "klient"), "dbf=new fpt=new cdx=new");
  EXPECT_TRUE(workFiles(d.host("db")).empty());
}

TEST(TableSwap, NamesAreCutAtTheFirstPointAndWorkNamesStayBeside) {
  TablePath t = tablePath("C:\\tav\\firma1\\", "v_inne.dbf.bak");
  EXPECT_EQ(t.dbf(), "C:\\tav\\firma1\\v_inne.dbf");
  EXPECT_EQ(freshTable(t).fpt(), "C:\\tav\\firma1\\~n_v_inne.fpt");
  EXPECT_EQ(workTable(t, "z").cdx(), "C:\\tav\\firma1\\~z_v_inne.cdx");
  // A full path names the same table; a file name that carries a folder puts the work files
  // beside the table, and a "." in a folder name is not the table's.
  struct Case {
    TablePath got;
    const char* dir;
    const char* name;
  } cases[] = {
      {tablePath("C:\\tav\\firma1\\v_inne.dbf.bak"), "C:\\tav\\firma1\\", "v_inne"},
      {tablePath("C:\\tav\\", "klient\\klient.dbf"), "C:\\tav\\klient\\", "klient"},
      {tablePath("C:\\tav.26\\dane"), "C:\\tav.26\\", "dane"},
      {tablePath("dane.dbf"), "", "dane"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.dir, c.dir);
    EXPECT_EQ(c.got.name, c.name);
  }
}

namespace {

// A real table with memo texts and tags; `rows` records.
void writeIndexedTable(const std::string& winPath, int rows) {
  tav::test::writeTable(winPath, tav::test::invoiceStructure(), tav::test::invoiceRows(rows));
  auto t = tav::dbf::openTable(winPath, true, false);
  for (const auto& tag : tav::test::invoiceTags()) tav::dbf::index::indexOn(*t, tag);
  t->close();
}

// What a plain open of the table finds: its record count and the records its first tag
// walks ("-" when the open fails or the table has no index).
std::string openedState(const std::string& winPath) {
  std::string r;
  bool ok = tav::guarded([&] {
    auto t = tav::dbf::openTable(winPath, false, true);
    r = std::to_string(t->lastRec());
    tav::dbf::index::CdxIndex* cdx = tav::dbf::index::structuralIndex(*t);
    if (!cdx) {
      r += " no index";
      return;
    }
    t->setOrder("NR");
    int walked = 0, memo = 0;
    for (t->goTop(); !t->eof(); t->skip(1), ++walked) memo += !t->get("UWAGI").text().empty();
    r += " walked " + std::to_string(walked) + (memo ? " memos" : " no memos");
    t->close();
  });
  return ok ? r : "-";
}

}  // namespace

TEST(TableSwap, AnOpenFinishesOrUndoesAStoppedSwap) {
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  for (int stop = 1; stop <= 6; ++stop) {
    SCOPED_TRACE("stopped after move " + std::to_string(stop));
    TempDrive d;
    d.makeDir("db");
    TablePath t = tablePath(d.win("db\\"), "faktury.dbf");
    writeIndexedTable(t.dbf(), 20);
    writeIndexedTable(freshTable(t).dbf(), 30);
    const std::string before = openedState(t.dbf());
    ASSERT_EQ(before, "20 walked 20 memos");
    detail::stopCommitAfterMoves(stop - 1);
    EXPECT_THROW(commitFresh(t), detail::StoppedForTest);
    detail::stopCommitAfterMoves(-1);
    // No rewrite runs: the next plain open puts the files in order.
    EXPECT_EQ(openedState(t.dbf()), stop < 6 ? before : "30 walked 30 memos");
    const auto left = workFiles(d.host("db"));
    for (const auto& name : left) EXPECT_EQ(name.rfind("~n_", 0), 0u) << name;
  }
}

TEST(TableSwap, ListingAFolderForItsTablesFinishesStoppedSwaps) {
  TempDrive d;
  d.makeDir("db");
  TablePath t = tablePath(d.win("db\\"), "faktury.dbf");
  writeIndexedTable(t.dbf(), 5);
  writeIndexedTable(freshTable(t).dbf(), 6);
  detail::stopCommitAfterMoves(2);  // every old file moved aside, nothing moved in
  EXPECT_THROW(commitFresh(t), detail::StoppedForTest);
  detail::stopCommitAfterMoves(-1);
  ASSERT_FALSE(d.has("db/faktury.dbf"));
  EXPECT_EQ(countTables(d.win("db\\")), 2);  // the table and the fresh one
  EXPECT_TRUE(d.has("db/faktury.dbf"));
  EXPECT_TRUE(d.has("db/faktury.cdx"));
  EXPECT_FALSE(d.has("db/~o_faktury.dbf"));
}

TEST(TableSwap, ASwapUnderWayInAnotherProcessIsLeftAlone) {
  TempDrive d;
  d.makeDir("db");
  TablePath t = tablePath(d.win("db\\"), "faktury.dbf");
  writeIndexedTable(t.dbf(), 5);
  writeIndexedTable(freshTable(t).dbf(), 6);
  detail::stopCommitAfterMoves(0);  // the old index moved aside
  EXPECT_THROW(commitFresh(t), detail::StoppedForTest);
  detail::stopCommitAfterMoves(-1);
  {
    // The swapping process holds the swap's lock: an open finds what lies there and moves
    // nothing; a rewrite's recovery and another commit wait for it.
    auto lock = tav::dbf::swap::Lock::take(tav::dbf::swap::Files{t.dir, t.name});
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(openedState(t.dbf()), "5 no index");
    EXPECT_TRUE(d.has("db/~o_faktury.cdx"));
    EXPECT_FALSE(recoverTable(t));
    EXPECT_FALSE(commitFresh(t));
    EXPECT_TRUE(d.has("db/~o_faktury.cdx"));
  }
  EXPECT_EQ(openedState(t.dbf()), "5 walked 5 memos");
  EXPECT_TRUE(recoverTable(t));
  EXPECT_TRUE(workFiles(d.host("db")).empty());
}

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/testhooks.h"
#include "support/temp_drive.h"
#include "tables/fixture.h"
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
}

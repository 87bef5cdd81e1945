#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/workspace.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::TempDrive;

TEST(DbfWorkspace, AreasAliasesAndSelection) {
  TempDrive t;
  for (const char* name : {"a.dbf", "b.dbf", "c.dbf"}) Table::create(t.win(name), {{"X", 'C', 2, 0}});
  Workspace ws;
  EXPECT_EQ(ws.fieldCount(), 0);
  EXPECT_EQ(ws.current(), nullptr);
  ws.use(t.win("a.dbf"), "wer", true, false);
  ws.use(t.win("b.dbf"), "", true, false);
  EXPECT_EQ(ws.selected(), 2);
  EXPECT_EQ(ws.alias(), "B");
  EXPECT_EQ(ws.select("Wer"), 1);
  EXPECT_EQ(ws.alias(), "WER");
  EXPECT_EQ(ws.fieldCount(), 1);
  EXPECT_EQ(ws.select("none"), 0);
  EXPECT_EQ(ws.selected(), 1);

  // An alias in use is refused and the selection stays.
  try {
    ws.use(t.win("c.dbf"), "WER", true, false);
    ADD_FAILURE() << "alias used twice";
  } catch (const tav::RuntimeError& e) {
    EXPECT_EQ(e.genCode, kErrDupAlias);
  }
  EXPECT_EQ(ws.selected(), 1);

  // A closed area is the first free one for the next open.
  EXPECT_TRUE(ws.close("wer"));
  EXPECT_EQ(ws.selected(), 1);
  EXPECT_EQ(ws.current(), nullptr);
  EXPECT_EQ(ws.alias(), "");
  ws.use(t.win("c.dbf"), "c", true, false);
  EXPECT_EQ(ws.selected(), 1);
  EXPECT_EQ(ws.aliases(), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(ws.find("b")->path(), t.win("b.dbf"));

  ws.select(5);
  EXPECT_EQ(ws.fieldCount(), 0);
  EXPECT_THROW(ws.table(), tav::RuntimeError);
  ws.closeAll();
  EXPECT_TRUE(ws.aliases().empty());
  EXPECT_EQ(ws.selected(), 1);
}

// At the end of the run every table is committed and closed.
TEST(DbfWorkspace, CommitAndCloseAllWritesPendingChanges) {
  TempDrive t;
  Table::create(t.win("a.dbf"), {{"X", 'C', 2, 0}});
  {
    Workspace ws;
    Table& tb = ws.use(t.win("a.dbf"), "a", true, false);
    tb.appendBlank();
    tb.put(1, Value("ok"));
    ws.commitAndCloseAll();
    EXPECT_TRUE(ws.aliases().empty());
  }
  auto tb = Table::open(t.win("a.dbf"), true, true);
  EXPECT_EQ(tb->lastRec(), 1u);
  EXPECT_EQ(tb->get(1).text(), "ok");
}

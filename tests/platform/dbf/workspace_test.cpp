#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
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
  auto tb = openTable(t.win("a.dbf"), true, true);
  EXPECT_EQ(tb->lastRec(), 1u);
  EXPECT_EQ(tb->get(1).text(), "ok");
}

// Relations belong to the work areas of their workspace: the child follows the parent
// through every movement in the parent's order (skips both ways, seeks, the end), and a
// closed parent area ends them, so a table opened later under the same alias does not move
// the child.
TEST(DbfWorkspace, RelationFollowsTheParentThroughItsOrderAndEndsWithItsArea) {
  TempDrive t;
  Table::create(t.win("osoby.dbf"), {{"NAZWISKO", 'C', 8, 0}, {"DZIAL", 'C', 2, 0}});
  Table::create(t.win("dzialy.dbf"), {{"KOD", 'C', 2, 0}, {"NAZWA", 'C', 8, 0}});
  Workspace ws;  // not the run's one: the relation must look up this workspace's areas
  Table& dzialy = ws.use(t.win("dzialy.dbf"), "dzialy", true, false);
  for (const auto& [kod, nazwa] : {std::pair{"K1", "kadry"}, {"F1", "finanse"}, {"Z1", "zarzad"}}) {
    dzialy.appendBlank();
    dzialy.put("KOD", Value(kod));
    dzialy.put("NAZWA", Value(nazwa));
  }
  index::indexOn(dzialy, index::TagSpec("kod", "kod"));
  Table& osoby = ws.use(t.win("osoby.dbf"), "osoby", true, false);
  for (const auto& [nazwisko, dzial] :
       {std::pair{"Nowak", "Z1"}, {"Adamek", "F1"}, {"Kowal", "XX"}, {"Bielak", "K1"}}) {
    osoby.appendBlank();
    osoby.put("NAZWISKO", Value(nazwisko));
    osoby.put("DZIAL", Value(dzial));
  }
  index::indexOn(osoby, index::TagSpec("naz", "upper(nazwisko)"));
  ws.setRelation(osoby, "dzialy", "osoby->dzial");

  auto related = [&] { return dzialy.eof() ? std::string("<eof>") : dzialy.get("NAZWA").text(); };
  std::vector<std::string> forward, backward;
  for (osoby.goTop(); !osoby.eof(); osoby.skip(1)) forward.push_back(related());
  EXPECT_EQ(forward, (std::vector<std::string>{"finanse ", "kadry   ", "<eof>", "zarzad  "}));
  EXPECT_EQ(related(), "<eof>");  // the parent at its end
  for (osoby.goBottom(); !osoby.bof(); osoby.skip(-1)) backward.push_back(related());
  EXPECT_EQ(backward, (std::vector<std::string>{"zarzad  ", "<eof>", "kadry   ", "finanse "}));
  ASSERT_TRUE(osoby.seek(Value("NOWAK")));
  EXPECT_EQ(related(), "zarzad  ");
  osoby.put("DZIAL", Value("K1"));
  osoby.skip(0);
  EXPECT_EQ(related(), "kadry   ");

  // A second relation adds up; clearing ends both.
  Table::create(t.win("kody.dbf"), {{"KOD", 'C', 2, 0}});
  Table& kody = ws.use(t.win("kody.dbf"), "kody", true, false);
  for (const char* kod : {"K1", "Z1"}) {
    kody.appendBlank();
    kody.put("KOD", Value(kod));
  }
  ws.setRelation(osoby, "kody", "recno()");
  osoby.goTo(2);
  EXPECT_EQ(kody.recNo(), 2u);
  EXPECT_EQ(related(), "finanse ");
  ws.clearRelations(osoby);
  osoby.goTo(1);
  EXPECT_EQ(kody.recNo(), 2u);
  EXPECT_EQ(related(), "finanse ");

  // The relation ends with the parent's area.
  ws.setRelation(osoby, "dzialy", "osoby->dzial");
  ws.close(std::string_view("osoby"));
  dzialy.goTo(3);
  Table& again = ws.use(t.win("osoby.dbf"), "osoby", true, false);
  again.goTop();
  again.skip(1);
  EXPECT_EQ(dzialy.recNo(), 3u);
}

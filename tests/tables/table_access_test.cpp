#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "support/memory_index.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/table_access.h"

using namespace tav;
using namespace tav::tables;
using dbf::Table;
using dbf::Value;
using tav::test::MemoryIndex;
using tav::test::RecordingTime;
using tav::test::TempDrive;

namespace {

// Tables in T:\: wersja.dbf and inne.dbf with records KOD "c", "a", "b"; a table file of
// 66 bytes (one field, no record) and one of 67 bytes (one record, no end marker).
class TableAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"wersja.dbf", "inne.dbf"}) {
      Table::create(t.win(name), {{"KOD", 'C', 3, 0}});
      auto tb = tav::dbf::openTable(t.win(name), true, false);
      for (const char* k : {"c", "a", "b"}) {
        tb->appendBlank();
        tb->put(1, Value(k));
      }
      tb->close();
    }
    Table::create(t.win("k66.dbf"), {{"A", 'C', 1, 0}});
    Table::create(t.win("k67.dbf"), {{"A", 'C', 1, 0}});
    {
      auto tb = tav::dbf::openTable(t.win("k67.dbf"), true, false);
      tb->appendBlank();
      tb->close();
    }
    std::string bytes = t.read("k67.dbf");
    bytes.pop_back();
    t.write("k67.dbf", bytes);
    previousOpener = dbf::workspace().indexOpener();
    pump = 0;
    setEventPump([this] {
      ++pump;
      return escAt != 0 && pump >= escAt;
    });
  }
  void TearDown() override {
    dbf::workspace().closeAll();
    setEventPump(nullptr);
    dbf::workspace().setIndexOpener(previousOpener);
  }
  // The index layer of these tests: every .cdx that exists opens as a tag KOD over KOD.
  void installIndexes() {
    dbf::workspace().setIndexOpener([this](Table& table, const std::string& path, bool mustExist) {
      std::unique_ptr<dbf::IndexBag> bag;
      if (win::fileSize(path)) bag = std::make_unique<MemoryIndex>(table, "KOD", "KOD", path);
      else if (mustExist) throw RuntimeError("Open error", "ORDLISTADD", path, 21, 2, "DBFCDX");
      return bag;
    });
    t.write("wersja.cdx", "index");
  }
  static std::string selectedAlias() { return dbf::workspace().alias(); }
  static std::uint32_t recno() { return dbf::workspace().table().recNo(); }

  TempDrive t;
  dbf::IndexFileOpener previousOpener;
  int pump = 0;
  int escAt = 0;
};

}  // namespace

TEST_F(TableAccess, FileNameChecksBeforeOpening) {
  const std::string dir = t.win();
  EXPECT_TRUE(OTWORZ(dir, "wersja.dbf", "w1"));
  EXPECT_TRUE(OTWORZ(dir, "WERSJA", "w2") == false);  // the same file is held by w1
  ZAMKNIJ("w1");
  EXPECT_TRUE(OTWORZ(dir, "wersja.x.y", "w2"));
  EXPECT_EQ(dbf::workspace().table().path(), dir + "wersja.dbf");
  EXPECT_FALSE(OTWORZ(dir, "k66", "k"));
  EXPECT_TRUE(OTWORZ(dir, "k67", "k"));
  EXPECT_FALSE(OTWORZ(dir, "brak", "b"));
  EXPECT_FALSE(S_OTWORZ(dir, "k66", "k2"));
  // A tag needs the .cdx, the empty tag too.
  EXPECT_FALSE(OTWORZ(dir, "inne", "i", "KOD"));
  EXPECT_FALSE(OTWORZ(dir, "inne", "i", ""));
  EXPECT_FALSE(S_OTWORZ(dir, "inne", "i", ""));
  EXPECT_EQ(selectedAlias(), "K");
}

TEST_F(TableAccess, TagBecomesTheControllingOrder) {
  installIndexes();
  ASSERT_TRUE(OTWORZ(t.win(), "wersja", "wer", "kod"));
  Table& tb = dbf::workspace().table();
  ASSERT_NE(tb.order(), nullptr);
  EXPECT_EQ(tb.recNo(), 2u);  // "a" first in tag order
  tb.skip();
  EXPECT_EQ(tb.get(1).text(), "b  ");
  ZAMKNIJ("wer");
  ASSERT_TRUE(S_OTWORZ(t.win(), "wersja", "wer", ""));
  EXPECT_EQ(dbf::workspace().table().order(), nullptr);
  EXPECT_EQ(recno(), 1u);
}

// The selection after each operation, row by row.
TEST_F(TableAccess, SelectionAfterEachOperation) {
  const std::string dir = t.win();
  struct Case {
    const char* what;
    std::function<bool()> action;
    bool result;
    std::string alias;      // selected afterwards ("" an emptied area)
    std::uint32_t recno;    // of the selected table; 0 when none
    bool sameArea;          // the area selected before stays selected
  };
  // Before each row: "inne" open in area 1, "wer" (wersja.dbf) in area 2 at record 3,
  // "inne" selected at record 2.
  auto prepare = [&] {
    dbf::workspace().closeAll();
    ASSERT_TRUE(OTWORZ(dir, "inne", "inne"));
    ASSERT_TRUE(S_OTWORZ(dir, "wersja", "wer"));
    dbf::workspace().table().goTo(3);
    dbf::workspace().select("inne");
    dbf::workspace().table().goTo(2);
  };
  const std::vector<Case> cases = {
      {"OTWORZ new", [&] { return OTWORZ(dir, "k67", "k"); }, true, "K", 1, false},
      {"OTWORZ open alias", [&] { return OTWORZ(dir, "wersja", "wer"); }, true, "WER", 1, false},
      {"OTWORZ check fails", [&] { return OTWORZ(dir, "k66", "k"); }, false, "INNE", 2, true},
      {"S_OTWORZ new", [&] { return S_OTWORZ(dir, "k67", "k"); }, true, "K", 1, false},
      {"S_OTWORZ open alias", [&] { return S_OTWORZ(dir, "wersja", "wer"); }, true, "WER", 3, false},
      {"S_OTWORZ check fails", [&] { return S_OTWORZ(dir, "brak", "wer"); }, false, "INNE", 2, true},
      {"USEEX", [&] { return USEEX(dir + "k67.dbf", "k"); }, true, "K", 1, false},
      {"ZAMKNIJ", [&] { ZAMKNIJ("wer"); return true; }, true, "", 0, false},
      {"ZAMKNIJ empty alias", [&] { ZAMKNIJ(""); return true; }, true, "INNE", 2, true},
      {"ZAMKNIJ unknown alias", [&] { ZAMKNIJ("nikt"); return true; }, true, "INNE", 2, true},
      {"CLOSEALL", [&] { CLOSEALL(); return true; }, true, "", 0, false},
      {"REK_LOCK", [&] { return REK_LOCK(); }, true, "INNE", 2, true},
      {"REK_ADD", [&] { return REK_ADD(); }, true, "INNE", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    const int before = dbf::workspace().selected();
    EXPECT_EQ(c.action(), c.result);
    EXPECT_EQ(selectedAlias(), c.alias);
    if (c.recno) {
      EXPECT_EQ(recno(), c.recno);
    } else {
      EXPECT_EQ(dbf::workspace().current(), nullptr);
    }
    if (c.sameArea) {
      EXPECT_EQ(dbf::workspace().selected(), before);
    }
  }
  // ZAMKNIJ leaves the area that held the table selected, emptied.
  prepare();
  ZAMKNIJ("wer");
  EXPECT_EQ(dbf::workspace().selected(), 2);
}

// An alias already open is taken as it is, whatever table it holds; the upgrade's reading of
// the kit's wb.dbf and then the database's wersja.dbf under the same alias closes it between.
TEST_F(TableAccess, AliasAlreadyOpenIsTakenAsItIs) {
  ASSERT_TRUE(OTWORZ(t.win(), "inne", "wb"));
  dbf::workspace().table().goTo(3);
  ASSERT_TRUE(OTWORZ(t.win(), "wersja", "wb"));
  EXPECT_EQ(dbf::workspace().table().path(), t.win("inne.dbf"));
  EXPECT_EQ(recno(), 1u);
  EXPECT_EQ(dbf::workspace().aliases(), std::vector<std::string>{"WB"});
  ZAMKNIJ("wb");
  ASSERT_TRUE(S_OTWORZ(t.win(), "wersja", "wb"));
  EXPECT_EQ(dbf::workspace().table().path(), t.win("wersja.dbf"));
  EXPECT_FALSE(dbf::workspace().table().exclusive());
}

TEST_F(TableAccess, CloseAllSparesInsAndSem) {
  const std::string dir = t.win();
  for (const char* name : {"ins", "sem", "wer", "x"}) Table::create(dir + name + ".dbf", {{"A", 'C', 1, 0}, {"B", 'C', 1, 0}});
  ASSERT_TRUE(OTWORZ(dir, "ins", "ins"));
  ASSERT_TRUE(OTWORZ(dir, "sem", "Sem"));
  ASSERT_TRUE(OTWORZ(dir, "wer", "wer"));
  ASSERT_TRUE(OTWORZ(dir, "x", "x"));
  CLOSEALL();
  EXPECT_EQ(dbf::workspace().aliases(), (std::vector<std::string>{"INS", "SEM"}));
  EXPECT_EQ(dbf::workspace().selected(), 4);
}

// Another process holding the table shared: no exclusive open, a shared one works.
TEST_F(TableAccess, TableHeldSharedElsewhere) {
  win::testhooks::BusyFile busy(t.win("wersja.dbf"), /*exclusive=*/false);
  EXPECT_FALSE(OTWORZ(t.win(), "wersja", "wer"));
  EXPECT_FALSE(USEEX(t.win("wersja.dbf"), "wer"));
  EXPECT_TRUE(S_OTWORZ(t.win(), "wersja", "wer"));
  EXPECT_FALSE(dbf::workspace().table().exclusive());
  EXPECT_FALSE(USEEX(t.win("inne.dbf"), "wer"));  // alias in use
}

TEST_F(TableAccess, RecordLockTriesAndPauses) {
  ASSERT_TRUE(S_OTWORZ(t.win(), "wersja", "wer"));
  auto other = tav::dbf::openTable(t.win("wersja.dbf"), false, false);
  other->goTo(1);
  ASSERT_TRUE(other->rlock());
  struct Case {
    std::optional<int> tries;
    std::size_t pauses;
  };
  for (const Case& c : {Case{std::nullopt, 10}, Case{3, 3}, Case{0, 1}, Case{-4, 1}, Case{50, 20}}) {
    RecordingTime time;
    EXPECT_FALSE(REK_LOCK(c.tries));
    EXPECT_EQ(time.pauses, std::vector<int>(c.pauses, 5));
  }
  RecordingTime time;
  time.onPause = [&](int n) {
    if (n == 2) other->unlock();
  };
  EXPECT_TRUE(REK_LOCK(5));
  EXPECT_EQ(time.pauses.size(), 2u);
  EXPECT_TRUE(dbf::workspace().table().isLocked(1));
}

TEST_F(TableAccess, AppendRetriesWithToneEventPumpAndEsc) {
  ASSERT_TRUE(S_OTWORZ(t.win(), "wersja", "wer"));
  Table& tb = dbf::workspace().table();
  auto other = tav::dbf::openTable(t.win("wersja.dbf"), false, false);
  ASSERT_TRUE(other->lockFile());
  struct Case {
    const char* what;
    std::optional<int> tries;
    int escAt;
    int pumps;
    std::size_t pauses;
    std::size_t tones;
  };
  const std::vector<Case> cases = {
      {"one try", 1, 0, 0, 0, 1},     {"no try", 0, 0, 0, 0, 0},
      {"three tries", 3, 0, 2, 2, 1}, {"Esc at the second pump", 10, 2, 2, 1, 1},
      {"default count", std::nullopt, 0, 499, 499, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTime time;
    pump = 0;
    escAt = c.escAt;
    EXPECT_FALSE(REK_ADD(c.tries));
    EXPECT_EQ(pump, c.pumps);
    EXPECT_EQ(time.pauses, std::vector<int>(c.pauses, 1));
    EXPECT_EQ(time.tones.size(), c.tones);
    if (c.tones) {
      EXPECT_EQ(time.tones[0], std::make_pair(5000, 0.2));
    }
    EXPECT_EQ(tb.lastRec(), 3u);
  }
  // The lock goes away during the retries: the append succeeds, the new record current.
  RecordingTime time;
  escAt = 0;
  time.onPause = [&](int n) {
    if (n == 3) other->unlock();
  };
  EXPECT_TRUE(REK_ADD());
  EXPECT_EQ(tb.lastRec(), 4u);
  EXPECT_EQ(tb.recNo(), 4u);
  EXPECT_TRUE(tb.isLocked(4));
  EXPECT_EQ(time.pauses.size(), 3u);
}

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/memory_index.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::MemoryIndex;
using tav::test::TempDrive;

namespace {

// A table of `n` records: ID = record number, TXT = "r<n>", memo "m<n>" on every third,
// deleted where `deleted(n)`.
void fill(const std::string& path, int n, const std::function<bool(int)>& deleted = [](int) { return false; }) {
  Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}, {"NOTE", 'M', 10, 0}});
  auto tb = openTable(path, true, false);
  for (int i = 1; i <= n; ++i) {
    tb->appendBlank();
    tb->put("ID", Value(i));
    tb->put("TXT", Value("r" + std::to_string(i)));
    if (i % 3 == 0) tb->put("NOTE", Value("m" + std::to_string(i)));
    if (deleted(i)) tb->deleteRecord();
  }
  tb->close();
}

std::vector<int> ids(Table& tb) {
  std::vector<int> out;
  for (tb.goTop(); !tb.eof(); tb.skip()) out.push_back(static_cast<int>(tb.get("ID").number()));
  return out;
}

}  // namespace

// Many records cross the table layer's buffer windows: changes made while moving back and forth
// and at random positions all reach the file.
TEST(DbfTableOps, ChangesAcrossBufferWindowsReachTheFile) {
  TempDrive t;
  const std::string path = t.win("big.dbf");
  const int n = 20000;
  fill(path, n);
  {
    auto tb = openTable(path, true, false);
    for (tb->goTop(); !tb->eof(); tb->skip(7)) tb->put("TXT", Value("s" + std::to_string(tb->recNo())));
    for (std::uint32_t r : {19999u, 5u, 12000u, 1u, 20000u}) {
      tb->goTo(r);
      tb->put("ID", Value(-static_cast<int>(r)));
    }
    tb->goBottom();
    for (int i = 0; i < 100; ++i) tb->skip(-1);
    tb->deleteRecord();
    tb->close();
  }
  auto tb = openTable(path, true, true);
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  int checked = 0;
  for (tb->goTop(); !tb->eof(); tb->skip()) {
    const std::uint32_t r = tb->recNo();
    const bool negated = r == 19999 || r == 5 || r == 12000 || r == 1 || r == 20000;
    ASSERT_EQ(tb->get("ID").number(), negated ? -double(r) : double(r)) << r;
    std::string txt = ((r - 1) % 7 == 0 ? "s" : "r") + std::to_string(r);
    txt.resize(8, ' ');
    ASSERT_EQ(tb->get("TXT").text(), txt) << r;
    ASSERT_EQ(tb->deleted(), r == 19900u) << r;
    if (r % 3 == 0) {
      ASSERT_EQ(tb->get("NOTE").text(), "m" + std::to_string(r));
    }
    ++checked;
  }
  EXPECT_EQ(checked, n);
}

// Changes at random places of a table larger than a window, appends after them (the buffer
// grows with them), a rollback of appends not yet written and a commit all reach the file as
// made.
TEST(DbfTableOps, RandomChangesAndAppendsAcrossWindows) {
  TempDrive t;
  const std::string path = t.win("rnd.dbf");
  const int n = 20000;  // more than one window of records
  fill(path, n);
  std::map<std::uint32_t, int> expected;  // record -> ID
  for (int r = 1; r <= n; ++r) expected[static_cast<std::uint32_t>(r)] = r;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pick(1, n);
  {
    auto tb = openTable(path, true, false);
    for (int i = 0; i < 400; ++i) {
      const auto r = static_cast<std::uint32_t>(pick(rng));
      tb->goTo(r);
      tb->put("ID", Value(-static_cast<int>(r)));
      expected[r] = -static_cast<int>(r);
    }
    for (int i = 1; i <= 500; ++i) {
      ASSERT_TRUE(tb->appendBlank());
      tb->put("ID", Value(n + i));
      tb->put("TXT", Value("a" + std::to_string(i)));
      expected[static_cast<std::uint32_t>(n + i)] = n + i;
    }
    for (int i = 0; i < 50; ++i) {
      const auto r = static_cast<std::uint32_t>(pick(rng) + 500);
      tb->goTo(r);
      tb->put("ID", Value(7 * static_cast<int>(r)));
      expected[r] = 7 * static_cast<int>(r);
    }
    tb->commit();
    for (int i = 0; i < 10; ++i) tb->appendBlank();
    tb->put("ID", Value(99));
    tb->rollback();
    EXPECT_EQ(tb->lastRec(), static_cast<std::uint32_t>(n + 500));
    tb->goTo(17);
    tb->put("TXT", Value("po"));
    tb->close();
  }
  const std::string bytes = t.read("rnd.dbf");
  ASSERT_EQ(bytes.size(), 32u + 3 * 32u + 1 + (n + 500) * 26u + 1);
  EXPECT_EQ(bytes.back(), '\x1a');
  auto tb = openTable(path, true, true);
  ASSERT_EQ(tb->lastRec(), static_cast<std::uint32_t>(n + 500));
  for (const auto& [r, id] : expected) {
    tb->goTo(r);
    ASSERT_EQ(tb->get("ID").number(), id) << r;
    std::string txt = r == 17 ? "po" : r > static_cast<std::uint32_t>(n) ? "a" + std::to_string(r - n) : "r" + std::to_string(r);
    txt.resize(8, ' ');
    ASSERT_EQ(tb->get("TXT").text(), txt) << r;
    if (r <= static_cast<std::uint32_t>(n) && r % 3 == 0) {
      ASSERT_EQ(tb->get("NOTE").text(), "m" + std::to_string(r));
    }
  }
}

// A table read at random often enough is held whole in an exclusive open: its changes,
// scattered and next to appended records, reach the file exactly as an open that writes each
// change at once (a shared open) writes them.
TEST(DbfTableOps, TableHeldWholeWritesWhatAWriteThroughOpenWrites) {
  TempDrive t;
  const int n = 20000;  // more than a window of records
  fill(t.win("a.dbf"), n, [](int i) { return i % 97 == 0; });
  fill(t.win("b.dbf"), n, [](int i) { return i % 97 == 0; });
  auto change = [&](Table& tb) {
    ASSERT_TRUE(tb.lockFile());
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(1, n);
    // Reads alone first, then changes here and there: most land in blocks left unchanged.
    for (int i = 0; i < 3000; ++i) tb.goTo(static_cast<std::uint32_t>(pick(rng)));
    for (int i = 0; i < 40; ++i) {
      tb.goTo(static_cast<std::uint32_t>(pick(rng)));
      tb.put("TXT", Value("c" + std::to_string(i)));
      if (i % 5 == 0) tb.put("NOTE", Value("memo " + std::to_string(i)));
      if (i % 7 == 0) tb.deleteRecord();
    }
    for (int i = 1; i <= 30; ++i) {
      ASSERT_TRUE(tb.appendBlank());
      tb.put("ID", Value(n + i));
      tb.put("TXT", Value("a" + std::to_string(i)));
      tb.goTo(static_cast<std::uint32_t>(pick(rng)));
      tb.put("ID", Value(-i));
    }
    tb.goTo(n + 3);
    tb.put("TXT", Value("last"));
    tb.goTo(1);
    tb.put("TXT", Value("first"));
    tb.close();
  };
  change(*openTable(t.win("a.dbf"), true, false));
  change(*openTable(t.win("b.dbf"), false, false));
  const std::string a = t.read("a.dbf");
  ASSERT_EQ(a.size(), 32u + 3 * 32u + 1 + (n + 30) * 26u + 1);
  EXPECT_TRUE(a == t.read("b.dbf"));
  EXPECT_TRUE(t.read("a.fpt") == t.read("b.fpt"));
}

TEST(DbfTableOps, PackAndZap) {
  TempDrive t;
  const std::string path = t.win("p.dbf");
  fill(path, 10, [](int i) { return i % 2 == 0; });
  auto tb = openTable(path, true, false);
  tb->pack();
  EXPECT_EQ(tb->lastRec(), 5u);
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  EXPECT_EQ(ids(*tb), (std::vector<int>{1, 3, 5, 7, 9}));
  tb->goTo(2);
  EXPECT_EQ(tb->get("NOTE").text(), "m3");  // memo pointers travel with their records
  tb->close();
  EXPECT_EQ(t.read("p.dbf").size(), 32u + 3 * 32u + 1 + 5 * 26u + 1);

  tb = openTable(path, true, false);
  tb->zap();
  EXPECT_EQ(tb->lastRec(), 0u);
  EXPECT_TRUE(tb->eof());
  tb->appendBlank();
  tb->put("NOTE", Value("po zap"));
  tb->close();
  tb = openTable(path, true, true);
  EXPECT_EQ(tb->lastRec(), 1u);
  EXPECT_EQ(tb->get("NOTE").text(), "po zap");
  EXPECT_EQ(t.read("p.fpt").size(), 512u + 64u);
}

// Rollback drops the changes that were not written: the current record's and appended ones.
TEST(DbfTableOps, RollbackDropsUnwrittenChanges) {
  TempDrive t;
  const std::string path = t.win("r.dbf");
  fill(path, 3);
  auto tb = openTable(path, true, false);
  tb->goTo(2);
  tb->put("TXT", Value("zmiana"));
  tb->put("NOTE", Value("nowa"));
  tb->rollback();
  EXPECT_EQ(tb->get("TXT").text(), "r2      ");
  EXPECT_EQ(tb->get("NOTE").text(), "");
  tb->appendBlank();
  tb->put("ID", Value(4));
  tb->rollback();
  EXPECT_EQ(tb->lastRec(), 3u);
  tb->goTo(1);
  tb->put("TXT", Value("zapis"));
  tb->commit();
  tb->put("TXT", Value("drugi"));
  tb->rollback();
  tb->close();
  tb = openTable(path, true, true);
  EXPECT_EQ(tb->lastRec(), 3u);
  EXPECT_EQ(tb->get("TXT").text(), "zapis   ");
}

// A table without indexes changes an appended record where its buffer window keeps it; one
// with an index does not. Whatever happens while the record is being changed (reads that
// move the window, a commit, a rollback, a zap, ...), both show the same record and write the
// same files. The record is the last of a window, so that the next append starts another, or
// one in the middle of it.
TEST(DbfTableOps, AnAppendedRecordBeingChangedFaresAsInATableWithAnIndex) {
  TempDrive t;
  const int n = 20160;  // the appended records 20161 to 20164 end a window (10083 to 20164)
  struct Case {
    const char* what;
    std::function<void(Table&)> during;
    const char* txt;  // TXT of the current record afterwards
  };
  const std::vector<Case> cases = {
      {"nothing", [](Table&) {}, "before  "},
      {"a read of an earlier record", [](Table& tb) { EXPECT_EQ(tb.readRecord(1).bytes[8], 'r'); }, "before  "},
      {"a read of itself", [](Table& tb) { EXPECT_EQ(tb.readRecord(tb.recNo()).bytes[8], 'b'); }, "before  "},
      {"a scan", [](Table& tb) { tb.scan([](const RecordImage&) {}); }, "before  "},
      {"a memo written", [](Table& tb) { tb.put("NOTE", Value("memo during")); }, "before  "},
      {"deleted", [](Table& tb) { tb.deleteRecord(); }, "before  "},
      {"a commit", [](Table& tb) { tb.commit(); }, "before  "},
      {"a commit, a change and a rollback",
       [](Table& tb) {
         tb.commit();
         tb.put("TXT", Value("after"));
         tb.rollback();
       },
       "before  "},
      {"a read elsewhere and a change", [](Table& tb) {
         tb.readRecord(5);
         tb.put("TXT", Value("after"));
       },
       "after   "},
      {"read again", [](Table& tb) { tb.skip(0); }, "before  "},
      {"gone to", [](Table& tb) { tb.goTo(tb.recNo()); }, "before  "},
      {"a copy of the table (which ends at the end)", [&](Table& tb) { tb.copyTo(t.win("copy.dbf")); }, "        "},
      {"a rollback", [](Table& tb) { tb.rollback(); }, "        "},
      {"a zap", [](Table& tb) { tb.zap(); }, "        "},
  };
  for (const auto& c : cases) {
    for (const std::uint32_t added : {4u, 2u}) {
      SCOPED_TRACE(c.what + std::string(" after ") + std::to_string(added));
      std::string seen[2], files[2], copies[2];
      for (int indexed = 0; indexed < 2; ++indexed) {
        const std::string path = t.win("w.dbf");
        fill(path, n);
        auto tb = openTable(path, true, false);
        if (indexed) tb->addIndex(std::make_unique<MemoryIndex>(*tb, "TXT"));
        for (std::uint32_t i = 1; i <= added; ++i) {
          ASSERT_TRUE(tb->appendBlank());
          tb->put("ID", Value(n + static_cast<int>(i)));
          tb->put("TXT", Value(i == added ? "before" : "a" + std::to_string(i)));
          if (i == 2) tb->put("NOTE", Value("memo " + std::to_string(i)));
        }
        ASSERT_EQ(tb->recNo(), static_cast<std::uint32_t>(n) + added);
        c.during(*tb);
        EXPECT_EQ(tb->get("TXT").text(), c.txt);
        seen[indexed] = std::to_string(tb->recNo()) + " " + std::to_string(tb->lastRec()) + " " +
                        std::to_string(tb->eof()) + std::to_string(tb->deleted()) + " " +
                        std::to_string(tb->get("ID").number()) + tb->get("TXT").text() + tb->get("NOTE").text();
        // What the file holds meanwhile (the record is blank there until it is written).
        const std::string held = t.read("w.dbf");
        const std::size_t at = 129 + std::size_t(n + added - 1) * 26;
        seen[indexed] += " " + std::to_string(held.size()) + " " + (held.size() >= at + 26 ? held.substr(at, 26) : "");
        tb->put("ID", Value(-1));
        // The next record, with fields left blank.
        ASSERT_TRUE(tb->appendBlank());
        tb->put("TXT", Value("next"));
        tb->close();
        files[indexed] = t.read("w.dbf") + t.read("w.fpt");
        if (t.has("copy.dbf")) {
          copies[indexed] = t.read("copy.dbf") + t.read("copy.fpt");
          std::filesystem::remove(t.host("copy.dbf"));
        }
      }
      EXPECT_EQ(seen[0], seen[1]);
      EXPECT_TRUE(files[0] == files[1]);
      EXPECT_TRUE(copies[0] == copies[1]);
    }
  }
}

// A table without an index appends in line again after an index was opened and closed in
// between (the appends meanwhile take the indexed path): the records, memos and files are those
// of a table that kept the index throughout. The appends cross buffer windows on either path.
TEST(DbfTableOps, AppendsBeforeDuringAndAfterAnIndexWriteTheSameFiles) {
  TempDrive t;
  const int n = 100, added = 30000;
  std::string files[2];
  for (int indexed = 0; indexed < 2; ++indexed) {
    const std::string path = t.win("w.dbf");
    fill(path, n);
    auto tb = openTable(path, true, false);
    if (indexed) tb->addIndex(std::make_unique<MemoryIndex>(*tb, "TXT"));
    for (int i = n + 1; i <= n + added; ++i) {
      if (!indexed && i == n + 11000) tb->addIndex(std::make_unique<MemoryIndex>(*tb, "TXT"));
      if (!indexed && i == n + 22000) tb->clearIndexes();
      ASSERT_TRUE(tb->appendBlank());
      tb->put("ID", Value(i));
      tb->put("TXT", Value("r" + std::to_string(i)));
      if (i % 7 == 0) tb->put("NOTE", Value("m" + std::to_string(i)));
    }
    tb->close();
    files[indexed] = t.read("w.dbf") + t.read("w.fpt");
    tb = openTable(path, true, true);
    for (int r : {1, n + 1, n + 10999, n + 11000, n + 21999, n + 22000, n + added}) {
      tb->goTo(static_cast<std::uint32_t>(r));
      EXPECT_EQ(tb->get("ID").number(), r);
      EXPECT_EQ(tb->get("TXT").text(), ("r" + std::to_string(r) + "       ").substr(0, 8));
      EXPECT_EQ(tb->get("NOTE").text(), r % 7 == 0 && r > n ? "m" + std::to_string(r) : r % 3 == 0 && r <= n ? "m" + std::to_string(r) : "");
    }
  }
  EXPECT_TRUE(files[0] == files[1]);
}

// COPY TO and APPEND FROM with fields, FOR, WHILE, NEXT, RECORD and REST; deletion marks
// travel only while deleted records are shown; memos travel with their records.
TEST(DbfTableOps, CopyToAndAppendFromScopes) {
  TempDrive t;
  const std::string src = t.win("src.dbf");
  fill(src, 9, [](int i) { return i == 6; });
  auto tb = openTable(src, true, false);
  struct Case {
    const char* what;
    CopyScope scope;
    bool hidden;
    std::vector<int> expected;
    std::vector<int> deleted;
    std::uint32_t start = 2;
  };
  auto idOf = [](Table& s) { return static_cast<int>(s.get("ID").number()); };
  const std::vector<Case> cases = {
      {"all", {}, true, {1, 2, 3, 4, 5, 7, 8, 9}, {}},
      {"all with deleted", {}, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {6}},
      {"for", {{}, [&](Table& s) { return idOf(s) % 3 == 0; }}, true, {3, 9}, {}},
      {"while from the current", {{}, {}, [&](Table& s) { return idOf(s) < 5; }}, true, {2, 3, 4}, {}},
      {"next 3", {{}, {}, {}, 3u}, true, {2, 3, 4}, {}},
      {"record 6 shown", {{}, {}, {}, std::nullopt, 6u}, false, {6}, {6}},
      {"rest", {{}, {}, {}, std::nullopt, std::nullopt, true}, true, {2, 3, 4, 5, 7, 8, 9}, {}},
      // A hidden record named by the scope is copied with its mark, never as a live record.
      {"record 6 hidden", {{}, {}, {}, std::nullopt, 6u}, true, {6}, {6}},
      {"rest from a hidden record", {{}, {}, {}, std::nullopt, std::nullopt, true}, true, {6, 7, 8, 9}, {6}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tav::ScopedFlag flag(tav::settings().deletedHidden, c.hidden);
    tb->goTo(c.start);
    tb->copyTo(t.win("dst.dbf"), c.scope);
    auto dst = openTable(t.win("dst.dbf"), true, true);
    tav::ScopedFlag all(tav::settings().deletedHidden, false);
    std::vector<int> got, deleted;
    for (dst->goTop(); !dst->eof(); dst->skip()) {
      int id = idOf(*dst);
      got.push_back(id);
      if (dst->deleted()) deleted.push_back(id);
      EXPECT_EQ(dst->get("NOTE").text(), id % 3 == 0 ? "m" + std::to_string(id) : "");
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(deleted, c.deleted);
  }

  // A field list makes the structure of the copy; APPEND FROM fills fields by name.
  tb->copyTo(t.win("part.dbf"), {{"note", "ID", "nie_ma"}});
  tb->close();
  auto part = openTable(t.win("part.dbf"), true, false);
  ASSERT_EQ(part->fieldCount(), 2);
  EXPECT_EQ(part->field(1).name, "NOTE");
  EXPECT_EQ(part->field(2).name, "ID");
  part->close();

  Table::create(t.win("wide.dbf"), {{"TXT", 'C', 12, 0}, {"ID", 'N', 10, 2}, {"EXTRA", 'L', 1, 0},
                                     {"NOTE", 'M', 10, 0}});
  auto wide = openTable(t.win("wide.dbf"), true, false);
  wide->appendFrom(src, {{}, [&](Table& s) { return idOf(s) >= 8; }});
  ASSERT_EQ(wide->lastRec(), 2u);
  wide->goTo(2);
  EXPECT_EQ(wide->get("TXT").text(), "r9          ");
  EXPECT_EQ(wide->get("ID").number(), 9);
  EXPECT_EQ(wide->get("NOTE").text(), "m9");
  EXPECT_EQ(wide->get("EXTRA").logicalValue(), false);
}

TEST(DbfTableOps, LocateAndContinue) {
  TempDrive t;
  const std::string path = t.win("l.dbf");
  fill(path, 12, [](int i) { return i == 4; });
  auto tb = openTable(path, true, true);
  auto cond = [&] { return static_cast<int>(tb->get("ID").number()) % 4 == 0; };
  EXPECT_TRUE(tb->locate(cond));
  EXPECT_EQ(tb->recNo(), 8u);  // 4 is deleted and hidden
  EXPECT_TRUE(tb->continueLocate());
  EXPECT_EQ(tb->recNo(), 12u);
  EXPECT_FALSE(tb->continueLocate());
  EXPECT_TRUE(tb->eof());
  EXPECT_FALSE(tb->found());
}

// Two shared opens of one table (as two workstations): record locks exclude each other,
// an append needs the header lock, each sees what the other appended and wrote.
TEST(DbfTableOps, SharedOpensLockAndAppend) {
  TempDrive t;
  const std::string path = t.win("s.dbf");
  fill(path, 2);
  auto a = openTable(path, false, false);
  auto b = openTable(path, false, false);
  a->goTo(1);
  b->goTo(1);
  EXPECT_TRUE(a->rlock());
  EXPECT_FALSE(b->rlock());
  a->put("TXT", Value("od a"));
  a->unlock();
  EXPECT_TRUE(b->rlock());
  b->skip(0);
  EXPECT_EQ(b->get("TXT").text(), "od a    ");

  EXPECT_TRUE(b->lockFile());
  EXPECT_FALSE(a->appendBlank());
  EXPECT_TRUE(a->netErr());
  EXPECT_EQ(a->lastRec(), 2u);
  b->unlock();

  ASSERT_TRUE(a->appendBlank());
  EXPECT_FALSE(a->netErr());
  a->put("ID", Value(3));
  a->put("NOTE", Value("z a"));
  ASSERT_TRUE(b->appendBlank());
  b->put("ID", Value(4));
  b->put("NOTE", Value("z b"));
  EXPECT_EQ(b->recNo(), 4u);
  a->unlock();
  b->unlock();
  EXPECT_EQ(a->lastRec(), 4u);
  a->goBottom();
  EXPECT_EQ(a->get("ID").number(), 4);
  EXPECT_EQ(a->get("NOTE").text(), "z b");
  b->goTo(3);
  EXPECT_EQ(b->get("NOTE").text(), "z a");
  a->close();
  b->close();
  auto c = openTable(path, true, true);
  EXPECT_EQ(c->lastRec(), 4u);
}

// Damaged tables and index files: a clear error, never a hang, a crash or records written
// over. The damage is done with the host's file calls on files the table layer wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using tav::test::TempDrive;

namespace {

constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr int kRecords = 400;

// A table of kRecords records with a tag over a 20-byte key, whose leaves fill several pages.
class DamagedIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace().closeAll();
    Table::create(drive.win("t.dbf"), {{"KOD", 'C', 20, 0}, {"N", 'N', 6, 0}});
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
    for (int i = 0; i < kRecords; ++i) {
      t.appendBlank();
      t.put("KOD", Value("K" + std::to_string(100000 + i * 7919 % 100000)));
      t.put("N", Value(double(i)));
    }
    index::indexOn(t, index::TagSpec("KOD", "KOD"));
    workspace().closeAll();
    cdx = drive.read("t.cdx");
    // The tag's leaves in their order: the one without a left neighbour first.
    std::map<std::uint32_t, std::uint32_t> rightOf;
    std::uint32_t first = kNone;
    for (std::uint32_t off = 1024; off + kPage <= cdx.size(); off += kPage) {
      if (getLe16(cdx.data() + off) != 2) continue;  // leaves that are not a root
      rightOf[off] = getLe32(cdx.data() + off + 8);
      if (getLe32(cdx.data() + off + 4) == kNone) first = off;
    }
    for (std::uint32_t p = first; p != kNone && leaves.size() <= rightOf.size(); p = rightOf[p]) leaves.push_back(p);
    ASSERT_GE(leaves.size(), 4u);
  }
  void TearDown() override { workspace().closeAll(); }

 public:
  void setLe32(std::uint32_t at, std::uint32_t v) { putLe32(cdx.data() + at, v); }
  void save() { drive.write("t.cdx", cdx); }
  Table& open() { return workspace().use(drive.win("t.dbf"), "t", true, false); }

 protected:
  // Walks the tag from the top; a walk that goes round stops after twice the records.
  void expectCorruptionOnWalk() {
    Table& t = open();
    t.setOrder("KOD");
    int steps = 0;
    try {
      for (t.goTop(); !t.eof() && steps < 2 * kRecords; t.skip(1)) ++steps;
      ADD_FAILURE() << "walk ended after " << steps << " steps";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.genCode, kErrCorruption) << e.description;
    }
    try {
      for (t.goBottom(); !t.bof() && steps < 4 * kRecords; t.skip(-1)) ++steps;
    } catch (const RuntimeError&) {
    }
  }

  TempDrive drive;
  ScopedFlag hidden{settings().deletedHidden, true};

 public:
  std::string cdx;
  std::vector<std::uint32_t> leaves;
};

}  // namespace

TEST_F(DamagedIndex, SiblingLoopsAreCorruptionNotEndlessWalks) {
  struct Case {
    const char* name;
    std::function<void(DamagedIndex&)> damage;
  } cases[] = {
      {"first leaf linked to itself", [](DamagedIndex& x) { x.setLe32(x.leaves[0] + 8, x.leaves[0]); }},
      {"middle leaf linked to itself both ways",
       [](DamagedIndex& x) {
         x.setLe32(x.leaves[2] + 4, x.leaves[2]);
         x.setLe32(x.leaves[2] + 8, x.leaves[2]);
       }},
      {"last leaf linked to the first", [](DamagedIndex& x) { x.setLe32(x.leaves.back() + 8, x.leaves[0]); }},
      {"a ring whose links agree both ways",
       [](DamagedIndex& x) {
         x.setLe32(x.leaves.back() + 8, x.leaves[0]);
         x.setLe32(x.leaves[0] + 4, x.leaves.back());
       }},
      {"two leaves linked to each other",
       [](DamagedIndex& x) {
         x.setLe32(x.leaves[1] + 8, x.leaves[0]);
         x.setLe32(x.leaves[0] + 4, x.leaves[1]);
       }},
  };
  const std::string sound = cdx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cdx = sound;
    c.damage(*this);
    save();
    expectCorruptionOnWalk();
    workspace().closeAll();

    // Every record deleted and hidden: the walk over them must end as well.
    drive.write("t.cdx", sound);
    {
      Table& t = open();
      for (std::uint32_t r = 1; r <= kRecords; ++r) {
        t.goTo(r);
        t.deleteRecord();
      }
      workspace().closeAll();
    }
    save();
    Table& t = open();
    t.setOrder("KOD");
    EXPECT_THROW(t.goTop(), RuntimeError);
    workspace().closeAll();
    // Records undeleted for the next case.
    ScopedFlag shown(settings().deletedHidden, false);
    drive.write("t.cdx", sound);
    Table& u = open();
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
      u.goTo(r);
      u.recall();
    }
    workspace().closeAll();
  }
}

TEST_F(DamagedIndex, FreeListNamingAPageInUseOrOutsideIsCorruption) {
  const std::uint32_t end = static_cast<std::uint32_t>(cdx.size());
  struct Case {
    const char* name;
    std::function<void(DamagedIndex&)> damage;
  } cases[] = {
      {"a leaf in use", [](DamagedIndex& x) { x.setLe32(4, x.leaves[1]); }},
      {"the last leaf in use", [](DamagedIndex& x) { x.setLe32(4, x.leaves.back()); }},
      {"the compound header", [](DamagedIndex& x) { x.setLe32(4, 512); }},
      {"past the end of the file", [end](DamagedIndex& x) { x.setLe32(4, end + 10 * kPage); }},
      {"not on a page boundary", [](DamagedIndex& x) { x.setLe32(4, x.leaves[1] + 3); }},
      {"a free page naming itself",
       [end](DamagedIndex& x) {
         x.cdx.append(kPage, '\0');
         x.setLe32(end, end);
         x.setLe32(4, end);
       }},
  };
  const std::string sound = cdx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cdx = sound;
    c.damage(*this);
    save();
    Table& t = open();
    t.setOrder("KOD");
    // Appends with the smallest keys split the first leaf again and again.
    try {
      for (int i = 0; i < 200; ++i) {
        t.appendBlank();
        t.put("KOD", Value("A" + std::to_string(1000 + i)));
        t.skip(0);
      }
      t.commit();
      ADD_FAILURE() << "the free list was taken as it stood";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.genCode, kErrCorruption) << e.description;
    }
    workspace().closeAll();
  }
}

// The header of a table against its fields and its file size.
TEST(DamagedTable, HeaderThatCannotBeRightIsRefused) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"A", 'C', 5, 0}, {"B", 'N', 4, 0}});
  {
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
    for (int i = 1; i <= 5; ++i) {
      t.appendBlank();
      t.put("A", Value("r" + std::to_string(i)));
      t.put("B", Value(double(i)));
    }
    workspace().closeAll();
  }
  const std::string sound = drive.read("t.dbf");
  ASSERT_EQ(getLe16(sound.data() + 10), 10u);
  struct Case {
    const char* name;
    int at;
    int width;
    std::uint32_t value;
  } cases[] = {
      {"record longer than its fields", 10, 2, 11},
      {"record shorter than its fields", 10, 2, 9},
      {"more records than the file holds", 4, 4, 6},
      {"far more records than the file holds", 4, 4, 0x7FFFFFFF},
      {"header longer than the file", 8, 2, 0xFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = sound;
    if (c.width == 2) putLe16(bad.data() + c.at, static_cast<std::uint16_t>(c.value));
    else putLe32(bad.data() + c.at, c.value);
    drive.write("t.dbf", bad);
    for (bool exclusive : {true, false}) {
      try {
        workspace().use(drive.win("t.dbf"), "t", exclusive, false);
        ADD_FAILURE() << "opened";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.genCode, kErrCorruption) << e.description;
      }
      workspace().closeAll();
    }
  }
}

// INDEX ON over a tag of the same name while an appended record waits in the buffer: the
// record is written during the build and must not reach the tag being built twice, nor the
// pages of the tag it replaces.
TEST(IndexOn, ReplacingATagWhileARecordWaitsToBeWritten) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"A", 'C', 5, 0}});
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    Table& t = workspace().use(drive.win("t.dbf"), "t", exclusive, false);
    if (exclusive) {
      for (int i = 1; i <= 5; ++i) {
        t.appendBlank();
        t.put("A", Value("r" + std::to_string(i)));
      }
      index::indexOn(t, index::TagSpec("A", "A"));
    }
    ASSERT_TRUE(t.appendBlank());
    t.put("A", Value(exclusive ? "new" : "new2"));
    index::indexOn(t, index::TagSpec("A", "A"));
    std::vector<std::string> seen;
    for (t.goTop(); !t.eof(); t.skip(1)) seen.push_back(t.get("A").text());
    std::vector<std::string> want{"new  ", "r1   ", "r2   ", "r3   ", "r4   ", "r5   "};
    if (!exclusive) want.insert(want.begin() + 1, "new2 ");
    EXPECT_EQ(seen, want);
    workspace().closeAll();
  }
}

// What lies past the counted records of a table: less than a record (the end-of-file marker,
// or what an append cut off before its count left) is written over by the next append; whole
// records the header does not count are kept, and the table then takes no append: an
// exclusive write open and a shared append are refused as corruption, reading is allowed.
TEST(DamagedTable, AppendsGoOnlyAfterTheRecordsTheFileHolds) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"A", 'C', 5, 0}});
  {
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
    for (int i = 1; i <= 5; ++i) {
      t.appendBlank();
      t.put("A", Value("r" + std::to_string(i)));
    }
    workspace().closeAll();
  }
  const std::string sound = drive.read("t.dbf");
  const std::uint32_t hl = getLe16(sound.data() + 8), rl = getLe16(sound.data() + 10);
  ASSERT_EQ(sound.size(), hl + 5 * rl + 1);
  const std::string records = sound.substr(hl, 5 * rl);
  ASSERT_EQ(rl, 6u);
  const std::string extra = " xxxxx";  // a whole record past the count
  struct Case {
    const char* name;
    std::uint32_t count;  // in the header
    std::string tail;     // after the 5 records
    bool appendable;
  } cases[] = {
      {"end-of-file marker", 5, "\x1A", true},
      {"no end-of-file marker", 5, "", true},
      {"part of a record cut off", 5, " ne", true},
      {"all but a byte of a record", 5, " new ", true},
      {"a record and the marker past the count", 4, "\x1A", false},
      {"whole records past the count", 3, "\x1A", false},
      {"a record past the count without its marker", 5, extra, false},
      {"a record and a part past the count", 5, extra + " n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = sound.substr(0, hl) + records + c.tail;
    putLe32(bytes.data() + 4, c.count);
    for (bool exclusive : {true, false}) {
      SCOPED_TRACE(exclusive ? "exclusive" : "shared");
      drive.write("t.dbf", bytes);
      {
        // Reading takes the counted records.
        Table& r = workspace().use(drive.win("t.dbf"), "r", exclusive, true);
        EXPECT_EQ(r.lastRec(), c.count);
        workspace().closeAll();
      }
      try {
        Table& t = workspace().use(drive.win("t.dbf"), "t", exclusive, false);
        ASSERT_TRUE(t.appendBlank());
        t.put("A", Value("new"));
        workspace().closeAll();
        EXPECT_TRUE(c.appendable) << "appended";
        const std::string after = drive.read("t.dbf");
        EXPECT_EQ(getLe32(after.data() + 4), c.count + 1);
        EXPECT_EQ(after.size(), hl + (c.count + 1) * rl + 1);
        EXPECT_EQ(after.substr(hl, c.count * rl), records.substr(0, c.count * rl));
        EXPECT_EQ(after.substr(hl + c.count * rl), std::string(" new  ") + '\x1A');
      } catch (const RuntimeError& e) {
        EXPECT_FALSE(c.appendable) << e.what();
        EXPECT_EQ(e.genCode, kErrCorruption) << e.description;
        workspace().closeAll();
        EXPECT_TRUE(drive.read("t.dbf") == bytes) << "the file changed";
      }
    }
  }
}

// An append the disk cannot take leaves no part of its records past the count: the table
// takes the next append when there is room again.
TEST(DamagedTable, AFailedAppendLeavesNothingPastTheCount) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"A", 'C', 5, 0}});
  const std::string empty = drive.read("t.dbf");
  const std::uint32_t hl = getLe16(empty.data() + 8), rl = getLe16(empty.data() + 10);
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    drive.write("t.dbf", empty);
    std::uint32_t count = 0;
    {
      // Room for two records past the first one and all but a byte of the third: it is
      // written without its end-of-file marker when the disk fills up.
      Table& t = workspace().use(drive.win("t.dbf"), "t", exclusive, false);
      ASSERT_TRUE(t.appendBlank());
      t.put("A", Value("r1"));
      t.commit();
      win::testhooks::DiskSpace disk(drive.win(), 3 * rl - 1);
      try {
        for (int i = 2; i <= 10; ++i) {
          ASSERT_TRUE(t.appendBlank());
          t.put("A", Value("r" + std::to_string(i)));
          t.commit();
        }
        workspace().closeAll();
        ADD_FAILURE() << "the disk took every record";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.osCode, win::kErrDiskFull) << e.what();
      }
      guarded([] { workspace().closeAll(); });
      EXPECT_GT(disk.refusals(), 0);
    }
    std::string bytes = drive.read("t.dbf");
    count = getLe32(bytes.data() + 4);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(bytes.size(), hl + count * rl + 1);
    Table& t = workspace().use(drive.win("t.dbf"), "t", exclusive, false);
    ASSERT_TRUE(t.appendBlank());
    t.put("A", Value("again"));
    workspace().closeAll();
    bytes = drive.read("t.dbf");
    EXPECT_EQ(getLe32(bytes.data() + 4), count + 1);
    EXPECT_EQ(bytes.substr(hl + count * rl), std::string(" again") + '\x1A');
    EXPECT_EQ(count, 3u);
  }
}

// A memo file whose header names a next free block far past its end: a new text goes at the
// end of the file, in an exclusive and in a shared open, and the file does not grow to where
// the header points.
TEST(DamagedTable, AMemoHeaderPointingPastTheEndTakesTextsAtTheEnd) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"A", 'C', 5, 0}, {"M", 'M', 10, 0}});
  {
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
    t.appendBlank();
    t.put("M", Value("first text"));
    workspace().closeAll();
  }
  const std::string fpt = drive.read("t.fpt");
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    std::string damaged = fpt;
    putBe32(damaged.data(), 0x10000000u);
    drive.write("t.fpt", damaged);
    {
      Table& t = workspace().use(drive.win("t.dbf"), "t", exclusive, false);
      ASSERT_TRUE(t.appendBlank());
      t.put("M", Value("second text, longer than the first"));
      workspace().closeAll();
    }
    const std::string after = drive.read("t.fpt");
    EXPECT_LT(after.size(), fpt.size() + 1024);
    EXPECT_LE(getBe32(after.data()) * std::uint64_t(getBe16(after.data() + 6)), after.size());
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, true);
    t.goBottom();
    EXPECT_EQ(t.get("M").text(), "second text, longer than the first");
    t.goTop();
    EXPECT_EQ(t.get("M").text(), "first text");
    workspace().closeAll();
  }
}

// A tag whose expressions (from a damaged or hostile index file) ask for texts longer than
// any table holds, or for positions past any number: each use is an argument error, in
// bounded time and memory, and nothing but the runtime error leaves the table layer.
TEST(DamagedTagExpression, AskingForTheImpossibleIsAnArgumentError) {
  TempDrive drive;
  workspace().closeAll();
  Table::create(drive.win("t.dbf"), {{"KOD", 'C', 8, 0}, {"N", 'N', 10, 2}});
  {
    Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
    for (int i = 1; i <= 20; ++i) {
      t.appendBlank();
      t.put("KOD", Value("K" + std::to_string(i)));
      t.put("N", Value(i * 1.5));
    }
    index::indexOn(t, index::TagSpec("T", "KOD", "N>0"));
    workspace().closeAll();
  }
  const std::string sound = drive.read("t.cdx"), table = drive.read("t.dbf");
  const std::size_t pool = sound.find(std::string("KOD\0N>0\0", 8));
  ASSERT_NE(pool, std::string::npos);
  struct Case {
    const char* key;
    const char* condition;
    bool argumentError;  // on the append (the key and condition of the new record)
  } cases[] = {
      {"KOD", "STR(N,2000000000)=\"1\"", true},
      {"KOD", "STR(N,10,2000000000)=\"1\"", true},
      {"KOD", "STRZERO(N,2000000000)=\"1\"", true},
      {"KOD", "STR(N,-2000000000)=\"\"", false},
      {"KOD", "LEFT(KOD,1000000000000)=\"K\"", false},
      {"KOD", "SUBSTR(KOD,-1000000000000,1000000000000)=\"K\"", false},
      {"KOD", "RIGHT(KOD,-1000000000000)=\"\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " FOR " + c.condition);
    std::string cdx = sound;
    std::string exprs = std::string(c.key) + '\0' + c.condition + '\0';
    exprs.resize(std::max<std::size_t>(exprs.size(), 9), '\0');
    cdx.replace(pool, exprs.size(), exprs);
    drive.write("t.cdx", cdx);
    drive.write("t.dbf", table);
    try {
      Table& t = workspace().use(drive.win("t.dbf"), "t", true, false);
      t.setOrder("T");
      ASSERT_TRUE(t.appendBlank());
      t.put("KOD", Value("NOWY"));
      t.put("N", Value(1.0));
      t.commit();
      EXPECT_FALSE(c.argumentError) << "the new record was indexed";
    } catch (const RuntimeError& e) {
      EXPECT_TRUE(c.argumentError) << e.what();
      EXPECT_EQ(e.description, "Argument error") << e.what();
    }
    try {
      workspace().closeAll();
    } catch (const RuntimeError&) {
    }
  }
}

// The table's side of the index contract: every change reaches the open index files, and
// movements and seeks follow the controlling order, passing over hidden records. The index
// here keeps one character field's raw bytes in memory, ordered bytewise.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/memory_index.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::MemoryIndex;
using tav::test::TempDrive;

namespace {

// Records: 1 "ccc", 2 "aaa", 3 "bbb", 4 "abx", 5 "bbb", 6 "aab"
const std::vector<std::string> kKeys = {"ccc", "aaa", "bbb", "abx", "bbb", "aab"};

std::unique_ptr<Table> makeTable(TempDrive& t, MemoryIndex*& index) {
  const std::string path = t.win("k.dbf");
  Table::create(path, {{"KOD", 'C', 3, 0}, {"N", 'N', 3, 0}});
  auto tb = openTable(path, true, false);
  auto bag = std::make_unique<MemoryIndex>(*tb, "KOD");
  index = bag.get();
  tb->addIndex(std::move(bag));
  for (const auto& k : kKeys) {
    tb->appendBlank();
    tb->put("KOD", Value(k));
    tb->put("N", Value(static_cast<int>(tb->recNo())));
  }
  tb->setOrder("kod");
  return tb;
}

std::vector<std::uint32_t> walk(Table& tb, bool backward = false) {
  std::vector<std::uint32_t> out;
  if (backward)
    for (tb.goBottom(); !tb.bof(); tb.skip(-1)) out.push_back(tb.recNo());
  else
    for (tb.goTop(); !tb.eof(); tb.skip()) out.push_back(tb.recNo());
  return out;
}

}  // namespace

TEST(DbfIndexHooks, ChangesReachTheIndexOnceTheRecordIsLeft) {
  TempDrive t;
  MemoryIndex* index = nullptr;
  auto tb = makeTable(t, index);
  EXPECT_EQ(index->appended, 6);
  EXPECT_EQ(index->recnos(), (std::vector<std::uint32_t>{2, 6, 4, 3, 5, 1}));

  tb->goTo(1);
  tb->put("KOD", Value("a"));
  tb->put("N", Value(9));  // two writes, one change
  tb->skip(0);
  EXPECT_EQ(index->changed, 1);
  EXPECT_EQ(index->recnos(), (std::vector<std::uint32_t>{1, 2, 6, 4, 3, 5}));

  tb->deleteRecord();
  tb->commit();
  EXPECT_EQ(index->changed, 2);
  EXPECT_GE(index->flushed, 1);
  tb->pack();
  EXPECT_EQ(index->rebuilt, 2);
  EXPECT_EQ(index->recnos(), (std::vector<std::uint32_t>{1, 5, 3, 2, 4}));
  tb->zap();
  EXPECT_EQ(index->rebuilt, 3);
  EXPECT_TRUE(index->recnos().empty());
}

TEST(DbfIndexHooks, MovementsFollowTheOrderAndPassHiddenRecords) {
  TempDrive t;
  MemoryIndex* index = nullptr;
  auto tb = makeTable(t, index);
  EXPECT_EQ(walk(*tb), (std::vector<std::uint32_t>{2, 6, 4, 3, 5, 1}));
  EXPECT_EQ(walk(*tb, true), (std::vector<std::uint32_t>{1, 5, 3, 4, 6, 2}));
  tb->goTo(6);
  tb->deleteRecord();
  tb->goTo(1);
  tb->deleteRecord();
  EXPECT_EQ(walk(*tb), (std::vector<std::uint32_t>{2, 4, 3, 5}));
  EXPECT_EQ(walk(*tb, true), (std::vector<std::uint32_t>{5, 3, 4, 2}));
  EXPECT_EQ(tb->setOrder(""), "KOD");
  EXPECT_EQ(walk(*tb), (std::vector<std::uint32_t>{2, 3, 4, 5}));
  EXPECT_EQ(tb->setOrder("KOD"), "");
}

// Seeks: prefix keys, soft and exact, first and last of equal keys, and first matches
// that are deleted and hidden.
TEST(DbfIndexHooks, SeekPassesHiddenRecordsAndKeepsSoftPositions) {
  TempDrive t;
  MemoryIndex* index = nullptr;
  auto tb = makeTable(t, index);
  tb->goTo(3);
  tb->deleteRecord();  // the first "bbb"
  tb->goTo(2);
  tb->deleteRecord();  // "aaa", the first of the prefix "a"
  struct Case {
    std::string key;
    bool soft, last;
    bool found;
    std::uint32_t recno;  // 7: end of file
  };
  const std::vector<Case> cases = {
      {"bbb", false, false, true, 5},  {"bbb", false, true, true, 5},  {"a", false, false, true, 6},
      {"a", true, true, true, 4},      {"aaa", false, false, false, 7}, {"aaa", true, false, false, 6},
      {"abc", true, false, false, 4},  {"abz", true, false, false, 5},  {"abc", false, false, false, 7}, {"zzz", true, false, false, 7},
      {"b", false, false, true, 5},    {"ccc", false, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + (c.soft ? " soft" : "") + (c.last ? " last" : ""));
    EXPECT_EQ(tb->seek(Value(c.key), c.soft, c.last), c.found);
    EXPECT_EQ(tb->found(), c.found);
    EXPECT_EQ(tb->recNo(), c.recno);
    EXPECT_EQ(tb->eof(), c.recno == 7);
  }
  tav::ScopedFlag shown(tav::settings().deletedHidden, false);
  EXPECT_TRUE(tb->seek(Value("aaa"), false));
  EXPECT_EQ(tb->recNo(), 2u);
}

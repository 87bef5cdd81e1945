// The table's side of the index contract: every change reaches the open index files, and
// movements and seeks follow the controlling order, passing over hidden records. The index
// here keeps one character field's raw bytes in memory, ordered bytewise.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::TempDrive;

namespace {

class MemoryIndex : public IndexBag, public Order {
 public:
  MemoryIndex(Table& table, std::string field) : table_(table), field_(table.fieldPos(field) - 1) {
    rebuild();
  }
  Order* order(const std::string& tag) override { return tag == "KOD" || tag == "kod" ? this : nullptr; }
  void recordAppended(const RecordImage& r) override {
    ++appended;
    entries_.insert({key(r), r.recno});
  }
  void recordChanged(const RecordImage& before, const RecordImage& after) override {
    ++changed;
    entries_.erase({key(before), before.recno});
    entries_.insert({key(after), after.recno});
  }
  void rebuild() override {
    ++rebuilt;
    entries_.clear();
    table_.scan([&](const RecordImage& r) { entries_.insert({key(r), r.recno}); });
  }
  void flush() override { ++flushed; }
  std::string path() const override { return "T:\\memory.idx"; }

  std::string tagName() const override { return "KOD"; }
  std::uint32_t first() override { return entries_.empty() ? 0 : entries_.begin()->second; }
  std::uint32_t last() override { return entries_.empty() ? 0 : entries_.rbegin()->second; }
  std::uint32_t next(std::uint32_t recno) override {
    auto it = entries_.find({key(table_.readRecord(recno)), recno});
    if (it == entries_.end() || ++it == entries_.end()) return 0;
    return it->second;
  }
  std::uint32_t prev(std::uint32_t recno) override {
    auto it = entries_.find({key(table_.readRecord(recno)), recno});
    if (it == entries_.end() || it == entries_.begin()) return 0;
    return (--it)->second;
  }
  SeekResult seek(const Value& k, bool soft, bool last) override {
    const std::string& s = k.text();
    auto matches = [&](const Entry& e) { return e.first.compare(0, s.size(), s) == 0; };
    auto it = entries_.lower_bound({s, 0});
    if (it != entries_.end() && matches(*it)) {
      if (last)
        while (std::next(it) != entries_.end() && matches(*std::next(it))) ++it;
      return {true, it->second};
    }
    return {false, soft && it != entries_.end() ? it->second : 0};
  }

  std::vector<std::uint32_t> recnos() const {
    std::vector<std::uint32_t> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }
  int appended = 0, changed = 0, rebuilt = 0, flushed = 0;

 private:
  using Entry = std::pair<std::string, std::uint32_t>;
  std::string key(const RecordImage& r) const {
    const FieldDesc& f = table_.layout().field(field_);
    return std::string(r.bytes + f.offset, static_cast<std::size_t>(f.length));
  }
  Table& table_;
  int field_;
  std::set<Entry> entries_;
};

// Records: 1 "ccc", 2 "aaa", 3 "bbb", 4 "abx", 5 "bbb", 6 "aab"
const std::vector<std::string> kKeys = {"ccc", "aaa", "bbb", "abx", "bbb", "aab"};

std::unique_ptr<Table> makeTable(TempDrive& t, MemoryIndex*& index) {
  const std::string path = t.win("k.dbf");
  Table::create(path, {{"KOD", 'C', 3, 0}, {"N", 'N', 3, 0}});
  auto tb = Table::open(path, true, false);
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

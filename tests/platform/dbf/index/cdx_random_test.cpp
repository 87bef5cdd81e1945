// Long random sequences of table changes on a table with several tags: after every step
// each tag of the open compound index holds exactly what a fresh build over the same
// records holds, and at intervals the file passes the structure checker and Perl reads
// every tag in the order the table layer walks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using namespace tav::literals;
using tav::test::TempDrive;
using tav::test::ix::MemorySource;

namespace {

const std::vector<FieldDesc> kFields = {
    {"K", 'C', 12, 0}, {"N", 'N', 9, 2}, {"D", 'D', 8, 0}, {"LONG", 'C', 240, 0}};

// Text tags, numeric and date tags, a descending tag, FOR tags (one on the deletion mark)
// and a key of the greatest length.
const TagSpec kTags[] = {
    TagSpec("K", "k"),
    TagSpec("KUD", "upper(k)", "", false, true),
    TagSpec("KN", "k+str(n,9,2)"),
    TagSpec("NUM", "n"),
    TagSpec("DAT", "d"),
    TagSpec("FORPLUS", "dtos(d)+k", "n > 0"),
    TagSpec("LIVE", "k", ".not. deleted()"),
    TagSpec("DESK", "descend(k)+strzero(n,9,2)"),
    TagSpec("LONG", "long"),
};

// Keys that collide, empty keys, keys of the full width, Polish letters in both cases,
// a key with a byte below the blank.
std::string pickText(std::mt19937& rng) {
  static const std::vector<std::string_view> pool = {
      "", "a", "A", "ą"_852, "Ą"_852, "ab", "ab ", "Łódź"_852, "lodz", "LODZ", "ŻŻŻŻŻŻŻŻŻŻŻŻ"_852,
      "zzzzzzzzzzzz", "Zzzzzzzzzzz", "a\x1f", "ść"_852, "Ść"_852, "0001", "1"};
  static const std::string letters("AĄBCĆŁŃÓŚŹŻaąbcćłńóśźż019 "_852);
  if (rng() % 3) return std::string(pool[rng() % pool.size()]);
  std::string s;
  const int n = static_cast<int>(rng() % 13);
  for (int i = 0; i < n; ++i) s += letters[rng() % letters.size()];
  return s;
}

std::string pickLong(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return "";
    case 1: return std::string(240, 'x');
    // Long shared prefixes that differ near the end: long duplicate counts.
    case 2: return std::string(230, 'x') + std::to_string(rng() % 50);
    default: return std::string(rng() % 240, "ąbć"_852[rng() % 3]);
  }
}

void fillRecord(Table& t, std::mt19937& rng) {
  t.put("K", Value(pickText(rng)));
  const int cents = static_cast<int>(rng() % 20001) - 10000;
  t.put("N", Value(rng() % 5 == 0 ? 0.0 : cents / 100.0));
  t.put("D", rng() % 6 == 0 ? Value(Date{}) : Value(Date{Date::fromYmd(2020, 1, 1).jd + static_cast<int>(rng() % 900)}));
  t.put("LONG", Value(pickLong(rng)));
}

// Record numbers of a tag in its order, as the table layer walks it.
std::vector<std::uint32_t> walk(Order& o, std::size_t limit) {
  std::vector<std::uint32_t> r;
  for (std::uint32_t x = o.first(); x != 0 && r.size() <= limit; x = o.next(x)) r.push_back(x);
  return r;
}

// The same walk backwards, turned round.
std::vector<std::uint32_t> walkBack(Order& o, std::size_t limit) {
  std::vector<std::uint32_t> r;
  for (std::uint32_t x = o.last(); x != 0 && r.size() <= limit; x = o.prev(x)) r.push_back(x);
  std::reverse(r.begin(), r.end());
  return r;
}

class RandomChanges {
 public:
  RandomChanges() {
    workspace().closeAll();
    Table::create(drive.win("r.dbf"), kFields);
    Table& t = table();
    for (const auto& def : kTags) indexOn(t, def);
  }
  ~RandomChanges() { workspace().closeAll(); }

  Table& table() {
    if (Table* t = workspace().find("r")) return *t;
    return workspace().use(drive.win("r.dbf"), "r", true, false);
  }

  // Every tag of the open file against a fresh build over the table's records.
  void compareWithFreshBuild(const std::string& step) {
    Table& t = table();
    auto src = std::make_shared<MemorySource>(kFields);
    t.scan([&](const RecordImage& r) { src->records.emplace_back(r.bytes, t.layout().recordLength()); });
    auto fresh = CdxIndex::create(drive.win("fresh.cdx"), src);
    CdxIndex* open = structuralIndex(t);
    ASSERT_NE(open, nullptr) << step;
    ASSERT_EQ(open->tagNames().size(), std::size(kTags)) << step;
    for (const auto& def : kTags) {
      Order& want = fresh->createTag(def);
      Order* got = open->order(def.name);
      ASSERT_NE(got, nullptr) << step;
      const std::size_t limit = src->records.size() + 1;
      const auto w = walk(want, limit);
      const auto g = walk(*got, limit);
      ASSERT_EQ(g, w) << step << ", tag " << def.name;
      ASSERT_EQ(walkBack(*got, limit), w) << step << ", tag " << def.name << " backwards";
    }
    fresh->close();
  }

  // The structure checker and Perl on the file as it stands (written out by a commit).
  void checkFile(const std::string& step) {
    Table& t = table();
    t.commit();
    auto check = test::ix::checkStructure(drive.host("r.cdx"), "NUM=N DAT=D");
    ASSERT_EQ(check.status, 0) << step << "\n" << check.out.substr(0, 3000);
    EXPECT_EQ(test::ix::perlTags(drive.host("r.cdx")).size(), std::size(kTags)) << step;
    CdxIndex* open = structuralIndex(t);
    for (const auto& def : kTags) {
      // Numeric and date keys are binary: Perl decodes them by their type.
      const char type = def.name == "NUM" ? 'N' : def.name == "DAT" ? 'D' : 'C';
      const test::ix::PerlTag tag = test::ix::perlDump(drive.host("r.cdx"), def.name, type);
      std::vector<std::uint32_t> perlOrder;
      for (const auto& e : tag.entries) perlOrder.push_back(e.first);
      auto walked = walk(*open->order(def.name), perlOrder.size() + 1);
      if (def.descending) std::reverse(walked.begin(), walked.end());
      ASSERT_EQ(perlOrder, walked) << step << ", tag " << def.name;
    }
  }

  TempDrive drive;
  ScopedFlag hidden{settings().deletedHidden, false};
};

}  // namespace

TEST(CdxRandomChanges, OpenIndexEqualsAFreshBuildAfterEveryStep) {
  RandomChanges f;
  std::mt19937 rng(20240611);
  const int kSteps = 1500;
  for (int step = 1; step <= kSteps; ++step) {
    Table& t = f.table();
    const std::uint32_t n = t.lastRec();
    const unsigned op = rng() % 100;
    std::string what;
    if (op < 40 || n < 5) {
      what = "append";
      t.appendBlank();
      fillRecord(t, rng);
    } else if (op < 70) {
      what = "replace";
      t.goTo(1 + rng() % n);
      if (rng() % 2) t.put("K", Value(pickText(rng)));
      else fillRecord(t, rng);
    } else if (op < 84) {
      what = "delete";
      t.goTo(1 + rng() % n);
      t.deleteRecord();
    } else if (op < 95) {
      what = "recall";
      t.goTo(1 + rng() % n);
      t.recall();
    } else if (op < 98) {
      what = "pack";
      t.pack();
    } else if (op < 99 && n > 200) {
      what = "zap";
      t.zap();
    } else {
      what = "reopen";
      workspace().closeAll();
    }
    f.table().commit();
    const std::string label = "step " + std::to_string(step) + " (" + what + ")";
    f.compareWithFreshBuild(label);
    if (::testing::Test::HasFatalFailure()) return;
    if (step % 250 == 0) {
      f.checkFile(label);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

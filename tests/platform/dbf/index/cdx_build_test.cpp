// CDX files built by the table layer, read back by Perl XBase and checked by the structure checker.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "platform/core/codepage.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/key.h"
#include "platform/dbf/index/ntx.h"
#include "platform/win/path.h"
#include "support/temp_drive.h"
#include "platform/dbf/index/index_support.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using namespace tav::literals;
using tav::test::ix::MemorySource;
using tav::test::TempDrive;

namespace {

std::vector<FieldDesc> ledgerFields() {
  return {{"KEY", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}, {"RMC", 'C', 6, 0}, {"MC", 'N', 2, 0}};
}

// Random text over the Polish alphabet (both cases), blanks and digits, of varied length.
std::string randomText(std::mt19937& rng, int width) {
  static const std::string letters(
      "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż0123456789 "_852);
  std::uniform_int_distribution<int> len(0, width), pick(0, static_cast<int>(letters.size()) - 1);
  std::string s;
  int n = len(rng);
  for (int i = 0; i < n; ++i) s += letters[static_cast<std::size_t>(pick(rng))];
  return s;
}

void fill(MemorySource& src, std::uint32_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> day(0, 4000), cents(-5000000, 5000000), month(1, 12);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t r = src.append();
    src.put(r, "KEY", randomText(rng, 10));
    // Every 50th date is empty.
    src.put(r, "DATA", i % 50 == 7 ? Date{} : Date{Date::fromYmd(2015, 1, 1).jd + day(rng)});
    src.put(r, "KWOTA", cents(rng) / 100.0);
    src.put(r, "RMC", formatNumber(2015 + i % 12, 4, 0) + formatNumber(month(rng), 2, 0));
    src.put(r, "MC", static_cast<double>(month(rng)));
  }
}

}  // namespace

TEST(CdxBuild, SmallFileReadsBackInPerl) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(ledgerFields());
  fill(*src, 300, 1);
  auto cdx = CdxIndex::create(drive.win("t.cdx"), src);
  cdx->createTag({"key", "key"});
  cdx->createTag({"dat", "dtos(data)+key"});
  cdx->createTag({"kw", "kwota"});
  cdx->close();
  auto check = test::ix::checkStructure(drive.host("t.cdx"), "KW=N");
  EXPECT_EQ(check.status, 0) << check.out;
  auto tags = test::ix::perlTags(drive.host("t.cdx"));
  EXPECT_EQ(tags, (std::vector<std::string>{"DAT", "KEY", "KW"}));
  auto dump = test::ix::perlDump(drive.host("t.cdx"), "KEY");
  std::vector<std::pair<std::uint32_t, std::string>> want;
  for (std::uint32_t r = 1; r <= src->recordCount(); ++r) want.emplace_back(r, src->raw(r).substr(1, 10));
  test::ix::sortEntries(want, true);
  ASSERT_EQ(dump.entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(dump.entries[i].first, want[i].first) << i;
    EXPECT_EQ(test::ix::rtrim(dump.entries[i].second), test::ix::rtrim(want[i].second)) << i;
  }
}

namespace {

struct TagCase {
  const char* name;
  const char* key;
  const char* condition;
  bool descending;
  char perlType;  // how Perl decodes the keys
};

// The tags of the large file: text, numeric and date keys, descend(), strzero(), dtos(),
// a FOR tag and a descending tag.
const TagCase kTags[] = {
    {"KEY", "key", "", false, 'C'},
    {"DAT", "dtos(data)+key", "", false, 'C'},
    {"KWOTA", "kwota", "", false, 'N'},
    {"DATA", "data", "", false, 'D'},
    {"KWZ", "strzero(kwota*100,14,0)", "", false, 'C'},
    {"HOUR", "rmc+descend(key)", "", false, 'C'},
    {"PLUS", "rmc+strzero(mc,2,0)", "kwota > 0", false, 'C'},
    {"KEYD", "upper(key)", "", true, 'C'},
};

std::string strzero(long long v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string s = std::string(static_cast<std::size_t>(width) - digits.size() - (v < 0 ? 1 : 0), '0') + digits;
  return v < 0 ? "-" + s : s;
}

// The key of a record as the test computes it, apart from the table layer.
std::string keyOf(const TagCase& t, const std::string& rec) {
  std::string key = rec.substr(1, 10), data = rec.substr(11, 8), kw = rec.substr(19, 12), rmc = rec.substr(31, 6),
              mc = rec.substr(37, 2);
  std::string n(t.name);
  if (n == "KEY") return key;
  if (n == "DAT") return data + key;
  if (n == "KWZ") return strzero(std::llround(std::stod(kw) * 100), 14);
  if (n == "HOUR") {
    std::string d = key;
    for (auto& c : d) c = static_cast<char>(c == 0 ? 0 : 256 - static_cast<unsigned char>(c));
    return rmc + d;
  }
  if (n == "PLUS") return rmc + strzero(std::stoll(mc), 2);
  if (n == "KEYD") {
    // a-z and the nine Polish letters of CP852.
    static const std::map<unsigned char, unsigned char> pl = {{0xA5, 0xA4}, {0x86, 0x8F}, {0xA9, 0xA8},
                                                              {0x88, 0x9D}, {0xE4, 0xE3}, {0xA2, 0xE0},
                                                              {0x98, 0x97}, {0xAB, 0x8D}, {0xBE, 0xBD}};
    for (auto& c : key) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b >= 'a' && b <= 'z') c = static_cast<char>(b - 32);
      else if (pl.count(b)) c = static_cast<char>(pl.at(b));
    }
    return key;
  }
  return {};
}

// Expected (recno, key) pairs of a tag in physical (ascending) order.
std::vector<std::pair<std::uint32_t, std::string>> expected(const TagCase& t, MemorySource& src) {
  std::vector<std::pair<std::uint32_t, std::string>> v;
  std::string name(t.name);
  if (name == "KWOTA" || name == "DATA") {
    std::vector<std::pair<double, std::uint32_t>> nums;
    for (std::uint32_t r = 1; r <= src.recordCount(); ++r) {
      const std::string& rec = src.raw(r);
      double x = name == "KWOTA" ? std::stod(rec.substr(19, 12)) : double(Date::fromDtos(rec.substr(11, 8)).jd);
      nums.emplace_back(x, r);
    }
    std::sort(nums.begin(), nums.end());
    for (auto& [x, r] : nums) {
      std::string k;
      if (name == "DATA") k = x == 0 ? "0" : Date{static_cast<std::int32_t>(x)}.dtos();
      else k = std::to_string(x);
      v.emplace_back(r, k);
    }
    return v;
  }
  for (std::uint32_t r = 1; r <= src.recordCount(); ++r) {
    const std::string& rec = src.raw(r);
    if (name == "PLUS" && !(std::stod(rec.substr(19, 12)) > 0)) continue;
    v.emplace_back(r, keyOf(t, rec));
  }
  test::ix::sortEntries(v, true);
  return v;
}

void compareWithPerl(const std::string& host, MemorySource& src, CdxIndex& cdx) {
  auto check = test::ix::checkStructure(host, "KWOTA=N DATA=D");
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 3000);
  EXPECT_GE(test::ix::checkerFigure(check.out, "KEY", "levels"), 3) << check.out;
  EXPECT_EQ(test::ix::checkerFigure(check.out, "KEY", "entry"), 4) << check.out;
  std::vector<std::string> names;
  for (const auto& t : kTags) names.push_back(t.name);
  std::vector<std::string> perlNames = test::ix::perlTags(host);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(perlNames, names);
  for (const auto& t : kTags) {
    SCOPED_TRACE(t.name);
    auto want = expected(t, src);
    auto got = test::ix::perlDump(host, t.name, t.perlType);
    EXPECT_NE(got.header.find(std::string("descending=") + (t.descending ? "1" : "0")), std::string::npos)
        << got.header;
    ASSERT_EQ(got.entries.size(), want.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < want.size() && bad < 5; ++i) {
      bool same = got.entries[i].first == want[i].first;
      if (t.perlType == 'N') same = same && std::fabs(std::stod(got.entries[i].second) - std::stod(want[i].second)) < 1e-6;
      else same = same && test::ix::rtrim(got.entries[i].second) == test::ix::rtrim(want[i].second);
      if (!same) {
        ++bad;
        ADD_FAILURE() << "entry " << i << ": perl " << got.entries[i].first << " '" << got.entries[i].second
                      << "', expected " << want[i].first << " '" << want[i].second << "'";
      }
    }
    // The table layer's own movement through the order.
    Order* o = cdx.order(t.name);
    ASSERT_NE(o, nullptr);
    std::vector<std::uint32_t> walk;
    for (std::uint32_t r = o->first(); r != 0 && walk.size() <= want.size(); r = o->next(r)) walk.push_back(r);
    std::vector<std::uint32_t> wantWalk;
    for (auto& e : want) wantWalk.push_back(e.first);
    if (t.descending) std::reverse(wantWalk.begin(), wantWalk.end());
    EXPECT_EQ(walk, wantWalk);
  }
}

}  // namespace

// More than 70,000 records: three levels and more, four-byte leaf entries; then changes
// that split pages, empty them and merge them, and appends that reuse the freed pages.
TEST(CdxBuild, LargeFileMatchesPerlBeforeAndAfterChanges) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(ledgerFields());
  fill(*src, 72000, 7);
  auto cdx = CdxIndex::create(drive.win("big.cdx"), src);
  for (const auto& t : kTags) cdx->createTag(TagSpec(t.name, t.key, t.condition, false, t.descending));
  cdx->flush();
  {
    SCOPED_TRACE("after the build");
    compareWithPerl(drive.host("big.cdx"), *src, *cdx);
  }

  std::mt19937 rng(99);
  auto change = [&](std::uint32_t r, auto&& edit) {
    std::string before = src->raw(r);
    edit(r);
    cdx->recordChanged(RecordImage{r, before.data()}, RecordImage{r, src->raw(r).data()});
  };
  // Updates spread over the whole file.
  for (int i = 0; i < 6000; ++i) {
    std::uint32_t r = 1 + rng() % src->recordCount();
    change(r, [&](std::uint32_t x) {
      src->put(x, "KEY", randomText(rng, 10));
      src->put(x, "KWOTA", -static_cast<double>(rng() % 100000) / 100.0);
    });
  }
  // A block of records leaves the FOR tag and moves to the far end of the text tags:
  // whole pages empty and neighbours merge.
  for (std::uint32_t r = 20001; r <= 50000; ++r) {
    change(r, [&](std::uint32_t x) {
      src->put(x, "KWOTA", 0.0);
      src->put(x, "KEY", std::string("żżż"_852) + std::to_string(x % 1000));
    });
  }
  // Appends, one by one, into the freed pages.
  for (int i = 0; i < 9000; ++i) {
    std::uint32_t r = src->append();
    src->put(r, "KEY", randomText(rng, 10));
    src->put(r, "DATA", Date::fromYmd(2020, 1 + i % 12, 1 + i % 28));
    src->put(r, "KWOTA", static_cast<double>(i % 700) - 100.0);
    src->put(r, "RMC", "2024" + formatNumber(1 + i % 12, 2, 0));
    src->put(r, "MC", static_cast<double>(1 + i % 12));
    cdx->recordAppended(RecordImage{r, src->raw(r).data()});
  }
  cdx->flush();
  SCOPED_TRACE("after the changes");
  compareWithPerl(drive.host("big.cdx"), *src, *cdx);
}

// Two shared opens of one file (as two workstations): each sees the other's changes.
TEST(CdxShared, ChangesOfOneOpenAreSeenByTheOther) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(ledgerFields());
  fill(*src, 2000, 3);
  auto a = CdxIndex::create(drive.win("s.cdx"), src, win::Share::Shared);
  Order& byKeyA = a->createTag({"key", "key"});
  auto b = CdxIndex::open(drive.win("s.cdx"), src, win::Share::Shared);
  Order* byKeyB = b->order("KEY");
  ASSERT_NE(byKeyB, nullptr);
  EXPECT_FALSE(byKeyB->seek(Value("~~~"), false, false).found);

  // A appends; B finds the new key and walks over it.
  std::uint32_t r = src->append();
  src->put(r, "KEY", "~~~");
  a->recordAppended(RecordImage{r, src->raw(r).data()});
  auto found = byKeyB->seek(Value("~~~"), false, false);
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.recno, r);
  // B changes a key; A's order follows, and a tag that B adds is in A's list.
  std::string before = src->raw(1);
  src->put(1, "KEY", "~~~~");
  b->recordChanged(RecordImage{1, before.data()}, RecordImage{1, src->raw(1).data()});
  EXPECT_EQ(byKeyA.last(), 1u);
  b->createTag({"kw", "kwota"});
  ASSERT_NE(a->order("KEY"), nullptr);
  EXPECT_EQ(a->order("KEY")->first(), byKeyB->first());
  EXPECT_EQ(a->tagNames(), (std::vector<std::string>{"KEY", "KW"}));
  a->close();
  b->close();
  auto check = test::ix::checkStructure(drive.host("s.cdx"), "KW=N");
  EXPECT_EQ(check.status, 0) << check.out;
}

// A unique tag holds the first record of each key, also as records come and change.
TEST(CdxBuild, UniqueTagKeepsTheFirstRecordOfEachKey) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(ledgerFields());
  const char* keys[] = {"b", "a", "b", "c", "a"};
  for (const char* k : keys) src->put(src->append(), "KEY", k);
  auto cdx = CdxIndex::create(drive.win("u.cdx"), src);
  Order& o = cdx->createTag(TagSpec("u", "key", "", true));
  auto walk = [&] {
    std::vector<std::uint32_t> r;
    for (std::uint32_t x = o.first(); x != 0; x = o.next(x)) r.push_back(x);
    return r;
  };
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{2, 1, 4}));
  std::uint32_t r = src->append();
  src->put(r, "KEY", "c");
  cdx->recordAppended(RecordImage{r, src->raw(r).data()});
  r = src->append();
  src->put(r, "KEY", "d");
  cdx->recordAppended(RecordImage{r, src->raw(r).data()});
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{2, 1, 4, 7}));
  std::string before = src->raw(1);
  src->put(1, "KEY", "e");
  cdx->recordChanged(RecordImage{1, before.data()}, RecordImage{1, src->raw(1).data()});
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{2, 4, 7, 1}));
  cdx->close();
  auto perl = test::ix::perlDump(drive.host("u.cdx"), "U");
  EXPECT_NE(perl.header.find("options=0x61"), std::string::npos) << perl.header;
  EXPECT_EQ(perl.entries.size(), 4u);
}

// An NTX file of several levels: Perl reads the keys in order, and the table layer reads the
// file it wrote back in the same order.
TEST(NtxFile, SeveralLevelsReadBackByPerlAndTheTableLayer) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(ledgerFields());
  fill(*src, 6000, 11);
  {
    auto ntx = NtxIndex::create(drive.win("k.ntx"), src, "klucz", "key");
    EXPECT_EQ(ntx->tagName(), "KLUCZ");
  }
  std::vector<std::pair<std::uint32_t, std::string>> want;
  for (std::uint32_t r = 1; r <= src->recordCount(); ++r) want.emplace_back(r, src->raw(r).substr(1, 10));
  test::ix::sortEntries(want, true);
  auto perl = test::ix::perlDump(drive.host("k.ntx"), "-");
  ASSERT_EQ(perl.entries.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(perl.entries[i].first, want[i].first) << i;
    ASSERT_EQ(test::ix::rtrim(perl.entries[i].second), test::ix::rtrim(want[i].second)) << i;
  }
  auto again = NtxIndex::open(drive.win("k.ntx"), src);
  std::vector<std::uint32_t> walk, wantWalk;
  for (std::uint32_t r = again->first(); r != 0 && walk.size() <= want.size(); r = again->next(r)) walk.push_back(r);
  for (auto& e : want) wantWalk.push_back(e.first);
  EXPECT_EQ(walk, wantWalk);
  // A numeric NTX key is text: negative numbers first.
  auto num = NtxIndex::create(drive.win("n.ntx"), src, "kw", "kwota");
  std::vector<std::pair<double, std::uint32_t>> byAmount;
  for (std::uint32_t r = 1; r <= src->recordCount(); ++r)
    byAmount.emplace_back(decodeField(src->layout().field(2), src->raw(r).data()).number(), r);
  std::sort(byAmount.begin(), byAmount.end());
  std::vector<std::uint32_t> numWalk, numWant;
  for (std::uint32_t r = num->first(); r != 0 && numWalk.size() <= byAmount.size(); r = num->next(r)) numWalk.push_back(r);
  for (auto& e : byAmount) numWant.push_back(e.second);
  EXPECT_EQ(numWalk, numWant);
}

// Character keys made straight from the record equal the keys of the general evaluation,
// and so do whole CDX files built with them, also for blank, damaged and odd field values.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "platform/core/codepage.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/key.h"
#include "platform/dbf/index/index_support.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using namespace tav::literals;
using tav::test::TempDrive;
using tav::test::ix::MemorySource;

namespace {

struct DirectKeys {
  explicit DirectKeys(bool on) { setDirectKeys(on); }
  ~DirectKeys() { setDirectKeys(true); }
};

std::vector<FieldDesc> fields() {
  return {{"KEY", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}, {"RMC", 'C', 6, 0},
          {"MC", 'N', 2, 0},   {"OK", 'L', 1, 0},   {"DATA2", 'D', 8, 0}};
}

// Stored date bytes: valid dates (a leap day among them), blanks and damaged ones.
const char* const kDates[] = {"20240115", "        ", "20240229", "21000229", "20240230", "20241301",
                              "00000101", "99991231", "2024 1 1", "abcdefgh", "00010101", "19991200"};

void putRaw(MemorySource& src, std::uint32_t r, const char* name, std::string_view bytes) {
  const FieldDesc& f = src.layout().field(src.layout().find(name));
  src.raw(r).replace(f.offset, bytes.size(), bytes);
}

// Records with random texts over the Polish alphabet in both cases (and any byte), blank
// fields, the dates above, negative amounts, amounts past the width, deleted records.
std::shared_ptr<MemorySource> records(std::uint32_t n) {
  auto src = std::make_shared<MemorySource>(fields());
  std::mt19937 rng(7);
  const std::string letters("AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż09 "_852);
  std::uniform_int_distribution<int> len(0, 10), pick(0, static_cast<int>(letters.size()) - 1), byte(0, 255),
      cents(-99999999, 99999999), month(1, 12);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = src->append();
    std::string k;
    for (int j = len(rng); j > 0; --j)
      k += i % 17 == 3 ? static_cast<char>(byte(rng)) : letters[static_cast<std::size_t>(pick(rng))];
    if (i % 11 != 5) src->put(r, "KEY", Value(k));
    putRaw(*src, r, "DATA", kDates[i % std::size(kDates)]);
    putRaw(*src, r, "DATA2", kDates[(i / 3) % std::size(kDates)]);
    if (i % 13 == 4) putRaw(*src, r, "KWOTA", "************");
    else if (i % 13 != 6) src->put(r, "KWOTA", Value(cents(rng) / 100.0));
    if (i % 9 != 2) src->put(r, "RMC", Value(formatNumber(2015 + i % 12, 4, 0) + formatNumber(month(rng), 2, 0)));
    if (i % 7 != 1) src->put(r, "MC", Value(static_cast<double>(i % 29 == 0 ? -month(rng) : month(rng))));
    if (i % 4 == 0) src->put(r, "OK", Value::logical(i % 8 == 0));
    if (i % 10 == 9) src->raw(r)[0] = '*';
  }
  return src;
}

struct Case {
  const char* key;
  bool direct;  // expected to be made straight from the record
};

// The key shapes of the firm database and some beyond them.
const Case kCases[] = {
    {"key", true},
    {"upper(key)", true},
    {"lower(key)", true},
    {"dtos(data)", true},
    {"dtos(data)+key", true},
    {"rmc+dtos(data)+key", true},
    {"key+rmc+dtos(data2)+dtos(data)", true},
    {"upper(key)+dtos(data)+rmc", true},
    {"key+str(mc,2,0)", true},
    {"str(mc,4,0)+key", true},
    {"rmc+strzero(mc,2,0)", true},
    {"key+str(kwota,5,1)", true},
    {"left(key,3)+dtos(data)", true},
    {"trim(key)+rmc", true},  // width from a blank record: keys cut to 6
    {"upper(key+rmc)", false},
    {"strzero(kwota*100,14,0)", false},
    {"iif(mc>6,key,rmc)", false},
    {"data", false},
    {"kwota", false},
    {"ok", false},
};

std::string fileBytes(const std::string& host) {
  std::ifstream f(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(DirectKeys, EqualTheGeneralEvaluationForEveryRecord) {
  auto src = records(600);
  const std::string blank(src->layout().recordLength(), ' ');
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    const Expression e = Expression::compile(c.key, src->scope());
    KeyMaker general = [&] {
      DirectKeys off(false);
      return KeyMaker(e, blank.data());
    }();
    const KeyMaker direct(e, blank.data());
    EXPECT_FALSE(general.direct());
    EXPECT_EQ(direct.direct(), c.direct);
    ASSERT_EQ(direct.length(), general.length());
    std::string a = "prefix", b = "prefix";
    for (std::uint32_t r = 1; r <= src->recordCount(); ++r) {
      const EvalContext ctx{src->record(r), r};
      general.append(ctx, a);
      direct.append(ctx, b);
    }
    EXPECT_EQ(a.size(), 6 + src->recordCount() * static_cast<std::size_t>(general.length()));
    EXPECT_TRUE(a == b);
  }
}

TEST(DirectKeys, BuildTheSameCdxFiles) {
  TempDrive drive;
  auto src = records(5000);
  auto build = [&](const std::string& file, bool direct) {
    DirectKeys mode(direct);
    auto cdx = CdxIndex::create(drive.win(file), src);
    int n = 0;
    for (const Case& c : kCases) cdx->createTag({"t" + std::to_string(n++), c.key});
    cdx->createTag({"u", "rmc+dtos(data)", "", true});
    cdx->createTag({"d", "upper(key)+dtos(data2)", "mc>3", false, true});
    // Several tags from one reading of the records.
    std::vector<Order*> made;
    cdx->createTags({{"m1", "dtos(data)+key"}, {"m2", "upper(key)"}, {"m3", "kwota"}}, made);
    cdx->close();
    return fileBytes(drive.host(file));
  };
  const std::string general = build("general.cdx", false);
  const std::string direct = build("direct.cdx", true);
  ASSERT_GT(general.size(), 100000u);
  EXPECT_TRUE(general == direct);
}

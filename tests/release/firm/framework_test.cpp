// The helpers every firm step shares: the guard and stamp, field adding by field count, the
// restartable template renewal, the tag lists, the rate parser and the VAT formulas.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/small_firm.h"
#include "tables/table_swap.h"

using namespace tav;
using namespace tav::release::firm;
using namespace tav::test::firm;
namespace fs = std::filesystem;

TEST(FirmFramework, RateOfACode) {
  const std::pair<const char*, double> cases[] = {
      {"23", 23}, {" 8", 8}, {"5", 5},     {"ZW", 0},    {"np I", 0},  {"np II", 0},
      {"OO", 0},  {"0 KR", 0}, {"0 WDT", 0}, {"0 EX", 0}, {"", 0},      {" 23  ", 23}};
  for (auto [code, rate] : cases) EXPECT_EQ(rateOf(code), rate) << "'" << code << "'";
}

TEST(FirmFramework, VatFromNetAndFromGross) {
  struct Case {
    bool net;
    double qty, unit;
    const char* code;
    LineAmounts want;
  } cases[] = {
      {false, 3, 10.00, " 8", {27.78, 2.22, 30.00}},
      {false, 1, 123.00, "23", {100.00, 23.00, 123.00}},
      {false, 1, 10.00, "8", {9.26, 0.74, 10.00}},
      {false, 1, 50.00, "ZW", {50.00, 0, 50.00}},
      {true, 2, 10.00, "23", {20.00, 4.60, 24.60}},
      {true, 2, 12.50, "23", {25.00, 5.75, 30.75}},
      {true, 3, 7.00, "0 WDT", {21.00, 0, 21.00}},
      {true, 1, 0.05, "23", {0.05, 0.01, 0.06}},  // 0.0115 rounds half away from zero
  };
  for (const Case& c : cases) {
    LineAmounts a = c.net ? vatFromNet(c.qty, c.unit, rateOf(c.code)) : vatFromGross(c.qty, c.unit, rateOf(c.code));
    EXPECT_DOUBLE_EQ(a.netto, c.want.netto) << c.qty << " x " << c.unit << " " << c.code;
    EXPECT_DOUBLE_EQ(a.vat, c.want.vat) << c.qty << " x " << c.unit << " " << c.code;
    EXPECT_DOUBLE_EQ(a.brutto, c.want.brutto) << c.qty << " x " << c.unit << " " << c.code;
  }
  EXPECT_FALSE(isZero(kEpsilon));
  EXPECT_FALSE(isNonZero(kEpsilon));
  EXPECT_FALSE(isPositive(kEpsilon));
  EXPECT_TRUE(hasNoAmounts(0.0000004, -0.0000005));
  EXPECT_FALSE(hasNoAmounts(0.0000006, -0.0000005));
}

// Look-ups from one pass over a table find the record that a seek in its controlling tag
// finds, for equal keys, deleted records, texts shorter and longer than the key, and tags
// that key the records otherwise.
TEST(FirmFramework, KeyedRecordsFindWhatTheTagSeeks) {
  using release::firm::test::Rec;
  using release::firm::test::SmallFirm;
  auto pad = [](std::string s, std::size_t n = 36) {
    s.resize(n, ' ');
    return s;
  };
  const std::vector<std::string> keys = {pad("K1"), "K1", "K", pad("k1"), pad("K12"), pad("K2"), pad("K3"),
                                         pad(""), "", pad("K1", 40) + "Z", pad("K12", 35)};
  for (const char* tagKey : {"", "UPPER(nr_ksef)", "LEFT(nr_ksef,2)", "nr_ksef+lpp"}) {
    for (bool hidden : {true, false}) {
      ScopedFlag deleted{settings().deletedHidden, hidden};
      SmallFirm f("026.01.037");
      auto inv = [](const char* nr, const char* lpp, bool deleted = false) {
        return Rec{{{"nr_ksef", dbf::Value(nr)}, {"lpp", dbf::Value(lpp)}}, deleted};
      };
      f.write("ksef_bs", "", {inv("K1", "1", true), inv("K1", "2"), inv("K1", "3"), inv("k1", "4"),
                              inv("K12", "5"), inv("K2", "6", true), inv("", "7"), inv("K12", "8")});
      f.index("ksef_bs");
      auto t = dbf::openTable(f.firm("ksef_bs.dbf"), true, false);
      if (*tagKey) dbf::index::indexOn(*t, dbf::index::TagSpec("ksef", tagKey));
      t->setOrder("ksef");
      KeyedRecords<std::uint32_t> records(*t, [](const dbf::RecordImage& r) { return r.recno; });
      // With deleted records shown, a filter hides the first three records from the seek.
      const int lpp = t->fieldPos("lpp");
      if (!hidden) t->setFilter([&t, lpp] { return t->get(lpp).text()[0] > '3'; });
      for (const std::string& key : keys) {
        const std::uint32_t* got = records.find(dbf::Value(key));
        const std::uint32_t want = t->seek(dbf::Value(key)) ? t->recNo() : 0;
        EXPECT_EQ(got ? *got : 0, want) << "tag " << tagKey << ", hidden " << hidden << ", key '" << key << "'";
      }
      t->close();
    }
  }
}

// A pass that changes the records a test picks from their images visits those records, in
// record order, and no other, for few and for many picked; deleted records count as
// movements show them.
TEST(FirmFramework, ChangeShownVisitsThePickedRecordsInOrder) {
  using release::firm::test::Rec;
  using release::firm::test::SmallFirm;
  constexpr int kRecords = 300;
  for (int every : {50, 2}) {  // 6 records picked of 300, then 150
    for (bool hidden : {true, false}) {
      ScopedFlag deleted{settings().deletedHidden, hidden};
      SmallFirm f("026.01.037");
      std::vector<Rec> recs;
      for (int i = 1; i <= kRecords; ++i)
        recs.push_back(Rec{{{"lpp", dbf::Value(std::to_string(i))}}, i % 7 == 0});
      f.write("ksef_bs", "", recs);
      auto t = dbf::openTable(f.firm("ksef_bs.dbf"), true, false);
      const int lpp = t->fieldPos("lpp"), nr = t->fieldPos("nr_ksef");
      const dbf::FieldDesc& lppField = t->field(lpp);
      std::vector<std::uint32_t> want, visited;
      for (std::uint32_t r = 1; r <= kRecords; ++r)
        if (r % every == 0 && !(hidden && r % 7 == 0)) want.push_back(r);
      changeShown(
          *t, [&](const dbf::RecordImage& r) { return std::stoi(fieldValue(*t, lppField, r).text()) % every == 0; },
          [&] {
            visited.push_back(t->recNo());
            t->put(nr, dbf::Value("X" + std::to_string(t->recNo())));
          });
      EXPECT_EQ(visited, want) << "every " << every << ", hidden " << hidden;
      std::vector<std::uint32_t> changed;
      for (std::uint32_t r = 1; r <= kRecords; ++r) {
        const dbf::RecordImage image = t->readRecord(r);
        if (fieldValue(*t, t->field(nr), image).text()[0] == 'X') changed.push_back(r);
      }
      EXPECT_EQ(changed, want) << "every " << every << ", hidden " << hidden;
      t->close();
    }
  }
}

TEST(FirmFramework, TagListsOfKsefAndCatalogueTables) {
  auto names = [](std::string_view t) {
    std::string s;
    for (const auto& tag : tagsOf(t)) s += tag.name + ":" + tag.key + ";";
    return s;
  };
  EXPECT_EQ(names("ksef_bs"), "dat:data_p1;lpp:lpp;kkk:is_k;ksef:nr_ksef;");
  EXPECT_EQ(names("KSEF_BZ"), names("ksef_bs"));
  EXPECT_EQ(names("ksef_bza"), "lpf:lppf+str(lp,4,0);lpp:lpp;");
  EXPECT_EQ(names("ksef_bzb"), "lpf:lppf+dekret+kas;kas:kas;");
  EXPECT_EQ(names("ksef_nip"), "nip:nip;");
  EXPECT_EQ(names("v_jpkd"), "rmc:rmc+nrk;");
  EXPECT_THROW(tagsOf("firma"), RuntimeError);
}

class FirmFrameworkWorld : public ::testing::Test {
 protected:
  World w;
  engine::FirmContext ctx = w.context();
  std::string dir = w.firmDir();
};

TEST_F(FirmFrameworkWorld, GuardAndStamp) {
  EXPECT_FALSE(isDone(ctx, stepVersion(7)));
  auto at = w.context(1, "026.01.007");
  EXPECT_TRUE(isDone(at, stepVersion(7)));
  EXPECT_FALSE(isDone(at, stepVersion(12)));
  stamp(ctx, stepVersion(12));
  auto r = records(dir + "wersja.dbf");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["baza"].text(), "026.01.012");
  EXPECT_DOUBLE_EQ(r[0]["nr"].number(), 26.01);
  EXPECT_EQ(r[0]["wariant"].text(), "012");
  EXPECT_EQ(storedWariant(ctx), "012");
  // A version table without a record gets one.
  rewrite(dir + "wersja.dbf", 0, nullptr);
  stamp(ctx, stepVersion(3));
  r = records(dir + "wersja.dbf");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["baza"].text(), "026.01.003");
}

TEST_F(FirmFrameworkWorld, FieldAddingByFieldCount) {
  // v_inne of release 25.12 has 13 fields; the list names one field it already has.
  ASSERT_EQ(fieldNames(dir + "v_inne.dbf").size(), 13u);
  const auto before = records(dir + "v_inne.dbf");
  static const NewField list[] = {{"KAS", 'C', 1, 0, dbf::Value("Q")},
                                  {"NR_KSEF", 'C', 36, 0, dbf::Value("X")},
                                  {"ILE", 'N', 4, 1, dbf::Value(2.5)}};
  EXPECT_FALSE(addFields(ctx, "v_inne", 13, list));  // at the threshold: nothing
  EXPECT_EQ(fieldNames(dir + "v_inne.dbf").size(), 13u);
  EXPECT_TRUE(addFields(ctx, "v_inne", 14, list));   // one below
  auto names = fieldNames(dir + "v_inne.dbf");
  ASSERT_EQ(names.size(), 15u);
  EXPECT_EQ(names[13], "nr_ksef");
  EXPECT_EQ(names[14], "ile");
  const auto after = records(dir + "v_inne.dbf");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i]["kas"], before[i]["kas"]);  // present: its values stay
    EXPECT_EQ(after[i]["nr_ksef"].text().substr(0, 1), "X");
    EXPECT_DOUBLE_EQ(after[i]["ile"].number(), 2.5);
    EXPECT_EQ(after[i]["nr_dok"], before[i]["nr_dok"]);
  }
  // A missing table raises, or is passed over when told so (never created).
  EXPECT_THROW(addFields(ctx, "nie_ma", 5, list), RuntimeError);
  EXPECT_FALSE(addFields(ctx, "nie_ma", 5, list, true));
  EXPECT_FALSE(w.drive.has("baza/firma1/nie_ma.dbf"));
}

// A table of the old layout with three records, one deleted, renewed on its template.
class Renewal3 : public FirmFrameworkWorld {
 protected:
  void SetUp() override {
    const auto& def = fixtures::table(fixtures::Place::Firm, "ksef_bsa");
    fs::remove(w.drive.host("baza/firma1/ksef_bsa.cdx"));
    fixtures::TableWriter t(dir + "ksef_bsa", fixtures::layoutAt(def, "025.12.010"));
    for (int i = 1; i <= 3; ++i) {
      t.append();
      t.set("lpp", dbf::Value("000000000" + std::to_string(i)));
      t.set("lppf", dbf::Value("0000000077"));
      t.set("lp", dbf::Value(i));
      t.set("towar", dbf::Value("towar " + std::to_string(i)));
      t.set("netto", dbf::Value(10.0 * i));
      if (i == 2) t.markDeleted();
    }
    t.close();
  }
  const Renewal r{"ksef_bsa", "absa"};
};

TEST_F(Renewal3, CarriesTheLiveRecordsInTheTemplateLayout) {
  renewOnTemplate(ctx, r);
  const std::string t = dir + "ksef_bsa.dbf";
  EXPECT_EQ(fieldNames(t), fieldNames(w.data + "str\\ksef_bsa.dbf"));
  auto recs = records(t);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["lpp"].text(), "0000000001");
  EXPECT_EQ(recs[1]["lpp"].text(), "0000000003");
  EXPECT_DOUBLE_EQ(recs[1]["netto"].number(), 30.0);
  EXPECT_EQ(trimRight(recs[1]["nazwa"].text()), "");  // new in the template: empty
  EXPECT_EQ(tagList(t), (std::vector<std::string>{"lpf:lppf+str(lp,4,0)", "lpp:lpp"}));
  EXPECT_FALSE(w.drive.has("baza/firma1/absa.dbf"));
  for (const auto& f : w.drive.names("baza/firma1")) EXPECT_NE(f[0], '~') << f;
  expectReadersAgree(dir);
}

TEST_F(Renewal3, MissingTemplateRaisesAndKeepsTheRecords) {
  fs::rename(w.drive.host("baza/str/ksef_bsa.dbf"), w.drive.host("baza/str/x.dbf"));
  EXPECT_THROW(renewOnTemplate(ctx, r), RuntimeError);
  EXPECT_EQ(records(dir + "ksef_bsa.dbf").size(), 2u);
  EXPECT_EQ(fieldNames(dir + "ksef_bsa.dbf")[2], "lp");  // still the old table
  // The rerun, with the template back, takes the old copy as its source.
  fs::rename(w.drive.host("baza/str/x.dbf"), w.drive.host("baza/str/ksef_bsa.dbf"));
  renewOnTemplate(ctx, r);
  EXPECT_EQ(records(dir + "ksef_bsa.dbf").size(), 2u);
  EXPECT_FALSE(w.drive.has("baza/firma1/absa.dbf"));
}

TEST_F(Renewal3, AnOldCopyLeftBehindIsTheSource) {
  // A run that stopped after its old copy and part of the table: the old copy holds the
  // records, the firm's table only what the stopped append had written.
  fs::copy_file(w.drive.host("baza/firma1/ksef_bsa.dbf"), w.drive.host("baza/firma1/absa.dbf"));
  rewrite(dir + "ksef_bsa.dbf", 1, [](dbf::Table& t, int) { t.put("lpp", dbf::Value("0000000001")); });
  EXPECT_TRUE(renewalInterrupted(ctx, std::span<const Renewal>(&r, 1)));
  renewOnTemplate(ctx, r);
  auto recs = records(dir + "ksef_bsa.dbf");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]["lpp"].text(), "0000000003");
  EXPECT_FALSE(renewalInterrupted(ctx, std::span<const Renewal>(&r, 1)));
}

TEST_F(FirmFrameworkWorld, EmptyingTheKsefFolders) {
  for (const char* f : {"ksef/a.xml", "ksef/r/b.txt", "ksef/r/log/c.log", "ksef/r/xml/d.xml",
                        "ksef/r/xml/inne/e.xml"})
    w.drive.write(std::string("baza/firma1/") + f, "x");
  emptyKsefFolders(ctx);  // ksef\w\ and below do not exist
  for (const char* f : {"ksef/a.xml", "ksef/r/b.txt", "ksef/r/log/c.log", "ksef/r/xml/d.xml"})
    EXPECT_FALSE(w.drive.has(std::string("baza/firma1/") + f)) << f;
  EXPECT_TRUE(w.drive.has("baza/firma1/ksef/r/xml/inne/e.xml"));
  EXPECT_TRUE(w.drive.has("baza/firma1/ksef/r/log"));
}

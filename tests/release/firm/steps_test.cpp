// Each step's work on a fixture firm of release 25.12: the cases its rules turn on, the
// tables read back by the independent readers, and the version it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/data.h"
#include "fixtures/layouts.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "readers.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "support/recording_time.h"
#include "tables/index_rebuild.h"

using namespace tav;
using namespace tav::release::firm;
using namespace tav::test::firm;
using dbf::Date;
using dbf::Value;
namespace fs = std::filesystem;

namespace {

// Builds a Date from year, month and day; every dated fixture below goes through it, while Date{}
// is written where a test wants no date at all.
Date ymd(int y, int m, int d) { return Date::fromYmd(y, m, d); }

// Fixture for one firm built by World. ctx and dir are initialised from w, so w must stay declared
// before them, because members are constructed in declaration order. ctx.firmVersion is read when
// the context is made and is not refreshed as steps run. Tests that need the version now on disk
// therefore take a new context from w.context().
class FirmSteps : public ::testing::Test {
 protected:
  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
  World w;
  // Steps report records they cannot convert through ctx.terr, which the Step007 tests and the
  // idempotence test inspect.
  engine::FirmContext ctx = w.context();
  std::string dir = w.firmDir();
  // Path of a firm table: t("wersja") gives dir followed directly by wersja.dbf, so dir must
  // already end in a separator.
  std::string t(std::string_view name) const { return dir + std::string(name) + ".dbf"; }

  // Each step stamps wersja with its own number. The single record must carry baza such as
  // 026.01.007, wariant 007 and nr 26.01, whichever step ran.
  void expectVersion(const char* baza, const char* wariant) {
    auto r = records(t("wersja"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]["baza"].text(), baza);
    EXPECT_EQ(r[0]["wariant"].text(), wariant);
    EXPECT_DOUBLE_EQ(r[0]["nr"].number(), 26.01);
  }
  // Fails on any name in the firm folder that starts with ~ or with one of the listed prefixes;
  // rfind(n, 0) == 0 is a prefix test. abz.dbf is such an old copy, and a failed Step007 run
  // leaves it behind, so a finished step must have removed all of them.
  void noWorkFiles() {
    for (const auto& f : w.drive.names("baza/firma1")) {
      EXPECT_NE(f[0], '~') << f;
      for (const char* n : {"abs.", "absa.", "abz.", "abza.", "as.", "aptu."})
        EXPECT_NE(f.rfind(n, 0), 0u) << f;
    }
  }
  // Runs every step of the table below `upTo` with the version read once.
  void runBefore(engine::Version upTo) {
    // The filter compares against ctx.firmVersion as read at construction. On the 25.12 fixture,
    // runBefore(stepVersion(7)) runs each table step below 007 in table order before the step
    // under test.
    for (const auto& s : firmSteps())
      if (s.version < upTo && ctx.firmVersion < s.version) s.run(ctx);
  }
};

}  // namespace

// Step 001 must leave ksef_dat empty and shaped like its template in the str folder, and must drop
// the index and memo files the test plants first.
TEST_F(FirmSteps, Step001EmptiesKsefDatOnItsTemplate) {
  // Guards the premise: without records beforehand, the emptiness check after the step would prove
  // nothing.
  ASSERT_FALSE(records(t("ksef_dat")).empty());
  // A cdx with tag lpp and a stale fpt are created so the test can require both to be gone
  // afterwards.
  tables::INDEXON(dir + "ksef_dat", {{"lpp", "lpp"}});
  w.drive.write("baza/firma1/ksef_dat.fpt", "stale memo");
  EXPECT_TRUE(I_26_01_001(ctx));
  EXPECT_TRUE(records(t("ksef_dat")).empty());
  EXPECT_EQ(fieldNames(t("ksef_dat")), fieldNames(w.data + "str\\ksef_dat.dbf"));
  EXPECT_FALSE(w.drive.has("baza/firma1/ksef_dat.cdx"));
  EXPECT_FALSE(w.drive.has("baza/firma1/ksef_dat.fpt"));
  expectVersion("026.01.001", "001");
  noWorkFiles();
}

TEST_F(FirmSteps, Step003KeepsJpkPeriodsFromOctober2020) {
  // Five periods: 202009 lies before October 2020 and the blank one has no period, so both are
  // dropped; 202511 is deleted beforehand. Only 202010 and 202512 remain, in that order.
  rewrite(t("v_jpkd"), 5, [](dbf::Table& tb, int i) {
    const char* rmc[] = {"202009", "202010", "202512", "202511", ""};
    tb.put("rmc", Value(rmc[i]));
    tb.put("nrk", Value(std::to_string(i)));
    if (i == 3) tb.deleteRecord();
  });
  EXPECT_TRUE(I_26_01_003(ctx));
  auto r = records(t("v_jpkd"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["rmc"].text(), "202010");
  EXPECT_EQ(r[1]["rmc"].text(), "202512");
  EXPECT_EQ(fieldNames(t("v_jpkd")), fieldNames(w.data + "str\\v_jpkd.dbf"));
  // v_jpkd must end with exactly the one tag and v_jpke with the two listed, which pins the index
  // expressions the step writes.
  EXPECT_EQ(tagList(t("v_jpkd")), std::vector<std::string>{"rmc:rmc+nrk"});
  EXPECT_EQ(tagList(t("v_jpke")), (std::vector<std::string>{"rmc:grupa+rmc+nrk+dtos(data_dok)", "kas:kas"}));
  // v_jpke records the test did not touch must also respect the October 2020 floor; the string
  // compare works because rmc is year then month.
  for (auto& e : records(t("v_jpke"))) EXPECT_GE(e["rmc"].text(), "202010");
  // The same step must set the firm's ksef_rules to 202604, leave v_inne at 15 fields with a
  // single rmc tag, and leave no jpk name in prog/temp.
  EXPECT_EQ(records(t("firma"))[0]["ksef_rules"].text(), "202604");
  EXPECT_EQ(fieldNames(t("v_inne")).size(), 15u);
  EXPECT_EQ(tagList(t("v_inne")), std::vector<std::string>{"rmc:rmc+typ"});
  for (const auto& n : w.drive.names("prog/temp")) EXPECT_EQ(n.find("jpk"), std::string::npos) << n;
  expectVersion("026.01.003", "003");
  noWorkFiles();
  // Reads every table of the firm back with the independent readers and requires them to agree
  // with what the step wrote.
  expectReadersAgree(dir);
}

// Removing prog/temp makes step 003 throw RuntimeError. v_jpkd keeps its record count and wersja
// still reads 025.12.010, the fixture's starting version, so the failed step leaves no stamp.
TEST_F(FirmSteps, Step003WithoutItsWorkFolderFailsAndKeepsTheTables) {
  const auto jpkd = records(t("v_jpkd"));
  fs::remove_all(w.drive.host("prog/temp"));
  EXPECT_THROW(I_26_01_003(ctx), RuntimeError);
  EXPECT_EQ(records(t("v_jpkd")).size(), jpkd.size());
  EXPECT_EQ(records(t("wersja"))[0]["baza"].text(), "025.12.010");
}

TEST_F(FirmSteps, Step005PartnersByBracketAndKsefService) {
  edit(t("firma"), [](dbf::Table& tb) { tb.put("ryczalt", Value("R")); });
  // For a lump-sum firm, partners with gzus T get p52 by prz52 bracket: up to 60000.00 gives
  // 5537.18, 60000.01 to 300000.00 gives 9228.64, and above that 16611.55.
  struct P {
    const char* gzus;
    double prz52, p52, want;
  } partners[] = {{"T", 60000.00, 100, 5537.18},    {"T", 60000.01, 100, 9228.64},
                  {"T", 300000.00, 100, 9228.64},   {"T", 300000.01, 100, 16611.55},
                  {"T", 250000, 16611.55, 9228.64}, {"N", 250000, 100, 100},
                  {"T", 250000, 0, 0},              {"T", 0, 100, 100}};
  // Row 4 shows that a stored 16611.55 at 250000 is brought down to 9228.64. gzus N, a p52 of 0
  // and a prz52 of 0 each keep p52 as it was.
  rewrite(t("wspolnik"), 8, [&](dbf::Table& tb, int i) {
    tb.put("gzus", Value(partners[i].gzus));
    tb.put("prz52", Value(partners[i].prz52));
    tb.put("p52", Value(partners[i].p52));
  });
  EXPECT_TRUE(I_26_01_005(ctx));
  auto r = records(t("wspolnik"));
  ASSERT_EQ(r.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(r[i]["p52"].number(), partners[i].want) << i;
  // Step 005 also sets the firm's ksef_serw to P.
  EXPECT_EQ(records(t("firma"))[0]["ksef_serw"].text(), "P");
  expectVersion("026.01.005", "005");
}

// Lowercase r does not count as lump-sum for step 005, so each p52 must stay as it was.
TEST_F(FirmSteps, Step005LowerCaseRIsNoLumpSumAndStep006AddsMetodaZd) {
  edit(t("firma"), [](dbf::Table& tb) { tb.put("ryczalt", Value("r")); });
  const auto before = records(t("wspolnik"));
  EXPECT_TRUE(I_26_01_005(ctx));
  auto after = records(t("wspolnik"));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i]["p52"], before[i]["p52"]);
  // firma grows from 145 to 146 fields under step 006. metoda_zd is appended last, at index 145,
  // with value 0 in the existing record.
  ASSERT_EQ(fieldNames(t("firma")).size(), 145u);
  EXPECT_TRUE(I_26_01_006(ctx));
  auto names = fieldNames(t("firma"));
  ASSERT_EQ(names.size(), 146u);
  EXPECT_EQ(names[145], "metoda_zd");
  EXPECT_DOUBLE_EQ(records(t("firma"))[0]["metoda_zd"].number(), 0);
  expectVersion("026.01.006", "006");
  // A lump-sum firm without a partners' table is converted all the same.
  fs::remove(w.drive.host("baza/firma1/wspolnik.dbf"));
  edit(t("firma"), [](dbf::Table& tb) { tb.put("ryczalt", Value("R")); });
  // A fresh context reads the firm as it now stands on disk; the missing wspolnik table must not
  // make step 005 return false.
  auto again = w.context();
  EXPECT_TRUE(I_26_01_005(again));
}

// Fixture for step 007. Earlier steps run first, then the euro rate table in the str folder and
// v_oss are rewritten with the cases the rate lookup turns on.
class Step007 : public FirmSteps {
 protected:
  void SetUp() override {
    runBefore(stepVersion(7));
    // The rate table lives under w.data, not in the firm folder. Its dat tag is rebuilt after the
    // rewrite so the index matches the new records.
    const std::string euro = w.data + "str\\euro.dbf";
    // The 14th carries a USD rate of 0, so a USD lookup reaching it must fall back to the 13th.
    struct R {
      Date d;
      double eur, huf, usd;
    } rates[] = {{ymd(2026, 1, 13), 4.20, 1.18, 3.60},
                 {ymd(2026, 1, 14), 4.25, 1.20, 0},
                 {ymd(2026, 1, 15), 4.30, 1.21, 3.70},
                 {ymd(2026, 1, 16), 4.27, 1.22, 3.71}};
    rewrite(euro, 4, [&](dbf::Table& tb, int i) {
      tb.put("data", Value(rates[i].d));
      tb.put("eur", Value(rates[i].eur));
      tb.put("huf", Value(rates[i].huf));
      tb.put("usd", Value(rates[i].usd));
    });
    tables::INDEXON(w.data + "str\\euro", {{"dat", "dtos(data)"}});
    // Rows 5 and 6 have no usable rate: GBP has no column and the last EUR row has no delivery
    // date. Their pln_netto values of 11.11 and 22.22 must survive the step.
    struct O {
      const char* cur;
      Date dost;
      double kw_nal, v1, v2, kurs_zap, pln_netto;
    } oss[] = {{"EUR", ymd(2026, 1, 15), 123.00, 10.00, 13.00, 4.30, 0},
               {"PLN", ymd(2026, 1, 15), 246.00, 46.00, 0, 1, 0},
               {"HUF", ymd(2026, 1, 15), 1000.00, 0, 0, 0.012, 0},
               {"EUR", ymd(2026, 1, 19), 100.00, 0, 0, 4.27, 0},
               {"USD", ymd(2026, 1, 15), 10.00, 0, 0, 3.7, 0},
               {"GBP", ymd(2026, 1, 15), 50.00, 0, 0, 5, 11.11},
               {"EUR", Date{}, 50.00, 0, 0, 4, 22.22}};
    rewrite(t("v_oss"), 7, [&](dbf::Table& tb, int i) {
      // lpp is ten characters: nine zeros followed by the one-digit row number.
      tb.put("lpp", Value("000000000" + std::to_string(i)));
      tb.put("nr_dok", Value("OSS/" + std::to_string(i)));
      tb.put("wal_kwb", Value(oss[i].cur));
      tb.put("d_dost", Value(oss[i].dost));
      tb.put("kw_nal", Value(oss[i].kw_nal));
      // Fields 30 and 34 are written by position. Row 0's expected net below shows they are taken
      // off kw_nal: 123.00 - 10.00 - 13.00 = 100.00.
      tb.put(30, Value(oss[i].v1));
      tb.put(34, Value(oss[i].v2));
      tb.put("kurs_zap", Value(oss[i].kurs_zap));
      tb.put("pln_netto", Value(oss[i].pln_netto));
    });
  }
};

TEST_F(Step007, OssAmountsFromTheLatestEarlierRate) {
  // v_oss starts at 49 fields; the step appends kurs_doch, rk_netto and st_r, in that order.
  ASSERT_EQ(fieldNames(t("v_oss")).size(), 49u);
  EXPECT_TRUE(I_26_01_007(ctx));
  auto names = fieldNames(t("v_oss"));
  ASSERT_EQ(names.size(), 52u);
  EXPECT_EQ(names[49], "kurs_doch");
  EXPECT_EQ(names[50], "rk_netto");
  EXPECT_EQ(names[51], "st_r");
  auto r = records(t("v_oss"));
  ASSERT_EQ(r.size(), 7u);
  for (auto& x : r) EXPECT_DOUBLE_EQ(x["st_r"].number(), 3.0);
  // Row 0 (EUR, delivered on the 15th) takes 4.25, the rate of the 14th, the latest strictly
  // before delivery: 100.00 × 4.25 = 425.00 net and 23.00 × 4.25 = 97.75 VAT. PLN gives 246 - 46 =
  // 200. HUF at 1.20 per 100 gives 0.012, so 1000 becomes 12.00. USD skips the zero of the 14th
  // and uses 3.60. Row 3, on the 19th, takes 4.27 from the 16th.
  struct Want {
    double kurs, netto, vat;
  } want[] = {{4.25, 425.00, 97.75}, {1, 200.00, 46.00}, {0.012, 12.00, 0}, {4.27, 427.00, 0},
              {3.60, 36.00, 0},      {1, 11.11, 0},      {1, 22.22, 0}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r[i]["kurs_doch"].number(), want[i].kurs, 1e-9);
    EXPECT_DOUBLE_EQ(r[i]["pln_netto"].number(), want[i].netto);
    EXPECT_DOUBLE_EQ(r[i]["pln_vat"].number(), want[i].vat);
  }
  // rk_netto uses the stored kurs_zap instead: 100.00 × 4.30 = 430.00.
  EXPECT_DOUBLE_EQ(r[0]["rk_netto"].number(), 430.00);
  // The two records without a rate are named in the firm report.
  ASSERT_EQ(ctx.terr.size(), 2u);
  EXPECT_NE(ctx.terr[0].find("OSS/5"), std::string::npos);
  EXPECT_NE(ctx.terr[0].find("GBP"), std::string::npos);
  EXPECT_NE(ctx.terr[1].find("OSS/6"), std::string::npos);
  expectVersion("026.01.007", "007");
}

TEST_F(Step007, OssRatesPassDeletedRatesAndStopAtUndatedOnes) {
  // The rate of the 14th is deleted; a rate of the 12th and an undated one come after the
  // others in the file.
  edit(w.data + "str\\euro.dbf", [](dbf::Table& tb) {
    // goTo(2) reaches the second record, the 14th. The two appended records sort by date only
    // through the dat tag rebuilt below.
    tb.goTo(2);
    tb.deleteRecord();
    tb.appendBlank();
    tb.put("data", Value(ymd(2026, 1, 12)));
    tb.put("eur", Value(4.10));
    tb.appendBlank();
    tb.put("eur", Value(9.99));
  });
  tables::INDEXON(w.data + "str\\euro", {{"dat", "dtos(data)"}});
  // The delivery on the 15th passes the deleted 14th and gets 4.20 of the 13th. The 13th finds the
  // appended 12th at 4.10. The 12th has no dated rate before it, and the undated 9.99 must not
  // serve, so kurs stays 1, pln_netto keeps 5.55, and OSS/2 is reported.
  const Date dost[] = {ymd(2026, 1, 15), ymd(2026, 1, 13), ymd(2026, 1, 12)};
  rewrite(t("v_oss"), 3, [&](dbf::Table& tb, int i) {
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("nr_dok", Value("OSS/" + std::to_string(i)));
    tb.put("wal_kwb", Value("EUR"));
    tb.put("d_dost", Value(dost[i]));
    tb.put("kw_nal", Value(100.0));
    tb.put("kurs_zap", Value(1.0));
    tb.put("pln_netto", Value(5.55));
  });
  EXPECT_TRUE(I_26_01_007(ctx));
  auto r = records(t("v_oss"));
  ASSERT_EQ(r.size(), 3u);
  const double kurs[] = {4.20, 4.10, 1}, netto[] = {420.00, 410.00, 5.55};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r[i]["kurs_doch"].number(), kurs[i], 1e-9);
    EXPECT_DOUBLE_EQ(r[i]["pln_netto"].number(), netto[i]);
  }
  ASSERT_EQ(ctx.terr.size(), 1u);
  EXPECT_NE(ctx.terr[0].find("OSS/2"), std::string::npos);
}

// Step 007 also rebuilds the KSEF tables and sld_buff from their templates. Record counts, layouts
// and tags are compared with the state before the step.
TEST_F(Step007, KsefTablesRenewedLinesFilledVatLinesPurged) {
  const auto count = [&](const char* n) { return records(t(n)).size(); };
  const std::size_t bs = count("ksef_bs"), bsa = count("ksef_bsa"), bz = count("ksef_bz"),
                    bza = count("ksef_bza"), sld = count("sld_buff");
  // With lowercase t in vt, the purchase line is priced as for a VAT payer: 2 × 10.00 at 23% gives
  // 20.00 + 4.60 = 24.60.
  edit(t("firma"), [](dbf::Table& tb) { tb.put("vt", Value("t")); });
  edit(t("ksef_bza"), [](dbf::Table& tb) {
    tb.goBottom();
    tb.put("ilosc", Value(2.0));
    tb.put("cenan", Value(10.0));
    tb.put("ptu", Value("23"));
    tb.put("netto", Value(0.0));
    tb.put("brutto", Value(0.0));
  });
  // A sale line with only a gross price and rate ZW must come out with net equal to gross, 50.00,
  // and VAT 0.
  edit(t("ksef_bsa"), [](dbf::Table& tb) {
    tb.goBottom();
    tb.put("ilosc", Value(1.0));
    tb.put("cenan", Value(0.0));
    tb.put("cenab", Value(50.0));
    tb.put("ptu", Value("ZW"));
    tb.put("netto", Value(0.0));
    tb.put("brutto", Value(0.0));
  });
  edit(t("vat_ptu"), [](dbf::Table& tb) {
    struct L {
      const char* plik;
      const char* lpp_g;
      const char* kas;
    } lines[] = {{"RF", "9999999999", "N"}, {"VZ", "9999999998", "N"}, {"VZ", "0000000001", "T"}};
    for (const L& l : lines) {
      tb.appendBlank();
      tb.put("plik", Value(l.plik));
      tb.put("lpp_g", Value(l.lpp_g));
      tb.put("kas", Value(l.kas));
    }
  });
  EXPECT_TRUE(I_26_01_007(ctx));
  EXPECT_EQ(count("ksef_bs"), bs);
  EXPECT_EQ(count("ksef_bsa"), bsa);
  EXPECT_EQ(count("ksef_bz"), bz);
  EXPECT_EQ(count("ksef_bza"), bza);
  EXPECT_EQ(count("sld_buff"), sld);
  for (const char* n : {"ksef_bs", "ksef_bsa", "ksef_bz", "ksef_bza", "sld_buff"})
    EXPECT_EQ(fieldNames(t(n)), fieldNames(w.data + "str\\" + n + ".dbf")) << n;
  EXPECT_EQ(tagList(t("ksef_bs")), (std::vector<std::string>{"dat:data_p1", "lpp:lpp", "kkk:is_k", "ksef:nr_ksef"}));
  EXPECT_EQ(tagList(t("sld_buff")), (std::vector<std::string>{"lpp:lpp_dok", "lps:lpp_alien", "kas:kas"}));
  auto line = records(t("ksef_bza")).back();
  EXPECT_DOUBLE_EQ(line["netto"].number(), 20.00);
  EXPECT_DOUBLE_EQ(line["vat"].number(), 4.60);
  EXPECT_DOUBLE_EQ(line["brutto"].number(), 24.60);
  EXPECT_DOUBLE_EQ(line["netto_u"].number(), 20.00);
  EXPECT_DOUBLE_EQ(line["vat_u"].number(), 4.60);
  auto sale = records(t("ksef_bsa")).back();
  EXPECT_DOUBLE_EQ(sale["netto"].number(), 50.00);
  EXPECT_DOUBLE_EQ(sale["vat"].number(), 0);
  EXPECT_DOUBLE_EQ(sale["brutto"].number(), 50.00);
  bool vz = false;
  for (auto& p : records(t("vat_ptu"))) {
    EXPECT_NE(p["kas"].text(), "T");
    EXPECT_NE(p["lpp_g"].text(), "9999999999");
    vz = vz || p["lpp_g"].text() == "9999999998";
  }
  EXPECT_TRUE(vz);
  // The purge must pack the file. A record that is only flagged deleted would show in the dump as
  // a line starting with *.
  EXPECT_EQ(fixtures::oracle::tableLayerDump(t("vat_ptu")).find("\n*"), std::string::npos);  // no deleted record
  noWorkFiles();
  expectVersion("026.01.007", "007");
  expectReadersAgree(dir);
}

// With vt N, the same 2 × 10.00 line at 23% becomes 24.60 net with no VAT, and its on field is set
// to NT.
TEST_F(Step007, NonVatPayerPurchaseLine) {
  edit(t("firma"), [](dbf::Table& tb) { tb.put("vt", Value("N")); });
  edit(t("ksef_bza"), [](dbf::Table& tb) {
    tb.goBottom();
    tb.put("ilosc", Value(2.0));
    tb.put("cenan", Value(10.0));
    tb.put("ptu", Value("23"));
    tb.put("netto", Value(0.0));
    tb.put("brutto", Value(0.0));
  });
  EXPECT_TRUE(I_26_01_007(ctx));
  auto line = records(t("ksef_bza")).back();
  EXPECT_DOUBLE_EQ(line["netto"].number(), 24.60);
  EXPECT_DOUBLE_EQ(line["vat"].number(), 0);
  EXPECT_DOUBLE_EQ(line["brutto"].number(), 24.60);
  EXPECT_EQ(line["on"].text(), "NT");
}

TEST_F(Step007, ARerunAfterAFailedRenewalResumesFromTheOldCopies) {
  // The clean run from this snapshot gives the reference dumps. The files are then restored to the
  // snapshot for the failing run.
  const test::firm::Files start = snapshot(w.drive.hostRoot());
  ASSERT_TRUE(I_26_01_007(ctx));
  std::string reference;
  for (const char* n : {"ksef_bs", "ksef_bsa", "ksef_bz", "ksef_bza", "sld_buff", "vat_ptu", "v_oss"})
    reference += fixtures::oracle::tableLayerDump(t(n));
  restore(w.drive.hostRoot(), start);
  // The template of ksef_bz is missing: the renewal stops after ksef_bs and ksef_bsa.
  fs::rename(w.drive.host("baza/str/ksef_bz.dbf"), w.drive.host("baza/str/x.dbf"));
  auto first = w.context();
  EXPECT_THROW(I_26_01_007(first), RuntimeError);
  // The old copy abz.dbf stays in the firm folder and wersja still reads 026.01.006, so the failed
  // run left no stamp.
  EXPECT_TRUE(w.drive.has("baza/firma1/abz.dbf"));
  EXPECT_EQ(records(t("wersja"))[0]["baza"].text(), "026.01.006");
  fs::rename(w.drive.host("baza/str/x.dbf"), w.drive.host("baza/str/ksef_bz.dbf"));
  // A new context re-reads the still unstamped version. The rerun must give dumps of all seven
  // tables identical to the clean run.
  auto second = w.context();
  ASSERT_TRUE(I_26_01_007(second));
  std::string again;
  for (const char* n : {"ksef_bs", "ksef_bsa", "ksef_bz", "ksef_bza", "sld_buff", "vat_ptu", "v_oss"})
    again += fixtures::oracle::tableLayerDump(t(n));
  EXPECT_EQ(again, reference);
  noWorkFiles();
}

// ks_ref holds refs 1 to 5, each with net 100.00, VAT 8.00 and gross 108.00. These amounts must
// reappear in kn, kv and kb of each RF line the step adds.
TEST_F(FirmSteps, Step012AddsMissingRfLines) {
  rewrite(t("ks_ref"), 5, [](dbf::Table& tb, int i) {
    tb.put("lpp", Value("000000000" + std::to_string(i + 1)));
    tb.put("netto", Value(100.0));
    tb.put("vat", Value(8.0));
    tb.put("brutto", Value(108.0));
  });
  // Lines per ref: none; cancelled then live; all cancelled; blank first; cancelled then
  // blank; and a deleted line only (ref 1 again has that one deleted, plus nothing).
  struct L {
    const char* lpp;
    const char* kor;
    const char* kas;
    bool del;
  } lines[] = {{"0000000002", "A", "T", false}, {"0000000002", "B", "N", false},
               {"0000000003", "A", "T", false}, {"0000000003", "B", "T", false},
               {"0000000004", "A", " ", false}, {"0000000004", "B", "T", false},
               {"0000000005", "A", "T", false}, {"0000000005", "B", " ", false},
               {"0000000001", "A", "N", true}};
  // Expected outcome per ref: 1 (only a deleted line), 3 (both cancelled) and 5 (cancelled, then
  // blank) each get a new line. 2 (a live N line) and 4 (blank first) get none.
  rewrite(t("vat_ptu"), 9, [&](dbf::Table& tb, int i) {
    tb.put("plik", Value("RF"));
    tb.put("lpp_g", Value(lines[i].lpp));
    tb.put("kor", Value(lines[i].kor));
    tb.put("kas", Value(lines[i].kas));
    if (lines[i].del) tb.deleteRecord();
  });
  EXPECT_TRUE(I_26_01_012(ctx));
  auto r = records(t("vat_ptu"));
  // Eight live lines plus three added ones; the deleted line is not counted. The added lines
  // follow the existing ones, in ref order.
  ASSERT_EQ(r.size(), 8u + 3u);
  std::vector<std::string> added;
  for (std::size_t i = 8; i < r.size(); ++i) {
    added.push_back(r[i]["lpp_g"].text());
    EXPECT_EQ(r[i]["plik"].text(), "RF");
    EXPECT_EQ(r[i]["p1"].text(), " 8");
    EXPECT_EQ(r[i]["p2"].text(), " 8");
    EXPECT_EQ(r[i]["kas"].text(), "N");
    EXPECT_EQ(r[i]["kor"].text(), "N");
    EXPECT_DOUBLE_EQ(r[i]["kn"].number(), 100);
    EXPECT_DOUBLE_EQ(r[i]["kv"].number(), 8);
    EXPECT_DOUBLE_EQ(r[i]["kb"].number(), 108);
  }
  EXPECT_EQ(added, (std::vector<std::string>{"0000000001", "0000000003", "0000000005"}));
  expectVersion("026.01.012", "012");
}

// Step 013 fills kwota3 of P records: a blank p35 with a zero kwota3 gives kwota1 + kwota2 = 10 +
// 20 = 30, and 0.0000005 also counts as zero. p35 A or N, an existing 7, and tk K are left as they
// were.
TEST_F(FirmSteps, Step013FillsKwota3OfSalesRecords) {
  struct D {
    const char* tk;
    const char* p35;
    double k3, want;
  } docs[] = {{"P", " ", 0, 30}, {"P", "A", 0, 0}, {"P", "N", 0, 0}, {"P", " ", 0.0000005, 30},
              {"P", " ", 7, 7},  {"K", " ", 0, 0}};
  rewrite(t("ks_dok"), 6, [&](dbf::Table& tb, int i) {
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("tk", Value(docs[i].tk));
    tb.put("p35", Value(docs[i].p35));
    tb.put("kwota1", Value(10.0));
    tb.put("kwota2", Value(20.0));
    tb.put("kwota3", Value(docs[i].k3));
  });
  ASSERT_GT(fs::file_size(w.drive.host("baza/firma1/v_oss.dbf")), 2000u);
  // A blank ryczalt lets the step work on ks_dok. The snapshot lets the lump-sum case below start
  // from the same files.
  edit(t("firma"), [](dbf::Table& tb) { tb.put("ryczalt", Value(" ")); });
  const test::firm::Files start = snapshot(w.drive.hostRoot());
  EXPECT_TRUE(I_26_01_013(ctx));
  auto r = records(t("ks_dok"));
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(r[i]["kwota3"].number(), docs[i].want) << i;
  EXPECT_EQ(tagList(t("ks_dok")), (std::vector<std::string>{"lpp:lpp", "dat:tm+dtos(datak)"}));
  // A lump-sum firm ("r") keeps its ledger.
  restore(w.drive.hostRoot(), start);
  // Here lowercase r counts as lump-sum, unlike in step 005, so record 0 keeps kwota3 at 0 instead
  // of 30.
  edit(t("firma"), [](dbf::Table& tb) { tb.put("ryczalt", Value("r")); });
  auto lump = w.context();
  EXPECT_TRUE(I_26_01_013(lump));
  EXPECT_DOUBLE_EQ(records(t("ks_dok"))[0]["kwota3"].number(), 0);
  expectVersion("026.01.013", "013");
}

// ksef_p grows from 15 to 23 fields. The ksef_nip counters are recounted from ksef_bzb lines,
// linked through lppf to invoices and then to NIPs by exact text.
TEST_F(FirmSteps, Step015RecountsCategoriesByExactNip) {
  ASSERT_EQ(fieldNames(t("ksef_p")).size(), 15u);
  // Invoices 0 and 2 share NIP 5270000000, invoice 1 has the shorter 527000 that must not merge
  // with it, and invoice 3 has is_k 0.
  rewrite(t("ksef_bz"), 4, [](dbf::Table& tb, int i) {
    const char* nips[] = {"5270000000", "527000", "5270000000", "1111111111"};
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("nip", Value(nips[i]));
    tb.put("is_k", Value(i == 3 ? "0" : "1"));
  });
  struct B {
    int inv;
    const char* dekret;
    const char* kas;
  } lines[] = {{0, "TOW", "N"}, {0, "TOW", " "}, {0, "STA", "N"}, {0, "TOW", "T"},
               {0, "-", "N"},   {0, "XYZ", "N"}, {1, "MAG", "N"}, {2, "STS", "N"},
               {3, "TOW", "N"}, {7, "TOW", "N"}};
  // The cancelled TOW line, the lines of invoice 3, and the line for invoice 7, which does not
  // exist, are expected to add nothing; 1111111111 gets no record.
  rewrite(t("ksef_bzb"), 10, [&](dbf::Table& tb, int i) {
    tb.put("lppf", Value("000000000" + std::to_string(lines[i].inv)));
    tb.put("dekret", Value(lines[i].dekret));
    tb.put("kas", Value(lines[i].kas));
  });
  // Positions 16 to 29 are preset to 9.0, so a counter with no matching line shows the recount
  // starting from zero, as c_mag of 5270000000 ends at 0.
  rewrite(t("ksef_nip"), 1, [](dbf::Table& tb, int) {
    tb.put("nip", Value("5270000000"));
    for (int p = 16; p <= 29; ++p) tb.put(p, Value(9.0));
  });
  EXPECT_TRUE(I_26_01_015(ctx));
  auto n = records(t("ksef_nip"));
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0]["nip"].text().substr(0, 10), "5270000000");
  EXPECT_DOUBLE_EQ(n[0]["c_tow"].number(), 4);
  EXPECT_DOUBLE_EQ(n[0]["c_sta"].number(), 1);
  EXPECT_DOUBLE_EQ(n[0]["c_sts"].number(), 2);
  EXPECT_DOUBLE_EQ(n[0]["c_mag"].number(), 0);
  // 527000 gets its own appended record; the field text is right-trimmed before comparing.
  EXPECT_EQ(trimRight(n[1]["nip"].text()), "527000");
  EXPECT_DOUBLE_EQ(n[1]["c_mag"].number(), 2);
  EXPECT_DOUBLE_EQ(n[1]["c_tow"].number(), 0);
  auto p = records(t("ksef_p"));
  ASSERT_EQ(fieldNames(t("ksef_p")).size(), 23u);
  for (auto& x : p) {
    EXPECT_EQ(x["wn"].text(), "0");
    EXPECT_EQ(x["wk"].text(), "0");
    EXPECT_EQ(trimRight(x["nazwa"].text()), "");
  }
  expectVersion("026.01.015", "015");
  // An empty ksef_nip gets the record "0000000000".
  rewrite(t("ksef_nip"), 0, nullptr);
  rewrite(t("ksef_bzb"), 0, nullptr);
  auto again = w.context();
  EXPECT_TRUE(I_26_01_015(again));
  n = records(t("ksef_nip"));
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]["nip"].text().substr(0, 10), "0000000000");
}

// Counts of a NIP that the lines add again and again, on a record of ksef_nip and on one
// appended for a NIP whose only record is deleted; counters no line touches stay as the
// recount left them.
TEST_F(FirmSteps, Step015SumsRepeatedLinesOnFoundAndAppendedNips) {
  rewrite(t("ksef_bz"), 2, [](dbf::Table& tb, int i) {
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("nip", Value(i == 0 ? "1111111111" : "2222222222"));
    tb.put("is_k", Value("1"));
  });
  // Each line adds 2 to its counter here: MAG three times on 1111111111 gives 6 and TOW once gives
  // 2; STS twice on 2222222222 gives 4 and PZU once gives 2.
  const std::pair<int, const char*> lines[] = {{0, "MAG"}, {1, "STS"}, {0, "MAG"}, {0, "TOW"},
                                               {1, "STS"}, {0, "MAG"}, {1, "PZU"}};
  rewrite(t("ksef_bzb"), 7, [&](dbf::Table& tb, int i) {
    tb.put("lppf", Value("000000000" + std::to_string(lines[i].first)));
    tb.put("dekret", Value(lines[i].second));
    tb.put("kas", Value("N"));
  });
  // Records 1 and 3 (1111111111) are deleted and record 2 (2222222222) is live, all with counters
  // at 9.0. The live record is updated in place, and 1111111111 is appended as record 4.
  rewrite(t("ksef_nip"), 3, [](dbf::Table& tb, int i) {
    tb.put("nip", Value(i == 1 ? "2222222222" : "1111111111"));
    for (int p = 16; p <= 29; ++p) tb.put(p, Value(9.0));
    if (i != 1) tb.deleteRecord();
  });
  EXPECT_TRUE(I_26_01_015(ctx));
  const auto n = records(t("ksef_nip"));
  ASSERT_EQ(n.size(), 2u);
  struct Want {
    const char* nip;
    std::map<std::string, double> counts;  // the others 0
  } want[] = {{"2222222222", {{"c_sts", 4}, {"c_pzu", 2}}}, {"1111111111", {{"c_mag", 6}, {"c_tow", 2}}}};
  // The 14 counters checked; any one not named in want must read 0.
  const char* counters[] = {"c_sts", "c_sti", "c_sta", "c_tow", "c_ubo", "c_inn", "c_pal",
                            "c_lea", "c_pzu", "c_mtz", "c_mtp", "c_mru", "c_mrl", "c_mag"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(n[i]["nip"].text().substr(0, 10), want[i].nip);
    for (const char* c : counters) {
      const auto at = want[i].counts.find(c);
      EXPECT_DOUBLE_EQ(n[i][c].number(), at == want[i].counts.end() ? 0 : at->second) << want[i].nip << " " << c;
    }
  }
  EXPECT_EQ(n[1].recno, 4u);
}

TEST_F(FirmSteps, Step016BookingDatesAndMpThenStamps017) {
  edit(t("data"), [](dbf::Table& tb) { tb.put("last_dat", Value(ymd(2026, 1, 5))); });
  // Expected datak per row: VAT 10 Jan before document 15 Jan gives 10 Jan; VAT 28 Dec 2025 gives
  // last_dat, 5 Jan. VAT 1 Feb after document 15 Jan gives 15 Jan; document 30 Dec 2025 gives 5
  // Jan; a blank datak and document date give 5 Jan. A datak already in 2026 is kept.
  struct D {
    Date datak, vat, dok, want;
  } docs[] = {{ymd(2025, 12, 20), ymd(2026, 1, 10), ymd(2026, 1, 15), ymd(2026, 1, 10)},
              {ymd(2025, 12, 20), ymd(2025, 12, 28), ymd(2026, 1, 15), ymd(2026, 1, 5)},
              {ymd(2025, 12, 20), ymd(2026, 2, 1), ymd(2026, 1, 15), ymd(2026, 1, 15)},
              {ymd(2025, 12, 20), ymd(2026, 1, 10), ymd(2025, 12, 30), ymd(2026, 1, 5)},
              {Date{}, ymd(2026, 1, 10), Date{}, ymd(2026, 1, 5)},
              {ymd(2026, 1, 1), ymd(2026, 3, 1), ymd(2026, 3, 2), ymd(2026, 1, 1)}};
  rewrite(t("ks_dok"), 6, [&](dbf::Table& tb, int i) {
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("datak", Value(docs[i].datak));
    tb.put("data_vat", Value(docs[i].vat));
    tb.put("d_dok", Value(docs[i].dok));
  });
  // mp T stays only for a domestic ten-digit NIP (dashes allowed), or when strona is W or c2 is N.
  // A foreign, blank or eleven-digit NIP turns it into R.
  struct K {
    const char *mp, *c2, *strona, *nip, *want;
  } kor[] = {{"T", "T", "N", "527-000-00-00", "T"}, {"T", "T", "N", "DE123456789", "R"},
             {"T", "T", "N", "", "R"},              {"T", "T", "N", "52700000001", "R"},
             {"T", "T", "W", "", "T"},              {"T", "N", "N", "", "T"}};
  rewrite(t("ks_kor"), 6, [&](dbf::Table& tb, int i) {
    tb.put("mp", Value(kor[i].mp));
    tb.put("c2", Value(kor[i].c2));
    tb.put("strona", Value(kor[i].strona));
    tb.put("nip", Value(kor[i].nip));
  });
  // Runs 016 and then 017 from the table on the same ctx, so the stamp afterwards is 017's.
  for (const auto& s : firmSteps())
    if (s.version >= stepVersion(16) && s.version <= stepVersion(17)) s.run(ctx);
  auto r = records(t("ks_dok"));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i]["datak"].date(), docs[i].want) << i;
  auto k = records(t("ks_kor"));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(k[i]["mp"].text(), kor[i].want) << i;
  EXPECT_EQ(tagList(t("ks_dok")), (std::vector<std::string>{"lpp:lpp", "dat:tm+dtos(datak)"}));
  expectVersion("026.01.017", "017");
}

// Starts from a firm stamped 026.01.016 with last_dat 31 Mar 2026: step 016 must do nothing, and
// step 017 sets datak taking the records in lp order.
TEST_F(FirmSteps, Step017OrdersByLp) {
  edit(t("data"), [](dbf::Table& tb) { tb.put("last_dat", Value(ymd(2026, 3, 31))); });
  edit(t("wersja"), [](dbf::Table& tb) {
    tb.put("baza", Value("026.01.016"));
    tb.put("wariant", Value("016"));
  });
  // Rows with lp 1, 2 and 3 all expect 10 Feb 2026. lp 1 takes its own VAT date; lp 2 (VAT in
  // 2025) and lp 3 (no VAT date) end at the same 10 Feb. lp 0 and lp 4 keep datak, and lp 5 takes
  // its payment date, 20 Mar.
  struct D {
    double lp;
    Date datak, vat, dok, zapl, want;
  } docs[] = {
      {3, ymd(2026, 4, 1), Date{}, ymd(2026, 4, 15), Date{}, ymd(2026, 2, 10)},
      {1, ymd(2026, 4, 1), ymd(2026, 2, 10), ymd(2026, 2, 12), Date{}, ymd(2026, 2, 10)},
      {2, ymd(2026, 4, 1), ymd(2025, 5, 1), Date{}, Date{}, ymd(2026, 2, 10)},
      {0, ymd(2026, 4, 1), ymd(2026, 1, 2), Date{}, Date{}, ymd(2026, 4, 1)},
      {4, ymd(2026, 3, 1), ymd(2026, 1, 2), Date{}, Date{}, ymd(2026, 3, 1)},
      {5, ymd(2026, 3, 31), ymd(2026, 3, 31), Date{}, ymd(2026, 3, 20), ymd(2026, 3, 20)}};
  rewrite(t("ks_dok"), 6, [&](dbf::Table& tb, int i) {
    tb.put("lp", Value(docs[i].lp));
    tb.put("datak", Value(docs[i].datak));
    tb.put("data_vat", Value(docs[i].vat));
    tb.put("d_dok", Value(docs[i].dok));
    tb.put("data_zapl", Value(docs[i].zapl));
  });
  // A context read as 026.01.016, shared by both calls below.
  auto at016 = w.context(1, "026.01.016");
  EXPECT_TRUE(I_26_01_016(at016));  // its guard: nothing
  EXPECT_TRUE(I_26_01_017(at016));
  auto r = records(t("ks_dok"));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i]["datak"].date(), docs[i].want) << i;
  expectVersion("026.01.017", "017");
  // Stored wariant "017": nothing, the stamp included.
  edit(t("wersja"), [](dbf::Table& tb) { tb.put("baza", Value("026.01.016")); });
  // Snapshot of the firm folder only. No file may differ, since wariant 017 already marks the step
  // as done even though baza reads 016.
  const test::firm::Files marked = snapshot(w.hostFirm());
  EXPECT_TRUE(I_26_01_017(at016));
  EXPECT_EQ(differences(marked, snapshot(w.hostFirm())), std::vector<std::string>{});
}

// Three steps on one firm. 018 turns typ_vat A into B and typ_zal B into A on ksef_p, leaving C as
// it is; 023 recomputes purchase lines and flags dekrets; 024 only restamps.
TEST_F(FirmSteps, Steps018023And024) {
  rewrite(t("ksef_p"), 2, [](dbf::Table& tb, int i) {
    tb.put("typ_vat", Value(i ? "C" : "A"));
    tb.put("typ_zal", Value(i ? "D" : "B"));
  });
  // ksef_p was rewritten first, so the earlier steps run over those two records before 018 is
  // called directly.
  runBefore(stepVersion(18));
  EXPECT_TRUE(I_26_01_018(ctx));
  auto p = records(t("ksef_p"));
  EXPECT_EQ(trimRight(p[0]["typ_vat"].text()), "B");
  EXPECT_EQ(trimRight(p[0]["typ_zal"].text()), "A");
  EXPECT_EQ(trimRight(p[1]["typ_vat"].text()), "C");
  expectVersion("026.01.018", "018");

  // Invoice 0 is a ROZ priced net (bn N), invoice 1 is a VAT invoice, and invoice 2 is a KOR_ROZ
  // priced gross (bn B).
  rewrite(t("ksef_bz"), 3, [](dbf::Table& tb, int i) {
    const char* typ[] = {"ROZ", "VAT", "KOR_ROZ"};
    tb.put("lpp", Value("000000000" + std::to_string(i)));
    tb.put("typ_fak", Value(typ[i]));
    tb.put("bn", Value(i == 0 ? "N" : "B"));
  });
  // Each line starts at 1.0 for netto, vat and brutto. Expected: 2 × 12.50 at 23% = 25.00 + 5.75 =
  // 30.75; 10 at ZW = 10.00 with no VAT; invoice 1's line stays at 1/1/1; a gross 10.00 at 8%
  // splits into 9.26 + 0.74.
  struct L {
    int inv, lp;
    double qty, cenan, cenab;
    const char* ptu;
    double netto, vat, brutto;
  } lines[] = {{0, 1, 2, 12.50, 0, "23", 25.00, 5.75, 30.75},
               {0, 2, 1, 10, 0, "ZW", 10.00, 0, 10.00},
               {1, 1, 5, 5, 5, "23", 1, 1, 1},
               {2, 1, 1, 0, 10.00, " 8", 9.26, 0.74, 10.00}};
  rewrite(t("ksef_bza"), 4, [&](dbf::Table& tb, int i) {
    tb.put("lppf", Value("000000000" + std::to_string(lines[i].inv)));
    tb.put("lp", Value(lines[i].lp));
    tb.put("ilosc", Value(lines[i].qty));
    tb.put("cenan", Value(lines[i].cenan));
    tb.put("cenab", Value(lines[i].cenab));
    tb.put("ptu", Value(lines[i].ptu));
    tb.put("netto", Value(1.0));
    tb.put("vat", Value(1.0));
    tb.put("brutto", Value(1.0));
  });
  // No lppf is set on these lines. The dekrets T-X, blank and - are expected to get kas T, while
  // TOW keeps N.
  rewrite(t("ksef_bzb"), 4, [](dbf::Table& tb, int i) {
    const char* d[] = {"T-X", "   ", "-", "TOW"};
    tb.put("dekret", Value(d[i]));
    tb.put("kas", Value("N"));
  });
  auto at18 = w.context(1, "026.01.018");
  EXPECT_TRUE(I_26_01_023(at18));
  auto b = records(t("ksef_bzb"));
  EXPECT_EQ(b[0]["kas"].text(), "T");
  EXPECT_EQ(b[1]["kas"].text(), "T");
  EXPECT_EQ(b[2]["kas"].text(), "T");
  EXPECT_EQ(b[3]["kas"].text(), "N");
  auto a = records(t("ksef_bza"));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(a[i]["netto"].number(), lines[i].netto);
    EXPECT_DOUBLE_EQ(a[i]["vat"].number(), lines[i].vat);
    EXPECT_DOUBLE_EQ(a[i]["brutto"].number(), lines[i].brutto);
    // netto_u and vat_u are not checked on the VAT invoice's line, which keeps its stored amounts.
    if (i != 2) {
      EXPECT_DOUBLE_EQ(a[i]["netto_u"].number(), lines[i].netto);
      EXPECT_DOUBLE_EQ(a[i]["vat_u"].number(), lines[i].vat);
    }
  }
  expectVersion("026.01.023", "023");
  // Step 024 must write wersja.dbf and nothing else in the firm folder.
  const test::firm::Files before = snapshot(w.hostFirm());
  auto at23 = w.context(1, "026.01.023");
  EXPECT_TRUE(I_26_01_024(at23));
  auto diff = differences(before, snapshot(w.hostFirm()));
  EXPECT_EQ(diff, std::vector<std::string>{"wersja.dbf"});
  expectVersion("026.01.024", "024");
}

// Every step up to 024 over a firm of release 25.12, with the version read once, then every
// one of them again over the firm at 026.01.024: the second pass changes no byte. Then the
// rest of the table, and a whole pass again over the firm at its last version.
TEST_F(FirmSteps, AllStepsThenIdempotent) {
  // ctx still holds the 25.12 version, so each step up to 024 runs once, in table order, and each
  // must return true.
  for (const auto& s : firmSteps())
    if (ctx.firmVersion < s.version && s.version <= stepVersion(24)) {
      EXPECT_TRUE(s.run(ctx)) << s.name;
    }
  expectVersion("026.01.024", "024");
  noWorkFiles();
  expectReadersAgree(dir);
  const test::firm::Files at24 = snapshot(w.drive.hostRoot());
  // A context read at 026.01.024 reruns each step up to 024. The whole tree must stay unchanged
  // and no step may report anything to terr.
  auto again = w.context(1, "026.01.024");
  for (const auto& s : firmSteps())
    if (s.version <= stepVersion(24)) {
      EXPECT_TRUE(s.run(again)) << s.name;
    }
  EXPECT_EQ(differences(at24, snapshot(w.drive.hostRoot())), std::vector<std::string>{});
  EXPECT_TRUE(again.terr.empty());

  // Back on ctx, whose version is still the first one read, the steps after 024 run.
  for (const auto& s : firmSteps())
    if (ctx.firmVersion < s.version && stepVersion(24) < s.version) {
      EXPECT_TRUE(s.run(ctx)) << s.name;
    }
  // database() of the last table step gives the baza text the firm must end with.
  const std::string last = firmSteps().back().version.database();
  EXPECT_EQ(records(t("wersja"))[0]["baza"].text(), last);
  const test::firm::Files done = snapshot(w.drive.hostRoot());
  auto atLast = w.context(1, last);
  // Each step, run over the firm at its last version, must return true and change no file.
  for (const auto& s : firmSteps()) EXPECT_TRUE(s.run(atLast)) << s.name;
  EXPECT_EQ(differences(done, snapshot(w.drive.hostRoot())), std::vector<std::string>{});
}

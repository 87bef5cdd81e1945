#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/vat_tables.h"
#include "platform/core/error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::library;
using namespace tav::tables;

namespace {

struct PtuLine {
  const char* plik;
  const char* lppG;
  const char* kor;
  const char* kas;
  const char* lpp;
  const char* p1;
  const char* p2;
  double kn, kb, kv;
};

class VatTablesTest : public ::testing::Test {
 protected:
  VatTablesTest() : previousOpener_(dbf::workspace().indexOpener()) {
    dbf::workspace().setIndexOpener(dbf::index::openIndexFile);
  }
  ~VatTablesTest() override {
    dbf::workspace().closeAll();
    dbf::workspace().setIndexOpener(previousOpener_);
  }

  // vat_ptu.dbf under the alias ptu with the tags lpp (first) and lpg, in natural order.
  dbf::Table& openPtu(const std::vector<PtuLine>& lines) {
    const std::string path = drive_.win("vat_ptu.dbf");
    dbf::Table::create(path, {{"PLIK", 'C', 2}, {"LPP_G", 'C', 10}, {"KOR", 'C', 1},
                              {"KAS", 'C', 1}, {"LPP", 'C', 10}, {"P1", 'C', 2},
                              {"P2", 'C', 2}, {"KN", 'N', 12, 2}, {"KB", 'N', 12, 2},
                              {"KV", 'N', 12, 2}});
    dbf::Table& t = dbf::workspace().use(path, "ptu", true, false);
    for (const PtuLine& l : lines) {
      t.appendBlank();
      t.put("plik", l.plik);
      t.put("lpp_g", l.lppG);
      t.put("kor", l.kor);
      t.put("kas", l.kas);
      t.put("lpp", l.lpp);
      t.put("p1", l.p1);
      t.put("p2", l.p2);
      t.put("kn", l.kn);
      t.put("kb", l.kb);
      t.put("kv", l.kv);
    }
    dbf::index::indexOn(t, {"lpp", "lpp"});
    dbf::index::indexOn(t, {"lpg", "plik+lpp_g+kor"});
    t.setOrder("");
    return t;
  }

  dbf::Table& openOther(const char* alias) {
    const std::string path = drive_.win(std::string(alias) + ".dbf");
    dbf::Table::create(path, {{"LPP", 'C', 10}});
    return dbf::workspace().use(path, alias, true, false);
  }

  test::TempDrive drive_{'T'};
  dbf::IndexFileOpener previousOpener_;
};

std::vector<std::string> kasValues(dbf::Table& t) {
  std::vector<std::string> kas;
  for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
    t.goTo(r);
    kas.push_back(t.get("kas").text());
  }
  return kas;
}

TEST_F(VatTablesTest, RowsOfOneDocument) {
  dbf::Table& ptu = openPtu({
      {"RF", "0000000042", "N", " ", "L000000003", "23", "  ", 100, 123, 23},
      {"RF", "0000000042", "N", "T", "L000000004", "23", "  ", 999, 999, 999},  // cancelled
      {"RF", "0000000042", "N", " ", "L000000005", "  ", "  ", 1, 1, 1},        // no rate
      {"RF", "0000000042", "N", " ", "L000000001", "ZW", "  ", 50, 50, 0},
      {"RF", "0000000042", "N", " ", "L000000006", "  ", " 8", 7, 7, 0},        // second code only
      {"RF", "0000000042", "T", " ", "L000000007", "23", "  ", 5, 5, 5},        // a correction
      {"RF", "0000000043", "N", " ", "L000000008", "23", "  ", 5, 5, 5},
      {"RZ", "0000000042", "N", " ", "L000000009", "23", "  ", 5, 5, 5},
  });
  openOther("x");  // the caller's own work area stays selected

  std::vector<VatRow> rows = WEZ_STAWKI(42, "RF");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].doc, "0000000042");
  EXPECT_EQ(rows[0].lpp, "L000000003");
  EXPECT_EQ(rows[0].p1, "23");
  EXPECT_EQ(rows[0].kb, 123);
  EXPECT_EQ(rows[1].lpp, "L000000001");
  EXPECT_EQ(rows[1].p1, "ZW");
  EXPECT_EQ(rows[2].p2, " 8");
  EXPECT_EQ(dbf::workspace().alias(), "X");
  EXPECT_EQ(ptu.order(), nullptr);  // the natural order of ptu is back

  // Totals over the first two rows, as the accounting program asks for them.
  PerRate per{};
  EXPECT_EQ(SUMUJ_STAWKI({rows[0], rows[1]}, &per), (VatTotals{150, 173, 23, 100, 50, 0}));
  EXPECT_EQ(per[0][3], 100);
  EXPECT_EQ(per[9][3], 50);

  ptu.setOrder("lpp");
  rows = WEZ_STAWKI("0000000042", "RF", "T");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].lpp, "L000000007");
  EXPECT_EQ(ptu.order()->tagName(), "LPP");

  EXPECT_TRUE(WEZ_STAWKI("0000000044", "RF").empty());
}

TEST_F(VatTablesTest, RowsWhenNoAreaWasSelectedOrPtuIsMissing) {
  dbf::Workspace& ws = dbf::workspace();
  EXPECT_THROW(WEZ_STAWKI(42, "RF"), RuntimeError);

  openPtu({{"RF", "0000000042", "N", " ", "L000000001", "23", "  ", 1, 1, 0}});
  ws.select(ws.areaOf("ptu") + 1);  // an empty work area
  ASSERT_EQ(ws.current(), nullptr);
  EXPECT_EQ(WEZ_STAWKI(42, "RF").size(), 1u);
  EXPECT_EQ(ws.alias(), "PTU");
}

TEST_F(VatTablesTest, CancellingAVzDocument) {
  dbf::Table& ptu = openPtu({
      {"VZ", "0000000007", "N", " ", "L1", "23", "  ", 1, 1, 0},
      {"VZ", "0000000007", "T", " ", "L2", "23", "  ", 1, 1, 0},  // a correction: kept
      {"RF", "0000000007", "N", " ", "L3", "23", "  ", 1, 1, 0},  // another register: kept
      {"VZ", "0000000007", "N", "T", "L4", "23", "  ", 1, 1, 0},  // already cancelled
      {"VZ", "0000000008", "N", " ", "L5", "23", "  ", 1, 1, 0},  // another document: kept
  });
  ptu.setOrder("lpg");
  dbf::Table& vz = openOther("vz");
  for (const char* lpp : {"0000000006", "0000000007", "0000000009"}) {
    vz.appendBlank();
    vz.put("lpp", lpp);
  }

  vz.goTo(2);
  USUN_VZ();
  EXPECT_EQ(kasValues(ptu), (std::vector<std::string>{"T", " ", " ", "T", " "}));
  EXPECT_EQ(dbf::workspace().alias(), "VZ");
  EXPECT_EQ(vz.recNo(), 2u);
  EXPECT_TRUE(vz.deleted());

  // A document without rows only loses its own record.
  vz.goTo(3);
  USUN_VZ();
  EXPECT_EQ(kasValues(ptu), (std::vector<std::string>{"T", " ", " ", "T", " "}));
  vz.goTo(3);
  EXPECT_TRUE(vz.deleted());
  vz.goTo(1);
  EXPECT_FALSE(vz.deleted());
}

class ExchangeRatesTest : public VatTablesTest {
 protected:
  dbf::Table& openEur(bool withRecords = true) {
    const std::string path = drive_.win("euro.dbf");
    dbf::Table::create(path, {{"DATA", 'D', 8}, {"EUR", 'N', 10, 4}, {"JPY", 'N', 10, 4},
                              {"IDR", 'N', 10, 4}});
    dbf::Table& t = dbf::workspace().use(path, "eur", true, false);
    struct Day {
      int y, m, d;
      double eur, jpy, idr;
    };
    const Day days[] = {{2026, 1, 14, 4.21, 3.5, 2.3},
                        {2026, 1, 12, 4.20, 3.4, 2.2},
                        {2026, 1, 16, 4.25, 3.6, 2.4}};
    if (withRecords)
      for (const Day& d : days) {
        t.appendBlank();
        t.put("data", dbf::Date::fromYmd(d.y, d.m, d.d));
        t.put("eur", d.eur);
        t.put("jpy", d.jpy);
        t.put("idr", d.idr);
      }
    dbf::index::indexOn(t, {"dat", "dtos(data)"});
    return t;
  }
};

TEST_F(ExchangeRatesTest, RatesByDayAndCurrency) {
  openEur();
  openOther("x");
  const Date d14 = Date::fromYmd(2026, 1, 14);
  struct Case {
    Date day;
    const char* cur;
    std::optional<ExchangeRate> rate;
  };
  const Case cases[] = {
      {d14, "jpy", ExchangeRate{3.5, 100}},
      {d14, "JPY", ExchangeRate{3.5, 100}},
      {d14, "IDR", ExchangeRate{2.3, 10000}},
      {d14, "Eur", ExchangeRate{4.21, 1}},
      {Date::fromYmd(2026, 1, 15), "JPY", std::nullopt},  // no falling back to the 14th
      {Date::fromYmd(2026, 1, 11), "EUR", std::nullopt},
      {Date{}, "EUR", ExchangeRate{4.25, 1}},                // the latest day
      {d14, "USD", std::nullopt},                            // no such field
      {d14, "pln", ExchangeRate{1, 1}},
      {d14, "", ExchangeRate{1, 1}},
      {d14, "   ", ExchangeRate{1, 1}},  // a blank currency field is an empty code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cur) + " " + c.day.dtos());
    EXPECT_EQ(WEZ_KURS(c.day, c.cur), c.rate);
    EXPECT_EQ(dbf::workspace().alias(), "X");
  }
}

TEST_F(ExchangeRatesTest, WithoutATableOrRecords) {
  const Date d14 = Date::fromYmd(2026, 1, 14);
  EXPECT_EQ(WEZ_KURS(d14, "EUR"), std::nullopt);  // eur not open
  EXPECT_EQ(WEZ_KURS(d14, "PLN"), (ExchangeRate{1, 1}));
  openEur(false);
  EXPECT_EQ(WEZ_KURS(Date{}, "EUR"), std::nullopt);  // an empty table holds no rate
  EXPECT_EQ(WEZ_KURS(d14, "EUR"), std::nullopt);
}

}  // namespace

// Step 033: the restructure of ksef_bz and ksef_bs through bak\, its early exit, its stamps,
// and its resumption after a failure at any file operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../fixtures/test/readers.h"
#include "platform/core/services.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "platform/core/error.h"
#include "release/firm/small_firm.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

constexpr std::string_view kOld = "026.01.030";

// Pauses of the retry loops take no time.
class NoPauses : public TimeServices {
 public:
  void pause(int) override {}
  void tone(int, double) override {}
};

// The first `n` fields of the kit's layout of a table (the new fields stand at its end).
dbf::Layout firstFields(std::string_view table, int n) {
  std::vector<dbf::FieldDesc> f = SmallFirm::layout(table).fields();
  f.resize(static_cast<std::size_t>(n));
  for (dbf::FieldDesc& d : f) d.offset = 0;
  return dbf::Layout(std::move(f));
}

dbf::Layout salesLayout(int fields) {
  return fields == 175 ? SmallFirm::layout("ksef_bs", kOld) : firstFields("ksef_bs", fields);
}
dbf::Layout purchaseLayout(int fields) { return firstFields("ksef_bz", fields); }

// Memo texts with every kind of byte a memo may hold, NUL included.
std::string memo(int i) {
  std::string s = "<Faktura nr=\"" + std::to_string(i) + "\">";
  s += std::string("a\0b", 3);
  for (int k = 0; k < i * 12; ++k) s += "Pozycja " + std::to_string(k) + "\r\n";
  return s + "</Faktura>";
}

// A firm of `sales`/`purchases` invoice fields: invoices without totals, lines, memos and one
// deleted invoice in each table.
void fill(SmallFirm& f, int sales, int purchases) {
  f.writeTemplate("ksef_bs");
  f.writeTemplate("ksef_bz");
  std::vector<Rec> bs, bz, bsa, bza, bzb;
  for (int i = 1; i <= 6; ++i) {
    const std::string lpp = "000000000" + std::to_string(i);
    const std::string ksef = "5270000000-20260105-" + std::string(12, char('A' + i)) + "-0" + std::to_string(i);
    const bool deleted = i == 3;
    bs.push_back({{{"lpp", Value(lpp)}, {"nr_ksef", Value(ksef)}, {"nr_dok", Value("FV/" + std::to_string(i))},
                   {"is_k", Value("0")}, {"typ_fak", Value("VAT")}, {"is_marza", Value("N")},
                   {"kraj", Value("PL")}, {"nip_kraj", Value("PL")}, {"brutto", Value(123.0 * i)},
                   {"tresc", Value(memo(i))}, {"uwagi", Value(i % 2 ? "" : "uwaga " + std::to_string(i))},
                   {"data_p1", Value(dbf::Date::fromYmd(2026, 1, i))}},
                  deleted});
    bz.push_back({{{"lpp", Value(lpp)}, {"nr_ksef", Value(ksef)}, {"nr_dok", Value(std::to_string(i) + "/2026")},
                   {"is_k", Value("0")}, {"is_ok", Value("1")}, {"typ_fak", Value("VAT")},
                   {"is_marza", Value("N")}, {"brutto", Value(123.0 * i)}, {"tresc", Value(memo(i + 10))},
                   {"opis", Value(std::string("opis\0z NUL", 10))},
                   {"data_p1", Value(dbf::Date::fromYmd(2026, 2, i))}},
                  deleted});
    for (int lp = 1; lp <= 2; ++lp) {
      const std::vector<std::pair<std::string, Value>> l = {
          {"lpp", Value("L" + std::to_string(i * 10 + lp))}, {"lppf", Value(lpp)}, {"lp", Value(lp)},
          {"ptu", Value("23")}, {"netto", Value(50.0 * i)}, {"vat", Value(11.5 * i)}};
      Rec s{l}, z{l};
      s.values.push_back({"dekret", Value("SPT")});
      z.values.push_back({"dekret", Value("TOW")});
      bsa.push_back(s);
      bza.push_back(z);
    }
    bzb.push_back({{{"lppf", Value(lpp)}, {"dekret", Value("TOW")}, {"kas", Value("N")}, {"netto", Value(1.0)}}});
  }
  f.write("ksef_bs", salesLayout(sales), bs);
  f.write("ksef_bz", purchaseLayout(purchases), bz);
  f.write("ksef_bsa", "", bsa);
  f.write("ksef_bza", "", bza);
  f.write("ksef_bzb", "", bzb);
}

const std::vector<std::string> kWorkFiles = {"ksef_bs.dbf", "ksef_bs.fpt", "bs.dbf", "bs.fpt", "ksef_bz.dbf",
                                             "ksef_bz.fpt", "bz.dbf",      "bz.fpt", "bz.ok",  "bs.ok"};

TEST(Step033, RestructuresOldTablesKeepingRecordsAndMemos) {
  SmallFirm f(kOld);
  fill(f, 175, 205);
  EXPECT_TRUE(I_26_01_033(f.ctx()));

  EXPECT_EQ(f.fieldCount("ksef_bs"), 176);
  EXPECT_EQ(f.fieldCount("ksef_bz"), 215);
  EXPECT_EQ(f.stamp(), std::make_pair(std::string("026.01.032"), std::string("032")));
  for (const std::string& w : kWorkFiles) EXPECT_FALSE(f.exists("bak\\" + w)) << w;

  const std::vector<Row> bs = f.rows("ksef_bs"), bz = f.rows("ksef_bz");
  ASSERT_EQ(bs.size(), 5u);  // the deleted invoice is not carried
  ASSERT_EQ(bz.size(), 5u);
  for (std::size_t k = 0; k < bs.size(); ++k) {
    const int i = std::stoi(text(bs[k].at("lpp")));
    EXPECT_NE(i, 3);
    EXPECT_EQ(bs[k].at("tresc").text(), memo(i));
    EXPECT_EQ(bs[k].at("uwagi").text(), i % 2 ? "" : "uwaga " + std::to_string(i));
    EXPECT_EQ(bz[k].at("tresc").text(), memo(i + 10));
    EXPECT_EQ(bz[k].at("opis").text().substr(0, 10), std::string("opis\0z NUL", 10));
    // Totals filled on the old layout and carried.
    EXPECT_DOUBLE_EQ(bs[k].at("n23").number(), 100.0 * i);
    EXPECT_DOUBLE_EQ(bz[k].at("n_tow").number(), 100.0 * i);
    EXPECT_DOUBLE_EQ(bz[k].at("kaucja").number(), 0);
  }
  // The invoice tables are indexed on their new layout.
  const std::vector<Row> byKsef = f.rows("ksef_bz", "ksef");
  EXPECT_EQ(byKsef.size(), 5u);
}

// The field counts decide: early exit only when sales > 175 and purchases > 205. Either way
// the empty totals are filled, on the layout the tables have.
TEST(Step033, FieldCountsDecideTheRestructures) {
  struct Case {
    int sales, purchases;
    bool early;
    int salesAfter, purchasesAfter;
  };
  const std::vector<Case> cases = {
      {176, 206, true, 176, 206},  {176, 205, false, 176, 215}, {175, 210, false, 176, 215},
      {176, 210, true, 176, 210},  {175, 215, false, 176, 215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sales) + "/" + std::to_string(c.purchases));
    SmallFirm f(kOld);
    fill(f, c.sales, c.purchases);
    f.file("ksef\\r\\log\\x.txt", "log");
    EXPECT_TRUE(I_26_01_033(f.ctx()));
    EXPECT_FALSE(f.exists("ksef\\r\\log\\x.txt"));
    EXPECT_EQ(f.fieldCount("ksef_bs"), c.salesAfter);
    EXPECT_EQ(f.fieldCount("ksef_bz"), c.purchasesAfter);
    EXPECT_EQ(f.stamp().first, c.early ? "026.01.033" : "026.01.032");
    // The totals of both tables, from the lines read in the order of their own tags; the
    // invoice tables are indexed only when restructured.
    for (const Row& r : f.rows("ksef_bz")) {
      const double i = std::stoi(text(r.at("lpp")));
      EXPECT_DOUBLE_EQ(r.at("n23").number(), 100 * i);
      EXPECT_DOUBLE_EQ(r.at("n_tow").number(), 100 * i);
      EXPECT_DOUBLE_EQ(r.at("v_eur").number(), 23 * i);
      EXPECT_DOUBLE_EQ(r.at("b_eur").number(), 123 * i);
    }
    for (const Row& r : f.rows("ksef_bs")) {
      const double i = std::stoi(text(r.at("lpp")));
      EXPECT_DOUBLE_EQ(r.at("n23").number(), 100 * i);
      EXPECT_DOUBLE_EQ(r.at("nt").number(), 100 * i);
      EXPECT_DOUBLE_EQ(r.at("b").number(), 123 * i);
    }
    EXPECT_TRUE(f.exists("ksef_bza.cdx"));
    EXPECT_TRUE(f.exists("ksef_bsa.cdx"));
    EXPECT_EQ(f.exists("ksef_bs.cdx"), !c.early);
  }
}

TEST(Step033, GuardAndLeftoverWorkFiles) {
  SmallFirm f(kOld);
  fill(f, 175, 205);
  // Work files of another run, without the mark of a complete work table, are replaced.
  for (const char* w : {"bz.dbf", "ksef_bs.dbf", "ksef_bs.fpt"}) f.file(std::string("bak\\") + w, "leftover");
  f.setVersion("026.01.033");
  EXPECT_TRUE(I_26_01_033(f.ctx()));
  EXPECT_EQ(f.stamp().first, kOld);
  EXPECT_EQ(f.fieldCount("ksef_bs"), 175);

  f.setVersion(kOld);
  EXPECT_TRUE(I_26_01_033(f.ctx()));
  EXPECT_EQ(f.fieldCount("ksef_bs"), 176);
  EXPECT_EQ(f.rows("ksef_bs").size(), 5u);
  for (const std::string& w : kWorkFiles) EXPECT_FALSE(f.exists("bak\\" + w)) << w;
}

TEST(Step033, MissingTemplateFailsTheFirmAndLeavesItsTables) {
  SmallFirm f(kOld);
  fill(f, 175, 205);
  win::erase(f.data("str\\ksef_bs.dbf"));
  EXPECT_THROW(I_26_01_033(f.ctx()), RuntimeError);
  EXPECT_EQ(f.stamp().first, kOld);
  EXPECT_EQ(f.fieldCount("ksef_bs"), 175);
  EXPECT_EQ(f.rows("ksef_bs").size(), 5u);
}

// Everything the step leaves, as text: the tables (deleted records included) in record and
// tag order, the field counts, the work folder and the stamp.
std::string outcome(SmallFirm& f) {
  std::string s;
  for (std::string_view t : {"ksef_bs", "ksef_bz", "ksef_bsa", "ksef_bza", "ksef_bzb"}) {
    const std::string dump = fixtures::oracle::tableLayerDump(f.firm(t) + ".dbf");
    s += dump.substr(dump.find('\n') + 1);  // without the host path
    for (const Row& r : f.rows(t, t == "ksef_bzb" ? "lpf" : t.size() == 7 ? "ksef" : "lpf"))
      s += text(r.at(t == "ksef_bzb" ? "lppf" : "lpp")) + ",";
    s += "\n";
  }
  for (const std::string& w : kWorkFiles) s += f.exists("bak\\" + w) ? w + " " : "";
  return s + f.stamp().first;
}

// A failure at any file operation (the disk full at every point of the step's writes),
// then a run that succeeds: the firm ends as after a run that never failed. Among the
// failures are copies back that could not be written, whose work tables the rerun puts in
// place.
TEST(Step033, RerunAfterAFailureAnywhereEndsAsAnUnbrokenRun) {
  NoPauses fast;
  ScopedTimeServices services(&fast);
  std::string expected;
  std::uint64_t peak = 0;
  {
    SmallFirm f(kOld, 'G');
    fill(f, 175, 205);
    {
      win::testhooks::DiskSpace measure(f.firm(), 1ull << 34);
      ASSERT_TRUE(I_26_01_033(f.ctx()));
      peak = measure.peak();
    }
    expected = outcome(f);
  }
  ASSERT_GT(peak, 0u);
  int failed = 0, resumedCopyBacks = 0;
  constexpr int kSteps = 40;
  for (int k = 0; k < kSteps; ++k) {
    const std::uint64_t budget = peak * static_cast<std::uint64_t>(k) / kSteps;
    SCOPED_TRACE("free space " + std::to_string(budget));
    SmallFirm f(kOld, 'G');
    fill(f, 175, 205);
    bool threw = false;
    {
      win::testhooks::DiskSpace limit(f.firm(), budget);
      try {
        I_26_01_033(f.ctx());
      } catch (const RuntimeError&) {
        threw = true;
      }
    }
    dbf::workspace().closeAll();
    if (threw) {
      ++failed;
      EXPECT_EQ(f.stamp().first, kOld);
      // A copy back that failed keeps the complete work table for the next run.
      for (const char* w : {"bz", "bs"})
        if (f.exists(std::string("bak\\") + w + ".ok")) {
          ++resumedCopyBacks;
          EXPECT_TRUE(f.exists(std::string("bak\\") + w + ".dbf"));
          EXPECT_TRUE(f.exists(std::string("bak\\") + w + ".fpt"));
        }
    }
    ASSERT_NO_THROW(I_26_01_033(f.ctx()));
    EXPECT_EQ(outcome(f), expected);
  }
  EXPECT_GT(failed, kSteps / 2);
  EXPECT_GT(resumedCopyBacks, 0);
}

// What the table layer wrote, python3-dbf and Perl XBase read alike.
TEST(Step033, IndependentReadersReadTheRestructuredTables) {
  SmallFirm f(kOld);
  fill(f, 175, 205);
  ASSERT_TRUE(I_26_01_033(f.ctx()));
  for (std::string_view t : {"ksef_bs", "ksef_bz"}) {
    const std::string path = f.firm(t) + ".dbf";
    const std::string ours = fixtures::oracle::tableLayerDump(path);
    for (const char* reader : {"python", "perl"}) EXPECT_EQ(fixtures::oracle::readerDump(reader, {path}), ours) << reader;
  }
}

}  // namespace
}  // namespace tav::release::firm::test

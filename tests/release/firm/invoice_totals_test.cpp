// The invoice totals that step 033 fills, on every layout in which the invoice tables come to
// it: the old one, that of this release (tables that step 007 renewed on the templates), and
// one in which the amounts stand at other positions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "release/firm/invoice_totals.h"
#include "release/firm/small_firm.h"

namespace tav::release::firm::test {
namespace {

// The lines in their layout after 007.
constexpr std::string_view kOld = "026.01.030";

// The layouts of the invoice tables that the passes are given.
enum class InvoiceLayout { Old, New, Shifted };

// Tests the purchase and sales total passes on three invoice-table layouts, each TEST_P running
// once per layout. Each fixture writes the invoices in the parameter's layout and the lines always
// at kOld, so only the invoice layout varies. It then indexes the line table, runs the pass and
// reads the invoice rows back in the order they were written. line() and invoice() build the
// records, and name() gives each layout the text used in failure output and test names.
std::string name(InvoiceLayout kind) {
  switch (kind) {
    case InvoiceLayout::Old: return "Old";
    case InvoiceLayout::New: return "New";
    case InvoiceLayout::Shifted: return "Shifted";
  }
  // Reached only for a value outside the three enumerators; it keeps every path returning.
  return "";
}
// googletest finds this overload by argument-dependent lookup and uses it to print a layout
// parameter in failure messages.
void PrintTo(InvoiceLayout kind, std::ostream* os) { *os << name(kind); }
// Passed as the name generator below, so each instance's name ends in Old, New or Shifted.
std::string layoutName(const ::testing::TestParamInfo<InvoiceLayout>& info) { return name(info.param); }

// The invoice table's layout: before step 033, the kit's, or the kit's with two fields more
// before the amounts (every amount one or two positions further).
dbf::Layout invoiceLayout(std::string_view table, InvoiceLayout kind) {
  // Old is SmallFirm's layout of the table at version kOld; the other two start from its default
  // layout.
  if (kind == InvoiceLayout::Old) return SmallFirm::layout(table, kOld);
  // The fields are copied so Shifted can insert into them; New uses the copy unchanged.
  std::vector<dbf::FieldDesc> f = SmallFirm::layout(table).fields();
  if (kind == InvoiceLayout::Shifted) {
    // X_KOD goes in second, moving every later field by one. The second insert at position 20
    // lands where original field 19 now stands, so fields 1 to 18 move by one and fields from 19
    // on move by two.
    f.insert(f.begin() + 1, dbf::FieldDesc{"X_KOD", 'C', 6, 0, 0});
    f.insert(f.begin() + 20, dbf::FieldDesc{"X_KWOTA", 'N', 14, 2, 0});
  }
  // Offsets are reset on every field, New included, so offsets copied from the kit's layout, which
  // the inserts no longer match, are not handed on.
  for (dbf::FieldDesc& d : f) d.offset = 0;
  return dbf::Layout(std::move(f));
}

// The ten per-rate fields EveryRateCodeAddsToItsTotals checks: a case's net field expects 100, its
// vat field 7, all others 0.
const std::vector<std::string> kRateFields = {"n0", "n23", "v23", "n8", "v8", "n5", "v5", "n4", "v4", "zw"};

// lpp is "L", the invoice number without its first character, then lp: invoice "0000000001" with
// lp 2 gives "L0000000012". brutto is always net plus vat.
Rec line(const std::string& invoice, int lp, const std::string& ptu, const std::string& dekret,
         double net, double vat) {
  return {{{"lpp", Value("L" + invoice.substr(1) + std::to_string(lp))}, {"lppf", Value(invoice)},
           {"lp", Value(lp)}, {"ptu", Value(ptu)}, {"dekret", Value(dekret)}, {"netto", Value(net)},
           {"vat", Value(vat)}, {"brutto", Value(net + vat)}}};
}

// Defaults make an ordinary VAT invoice without margin. `more` is appended after them, so a test
// that passes is_marza or typ_fak adds a second pair for that field.
Rec invoice(const std::string& lpp, double brutto, std::vector<std::pair<std::string, Value>> more = {}) {
  Rec r{{{"lpp", Value(lpp)}, {"brutto", Value(brutto)}, {"is_marza", Value("N")}, {"typ_fak", Value("VAT")}}};
  for (auto& m : more) r.values.push_back(std::move(m));
  return r;
}

// Purchase invoices go to ksef_bz and their lines to ksef_bza.
class PurchaseTotals : public ::testing::TestWithParam<InvoiceLayout> {
 protected:
  // The lines are written at kOld on every layout, so a difference between instances comes only
  // from the invoice table.
  void run(const std::vector<Rec>& invoices, const std::vector<Rec>& lines) {
    f.write("ksef_bz", invoiceLayout("ksef_bz", GetParam()), invoices);
    f.write("ksef_bza", kOld, lines);
    f.index("ksef_bza");
    purchaseTotals(f.ctx());
    // out holds the ksef_bz rows after the pass; tests index it in the order the invoices were
    // passed.
    out = f.rows("ksef_bz");
  }
  SmallFirm f;
  std::vector<Row> out;
};

// Worked totals: n_eur is 100 + 50 = 150, v_eur is 23 and b_eur is the invoice's 173. The XXX line
// adds to no category, so n_tow and v_tow hold only the TOW line.
TEST_P(PurchaseTotals, LinesAddUpByRateCategoryAndOverall) {
  run({invoice("0000000001", 173.0)},
      {line("0000000001", 1, "23", "TOW", 100, 23), line("0000000001", 2, "ZW", "XXX", 50, 0)});
  const Row& r = out[0];
  EXPECT_DOUBLE_EQ(r.at("n23").number(), 100);
  EXPECT_DOUBLE_EQ(r.at("v23").number(), 23);
  EXPECT_DOUBLE_EQ(r.at("zw").number(), 50);
  EXPECT_DOUBLE_EQ(r.at("n_tow").number(), 100);
  EXPECT_DOUBLE_EQ(r.at("v_tow").number(), 23);
  EXPECT_DOUBLE_EQ(r.at("n_eur").number(), 150);
  EXPECT_DOUBLE_EQ(r.at("v_eur").number(), 23);
  EXPECT_DOUBLE_EQ(r.at("b_eur").number(), 173);
  for (const char* other : {"n_sts", "v_sts", "n_mrl", "v_mrl", "n8", "n0"})
    EXPECT_DOUBLE_EQ(r.at(other).number(), 0) << other;
}

// Every code of the rate table, and codes outside it: one invoice per code, one line each.
TEST_P(PurchaseTotals, EveryRateCodeAddsToItsTotals) {
  struct Case {
    std::string ptu, net, vat;  // the fields the line adds to ("" none)
  };
  // "22" counts as 23 and "7" as 8. Case and leading spaces do not matter for "np" and "zw" codes,
  // while "OO", bare "np", "0" and "" reach no rate field.
  const std::vector<Case> cases = {
      {"0 KR", "n0", ""},   {"0 WDT", "n0", ""}, {"0 EX", "n0", ""},  {"np I", "n0", ""},
      {"np II", "n0", ""},  {"NP II", "n0", ""}, {" np i", "n0", ""}, {"23", "n23", "v23"},
      {"22", "n23", "v23"}, {" 8", "n8", "v8"},  {"7", "n8", "v8"},   {"5", "n5", "v5"},
      {"4", "n4", "v4"},    {"ZW", "zw", ""},    {"zw", "zw", ""},    {"OO", "", ""},
      {"np", "", ""},       {"0", "", ""},       {"", "", ""},
  };
  std::vector<Rec> invoices, lines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Ten characters with a letter per case, e.g. "00000001A0" for the first, so every invoice and
    // its one line share a unique number.
    const std::string lpp = "00000001" + std::string(1, char('A' + i)) + "0";
    invoices.push_back(invoice(lpp, 200));
    lines.push_back(line(lpp, 1, cases[i].ptu, "PAL", 100, 7));
  }
  run(invoices, lines);
  ASSERT_EQ(out.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("rate code '" + cases[i].ptu + "'");
    const Row& r = out[i];
    for (const std::string& fld : kRateFields) {
      // 100 goes to the case's net field and 7 to its vat field; when either is "", no field
      // matches it.
      const double want = fld == cases[i].net ? 100 : fld == cases[i].vat ? 7 : 0;
      EXPECT_DOUBLE_EQ(r.at(fld).number(), want) << fld;
    }
    // Category and overall totals count every line, whatever its code.
    EXPECT_DOUBLE_EQ(r.at("n_pal").number(), 100);
    EXPECT_DOUBLE_EQ(r.at("v_pal").number(), 7);
    EXPECT_DOUBLE_EQ(r.at("n_eur").number(), 100);
    EXPECT_DOUBLE_EQ(r.at("v_eur").number(), 7);
  }
}

TEST_P(PurchaseTotals, InvoicesLeftAloneOrWithoutLines) {
  // Invoices 1 to 4 are skipped: margin, correction, zero gross and negative gross. Invoice 5
  // already has totals, invoice 6 has totals but no lines, and invoice 7 holds only a value below
  // two decimals.
  run({invoice("0000000001", 100, {{"is_marza", Value("T")}}),
       invoice("0000000002", 100, {{"typ_fak", Value("VAT_KOR")}}),
       invoice("0000000003", 0.0),
       invoice("0000000004", -5.0),
       invoice("0000000005", 100, {{"n8", Value(0.01)}, {"n_sts", Value(9.0)}}),  // has totals
       invoice("0000000006", 100, {{"n_sts", Value(9.0)}, {"n_eur", Value(9.0)}, {"b_eur", Value(9.0)}}),
       invoice("0000000007", 100, {{"v4pln", Value(0.000001)}})},  // exactly the tolerance
      {line("0000000001", 1, "23", "TOW", 10, 2), line("0000000002", 1, "23", "TOW", 10, 2),
       line("0000000003", 1, "23", "TOW", 10, 2), line("0000000004", 1, "23", "TOW", 10, 2),
       line("0000000005", 1, "23", "TOW", 10, 2), line("0000000007", 1, "23", "TOW", 10, 2)});
  // The four skipped invoices get neither rate nor overall totals, though each has a line.
  for (int i : {0, 1, 2, 3}) {
    EXPECT_DOUBLE_EQ(out[i].at("n23").number(), 0) << i;
    EXPECT_DOUBLE_EQ(out[i].at("n_eur").number(), 0) << i;
  }
  // Invoice 5 keeps its own n_sts of 9 and gets no rate totals from its line.
  EXPECT_DOUBLE_EQ(out[4].at("n23").number(), 0);
  EXPECT_DOUBLE_EQ(out[4].at("n_sts").number(), 9);
  // Without lines: the category and overall totals cleared, b_eur stays 0.
  EXPECT_DOUBLE_EQ(out[5].at("n_sts").number(), 0);
  EXPECT_DOUBLE_EQ(out[5].at("n_eur").number(), 0);
  EXPECT_DOUBLE_EQ(out[5].at("b_eur").number(), 0);
  // 0.000001 stored in a two-decimal field reads 0: the invoice is filled.
  EXPECT_DOUBLE_EQ(out[6].at("n23").number(), 10);
}

// The sales counterpart: invoices in ksef_bs, lines in ksef_bsa, the same order of steps.
class SalesTotals : public ::testing::TestWithParam<InvoiceLayout> {
 protected:
  void run(const std::vector<Rec>& invoices, const std::vector<Rec>& lines) {
    f.write("ksef_bs", invoiceLayout("ksef_bs", GetParam()), invoices);
    f.write("ksef_bsa", kOld, lines);
    f.index("ksef_bsa");
    salesTotals(f.ctx());
    out = f.rows("ksef_bs");
  }
  SmallFirm f;
  std::vector<Row> out;
};

// Buyer fields for foreign cases: the NIP, its country prefix and the buyer's country.
std::vector<std::pair<std::string, Value>> buyer(const std::string& nip, const std::string& nipKraj,
                                                 const std::string& kraj) {
  return {{"nip", Value(nip)}, {"nip_kraj", Value(nipKraj)}, {"kraj", Value(kraj)}};
}

// Invoice 1's preset n of 5 is replaced: n is 100 + 50 + 10 = 160 and v is 23 + 4 = 27. SPT, SPU
// and SPP lines feed nt, nu and np, and the OSS flag ends as N.
TEST_P(SalesTotals, DomesticInvoiceByRateAndKindOfSupply) {
  run({invoice("0000000001", 177.0,
               {{"kraj", Value("PL")}, {"nip_kraj", Value("PL")}, {"oss", Value("T")}, {"n", Value(5.0)}}),
       invoice("0000000002", 60.0, {{"kraj", Value("PL")}, {"nip_kraj", Value("  ")}, {"n", Value(5.0)}})},
      {line("0000000001", 1, "23", "SPT", 100, 23), line("0000000001", 2, " 8", "SPU", 50, 4),
       line("0000000001", 3, "ZW", "SPP", 10, 0)});
  const Row& r = out[0];
  EXPECT_DOUBLE_EQ(r.at("n23").number(), 100);
  EXPECT_DOUBLE_EQ(r.at("v23").number(), 23);
  EXPECT_DOUBLE_EQ(r.at("n8").number(), 50);
  EXPECT_DOUBLE_EQ(r.at("v8").number(), 4);
  EXPECT_DOUBLE_EQ(r.at("zw").number(), 10);
  EXPECT_DOUBLE_EQ(r.at("nt").number(), 100);
  EXPECT_DOUBLE_EQ(r.at("nu").number(), 50);
  EXPECT_DOUBLE_EQ(r.at("np").number(), 10);
  EXPECT_DOUBLE_EQ(r.at("n").number(), 160);
  EXPECT_DOUBLE_EQ(r.at("v").number(), 27);
  EXPECT_DOUBLE_EQ(r.at("b").number(), 177);
  EXPECT_EQ(text(r.at("oss")), "N");
  // A domestic invoice without lines: only n, v and b cleared.
  EXPECT_DOUBLE_EQ(out[1].at("n").number(), 0);
  EXPECT_DOUBLE_EQ(out[1].at("b").number(), 0);
}

// The split of foreign invoices, one invoice per row of the split table; lines SPT 100,
// SPU 40 and SPP 10 (nt 100, nu 40, np 10).
TEST_P(SalesTotals, ForeignInvoicesSplitByNipAndCountry) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Value>> buyer;
    double wdt, eksUslUe, eksTow, eksUsl;
  };
  // Columns are wdt, eks_usl_ue, eks_tow, eks_usl. With an EU prefix, SPT goes to wdt and SPU plus
  // SPP (40 + 10) to eks_usl_ue. A Polish or non-EU prefix with an EU country puts all 150 in
  // eks_usl_ue. No NIP with a non-EU country splits 100 to goods and 50 to services.
  const std::vector<Case> cases = {
      {"EU NIP prefix", buyer("DE123456789", "DE", "DE"), 100, 50, 0, 0},
      {"EU NIP prefix, Polish country", buyer("DE123456789", "DE", "PL"), 100, 50, 0, 0},
      {"Polish NIP prefix, EU country", buyer("5270000000", "PL", "AT"), 0, 150, 0, 0},
      {"non-EU NIP prefix, EU country", buyer("123456", "US", "FR"), 0, 150, 0, 0},
      {"NIP, non-EU country", buyer("123456", "US", "US"), 0, 0, 0, 0},
      {"no NIP, non-EU country", buyer("", "  ", "US"), 0, 0, 100, 50},
      {"no NIP, EU country", buyer("", "  ", "DE"), 0, 0, 0, 0},
  };
  std::vector<Rec> invoices, lines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // "00000002" plus a letter plus "0", one unique number per case.
    const std::string lpp = "00000002" + std::string(1, char('A' + i)) + "0";
    invoices.push_back(invoice(lpp, 161, cases[i].buyer));
    lines.push_back(line(lpp, 1, "0 WDT", "SPT", 100, 0));
    lines.push_back(line(lpp, 2, "np II", "SPU", 40, 0));
    // Only this line has VAT, so v is 11 and b is 150 + 11 = 161, equal to the invoice's gross.
    lines.push_back(line(lpp, 3, "np I", "SPP", 10, 11));
  }
  run(invoices, lines);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Row& r = out[i];
    EXPECT_DOUBLE_EQ(r.at("wdt").number(), cases[i].wdt);
    EXPECT_DOUBLE_EQ(r.at("eks_usl_ue").number(), cases[i].eksUslUe);
    EXPECT_DOUBLE_EQ(r.at("eks_tow").number(), cases[i].eksTow);
    EXPECT_DOUBLE_EQ(r.at("eks_usl").number(), cases[i].eksUsl);
    EXPECT_DOUBLE_EQ(r.at("nt").number(), 100);
    EXPECT_DOUBLE_EQ(r.at("nu").number(), 40);
    EXPECT_DOUBLE_EQ(r.at("np").number(), 10);
    EXPECT_DOUBLE_EQ(r.at("n").number(), 150);
    EXPECT_DOUBLE_EQ(r.at("v").number(), 11);
    EXPECT_DOUBLE_EQ(r.at("b").number(), 161);
    EXPECT_DOUBLE_EQ(r.at("n0").number(), 0);  // no rate totals for foreign invoices
  }
}

// An invoice whose overall totals already hold its lines (the fields tested for totals are
// all zero) is not doubled.
TEST_P(SalesTotals, ForeignInvoiceWithFilledOverallTotalsIsNotDoubled) {
  // n is preset to 140 and v to 0; n stays 140 rather than 280, while the split fields are still
  // filled from the lines.
  run({invoice("0000000001", 140, {{"kraj", Value("DE")}, {"nip_kraj", Value("DE")}, {"nip", Value("DE1")},
                                   {"n", Value(140.0)}, {"v", Value(0.0)}})},
      {line("0000000001", 1, "0 WDT", "SPT", 100, 0), line("0000000001", 2, "np II", "SPU", 40, 0)});
  EXPECT_DOUBLE_EQ(out[0].at("n").number(), 140);
  EXPECT_DOUBLE_EQ(out[0].at("wdt").number(), 100);
  EXPECT_DOUBLE_EQ(out[0].at("eks_usl_ue").number(), 40);
}

TEST_P(SalesTotals, OssFlagOfEveryInvoiceOthersLeftAlone) {
  // The margin invoice only has its OSS flag cleared and gets no totals. The correction keeps its
  // T. Invoices 3 and 4 count as filled through nu and eks_usl_ue, so their lines are not added.
  run({invoice("0000000001", 100, {{"is_marza", Value("T")}, {"oss", Value("T")}, {"kraj", Value("PL")}}),
       invoice("0000000002", 100, {{"oss", Value("T")}, {"n_oss", Value(5.0)}, {"typ_fak", Value("KOR")}}),
       invoice("0000000003", 100, {{"kraj", Value("PL")}, {"nip_kraj", Value("PL")}, {"nu", Value(1.0)}}),
       invoice("0000000004", 100, {{"kraj", Value("DE")}, {"eks_usl_ue", Value(1.0)}})},
      {line("0000000001", 1, "23", "SPT", 10, 2), line("0000000003", 1, "23", "SPT", 10, 2),
       line("0000000004", 1, "23", "SPT", 10, 2)});
  EXPECT_EQ(text(out[0].at("oss")), "N");
  EXPECT_DOUBLE_EQ(out[0].at("n23").number(), 0);
  EXPECT_EQ(text(out[1].at("oss")), "T");
  EXPECT_DOUBLE_EQ(out[2].at("n23").number(), 0);  // has totals
  EXPECT_DOUBLE_EQ(out[3].at("nt").number(), 0);   // has totals (eks_usl_ue)
  EXPECT_DOUBLE_EQ(out[3].at("n").number(), 0);
}

// Each PurchaseTotals test runs three times, once per layout, named by layoutName.
INSTANTIATE_TEST_SUITE_P(Layouts, PurchaseTotals,
                         ::testing::Values(InvoiceLayout::Old, InvoiceLayout::New, InvoiceLayout::Shifted),
                         layoutName);
INSTANTIATE_TEST_SUITE_P(Layouts, SalesTotals,
                         ::testing::Values(InvoiceLayout::Old, InvoiceLayout::New, InvoiceLayout::Shifted),
                         layoutName);

}  // namespace
}  // namespace tav::release::firm::test

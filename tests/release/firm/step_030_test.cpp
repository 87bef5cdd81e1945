// Step 030: KSeF work folders, idw_lst.dbf, the new fields of rk_200, data and ks_dok and the
// exempt totals of wholly exempt invoices.
#include <gtest/gtest.h>

#include "release/firm/small_firm.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

// The layout version before step 030; the tables the step widens are written in it.
constexpr std::string_view kBefore = "026.01.029";

// A firm before step 030 with the tables it reads; `vt` is the firm's VAT-payer flag.
void fill(SmallFirm& f, const std::string& vt, std::vector<Rec> sales, std::vector<Rec> purchases) {
  f.writeTemplate("idw_lst");
  f.write("rk_200", kBefore, {{{{"lpp", Value("R1")}, {"kwota", Value(10.0)}}}});
  // Two data records, so the check that IMZ_KSEF and IMS_KSEF are "T" covers every record, not
  // just the first.
  f.write("data", kBefore, {{{{"rok", Value("2026")}}}, {{{"rok", Value("2025")}}}});
  f.write("ks_dok", kBefore, {{{{"lpp", Value("D1")}, {"tm", Value("01")}}}});
  f.write("firma", "", {{{{"vt", Value(vt)}}}});
  f.write("ksef_bs", kBefore, sales);
  f.write("ksef_bz", kBefore, purchases);
  f.write("ksef_nip", "", {{{{"nip", Value("5270000000")}}}});
}

Rec exemptCandidate(const char* allZw, double zw, double brutto) {
  // Every other total is non-zero, so which ones the step clears is visible, and oss "T" shows the
  // OSS fields are left alone.
  return {{{"all_zw", Value(allZw)}, {"zw", Value(zw)}, {"brutto", Value(brutto)}, {"n23", Value(7.0)},
           {"v23", Value(1.61)}, {"n", Value(9.0)}, {"v4pln", Value(2.0)}, {"wdt", Value(3.0)},
           {"eks_usl_ue", Value(4.0)}, {"v_eur", Value(5.0)}, {"oss", Value("T")}}};
}

TEST(Step030, PurchaseAndSalesExemptTotalsFieldsAndFolders) {
  SmallFirm f(kBefore);
  fill(f, "T", {exemptCandidate("T", 0, 50), exemptCandidate("N", 0, 60), exemptCandidate("T", 1, 70)},
       {exemptCandidate("T", 0, 123.45), exemptCandidate("N", 0, 80), exemptCandidate("T", 2, 90)});
  // The files directly in ksef\r\log and ksef\w must go, while y.txt in the keep subfolder must
  // stay.
  f.file("ksef\\r\\log\\x.txt", "log");
  f.file("ksef\\w\\a.xml", "<a/>");
  f.file("ksef\\r\\log\\keep\\y.txt", "stays");
  EXPECT_TRUE(I_26_01_030(f.ctx()));

  EXPECT_FALSE(f.exists("ksef\\r\\log\\x.txt"));
  EXPECT_FALSE(f.exists("ksef\\w\\a.xml"));
  EXPECT_TRUE(f.exists("ksef\\r\\log\\keep\\y.txt"));
  EXPECT_TRUE(f.exists("idw_lst.dbf"));
  // 32, 56 and 93 are the field counts the step brings rk_200, data and ks_dok to.
  EXPECT_EQ(f.fieldCount("rk_200"), 32);
  EXPECT_EQ(f.fieldCount("data"), 56);
  EXPECT_EQ(f.fieldCount("ks_dok"), 93);
  for (const Row& r : f.rows("data")) {
    EXPECT_EQ(text(r.at("imz_ksef")), "T");
    EXPECT_EQ(text(r.at("ims_ksef")), "T");
  }
  for (const char* t : {"rk_200.cdx", "ks_dok.cdx", "ksef_nip.cdx"}) EXPECT_TRUE(f.exists(t)) << t;

  const std::vector<Row> bz = f.rows("ksef_bz");
  // For a wholly exempt purchase, zw, n_eur and b_eur each take brutto (123.45), while v_eur, n23
  // and v4pln drop to 0.
  EXPECT_DOUBLE_EQ(bz[0].at("zw").number(), 123.45);
  EXPECT_DOUBLE_EQ(bz[0].at("n_eur").number(), 123.45);
  EXPECT_DOUBLE_EQ(bz[0].at("b_eur").number(), 123.45);
  EXPECT_DOUBLE_EQ(bz[0].at("v_eur").number(), 0);
  EXPECT_DOUBLE_EQ(bz[0].at("n23").number(), 0);
  EXPECT_DOUBLE_EQ(bz[0].at("v4pln").number(), 0);
  EXPECT_DOUBLE_EQ(bz[1].at("zw").number(), 0);  // not wholly exempt
  EXPECT_DOUBLE_EQ(bz[1].at("n23").number(), 7);
  EXPECT_DOUBLE_EQ(bz[2].at("zw").number(), 2);  // already has its exempt total
  EXPECT_DOUBLE_EQ(bz[2].at("n_eur").number(), 0);

  const std::vector<Row> bs = f.rows("ksef_bs");
  // For the wholly exempt sale, zw takes brutto (50) and n23, v23, v4pln, wdt and eks_usl_ue are
  // cleared.
  EXPECT_DOUBLE_EQ(bs[0].at("zw").number(), 50);
  for (const char* z : {"n23", "v23", "v4pln", "wdt", "eks_usl_ue"}) EXPECT_DOUBLE_EQ(bs[0].at(z).number(), 0) << z;
  EXPECT_DOUBLE_EQ(bs[0].at("n").number(), 9);  // overall and OSS fields untouched
  EXPECT_EQ(text(bs[0].at("oss")), "T");
  EXPECT_DOUBLE_EQ(bs[1].at("zw").number(), 0);  // VAT payer, not exempt
  EXPECT_DOUBLE_EQ(bs[2].at("zw").number(), 1);
  EXPECT_EQ(f.stamp().first, "026.01.030");

  // A second run changes no record.
  const auto bzBefore = f.rows("ksef_bz");
  const auto bsBefore = f.rows("ksef_bs");
  EXPECT_TRUE(I_26_01_030(f.ctx()));
  EXPECT_EQ(f.rows("ksef_bz"), bzBefore);
  EXPECT_EQ(f.rows("ksef_bs"), bsBefore);
}

TEST(Step030, FirmThatDoesNotPayVat) {
  // "t" behaves like "T": its all_zw "N" sale keeps zw 0. For "N" and a blank, the firm is a
  // non-payer and the same sale gets zw = brutto = 60.
  for (const char* vt : {"t", "N", " "}) {
    SCOPED_TRACE(std::string("vt '") + vt + "'");
    SmallFirm f(kBefore);
    fill(f, vt, {exemptCandidate("N", 0, 60)}, {});
    EXPECT_TRUE(I_26_01_030(f.ctx()));
    EXPECT_DOUBLE_EQ(f.rows("ksef_bs")[0].at("zw").number(), std::string(vt) == "t" ? 0 : 60);
  }
}

TEST(Step030, ExistingIdwLstAndDataAtItsFieldCount) {
  SmallFirm f(kBefore);
  fill(f, "T", {}, {});
  // The firm's own idw_lst record must survive the step unchanged.
  f.write("idw_lst", "", {{{{"idwew", Value("WLASNY")}}}});
  // data with 56 fields that lacks IMS_KSEF: nothing is added.
  std::vector<dbf::FieldDesc> fields = SmallFirm::layout("data").fields();
  // Dropping the kit's last field and appending INNE keeps the count at 56 while the layout
  // differs from the kit's.
  fields.pop_back();
  fields.push_back({"INNE", 'C', 1, 0, 0});
  f.write("data", dbf::Layout(fields), {{{{"rok", Value("2026")}}}});
  EXPECT_TRUE(I_26_01_030(f.ctx()));
  EXPECT_EQ(text(f.rows("idw_lst")[0].at("idwew")), "WLASNY");
  // inne still being last shows the step judged data by its field count alone.
  EXPECT_EQ(f.fieldNames("data").back(), "inne");
}

}  // namespace
}  // namespace tav::release::firm::test

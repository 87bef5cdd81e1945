// Step 034: the KSeF numbers of sam_rej and the foreign sales invoices outside the ledger.
#include <gtest/gtest.h>

#include "release/firm/small_firm.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

// The firm starts stamped 026.01.032, and a successful run moves the stamp to 026.01.034, as the
// first test checks at its end.
constexpr std::string_view kBefore = "026.01.032";

// These are the three target registers. Row Z2 of v_z already carries a KSeF number and a service
// flag, so the step must leave it alone. Every other row starts without a number and can receive
// one from sam_rej.
void registers(SmallFirm& f) {
  f.write("v_z", "", {{{{"lpp", Value("Z1")}}}, {{{"lpp", Value("Z2")}, {"nr_ksef", Value("OLD")}, {"ksef_serw", Value("N")}}}});
  f.write("vd", "", {{{{"lpp", Value("D1")}}}, {{{"lpp", Value("D2")}}}});
  f.write("st_en", "", {{{{"lpp", Value("S1")}}}});
}

TEST(Step034, SamRejHandsItsNumbersToEmptyTargets) {
  SmallFirm f(kBefore);
  registers(f);
  // link builds one sam_rej row that names a target row in v_z, vd and st_en by its lpp.
  auto link = [](const char* nr, const char* serw, const char* vz, const char* vd, const char* ste) {
    return Rec{{{"nr_ksef", Value(nr)}, {"ksef_serw", Value(serw)}, {"lpp_vz", Value(vz)}, {"lpp_vd", Value(vd)},
                {"lpp_ste", Value(ste)}}};
  };
  // The rows act in order, and a target that is already filled keeps its value, so the first
  // number wins. D1 takes K9 from the second row before the third row offers K8. The last row has
  // empty v_z and st_en links, so only D2 gets K7/Y.
  f.write("sam_rej", "", {
      link("", "T", "Z1", "D1", "S1"),          // no number: nothing
      link("K9", "T", "Z2", "D1", "NONE"),      // Z2 filled already; D1 gets K9; NONE not found
      link("K8", "X", "Z1", "D1", "S1"),        // Z1 and S1 get K8; D1 is filled by now
      link("K7", "Y", "", "D2", ""),
  });
  // The invoice tables exist but are empty, so this test sees only the hand-over of numbers.
  f.write("ksef_bs", "", {});
  f.write("ksef_bsa", "", {});
  EXPECT_TRUE(I_26_01_034(f.ctx()));
  // pair joins the number and the service flag as "nr/serw", so one comparison checks both fields.
  auto pair = [](const Row& r) { return text(r.at("nr_ksef")) + "/" + text(r.at("ksef_serw")); };
  const auto vz = f.rows("v_z"), vd = f.rows("vd"), ste = f.rows("st_en");
  EXPECT_EQ(pair(vz[0]), "K8/X");
  EXPECT_EQ(pair(vz[1]), "OLD/N");
  EXPECT_EQ(pair(vd[0]), "K9/T");
  EXPECT_EQ(pair(vd[1]), "K7/Y");
  EXPECT_EQ(pair(ste[0]), "K8/X");
  EXPECT_EQ(f.stamp().first, "026.01.034");
}

TEST(Step034, ForeignInvoicesOutsideTheLedgerBecomeExportsOfServices) {
  SmallFirm f(kBefore);
  registers(f);
  f.write("sam_rej", "", {});
  // inv builds a ksef_bs header with nt at 0; `more` appends further fields, such as kaucja.
  auto inv = [](const char* lpp, const char* isK, const char* kraj, double brutto,
                std::vector<std::pair<std::string, Value>> more = {}) {
    Rec r{{{"lpp", Value(lpp)}, {"is_k", Value(isK)}, {"kraj", Value(kraj)}, {"brutto", Value(brutto)},
           {"nt", Value(0.0)}}};
    for (auto& m : more) r.values.push_back(std::move(m));
    return r;
  };
  // Only B1, B2, B3 and B9 change. B4 is already in the ledger (is_k "1"). B5 is domestic, B6 has
  // a blank country, B7 carries a kaucja amount, and B8's gross of -0.0000001 counts as none.
  f.write("ksef_bs", "", {
      inv("B1", "0", "DE", 200),                           // EU: "np II"
      inv("B2", " ", "US", 50),                            // outside: "np I"
      inv("B3", "0", "DE", 80),                            // no lines: header only
      inv("B4", "1", "DE", 200),                           // in the ledger
      inv("B5", "0", "PL", 200),
      inv("B6", "0", "  ", 200),
      inv("B7", "0", "DE", 200, {{"kaucja", Value(0.01)}}),  // a total at position 50
      inv("B8", "0", "DE", -0.0000001),
      inv("B9", "0", "DE", -30),                           // negative gross counts
  });
  // The line's lpp is the invoice lpp followed by its position, so line("B1", 2, ...) gets "B12".
  auto line = [](const char* lppf, int lp, const char* ptu) {
    return Rec{{{"lpp", Value(std::string(lppf) + std::to_string(lp))}, {"lppf", Value(lppf)}, {"lp", Value(lp)},
                {"ptu", Value(ptu)}}};
  };
  // Only the lines with rate OO of a changed invoice are rewritten, case and a leading blank
  // aside: for DE they become "np II" and for US "np I". The other rates (23, ZW) stay, and B4's
  // line stays because its invoice is in the ledger.
  f.write("ksef_bsa", "", {line("B1", 2, "23"), line("B1", 1, "OO"), line("B1", 3, " oo"), line("B2", 1, "OO"),
                           line("B2", 2, "ZW"), line("B4", 1, "OO"), line("B9", 1, "OO")});
  EXPECT_TRUE(I_26_01_034(f.ctx()));

  std::map<std::string, std::string> ptu;
  for (const Row& r : f.rows("ksef_bsa")) ptu[text(r.at("lpp"))] = text(r.at("ptu"));
  EXPECT_EQ(ptu["B11"], "np II");
  EXPECT_EQ(ptu["B12"], "23");
  EXPECT_EQ(ptu["B13"], "np II");
  EXPECT_EQ(ptu["B21"], "np I");
  EXPECT_EQ(ptu["B22"], "ZW");
  EXPECT_EQ(ptu["B41"], "OO");
  EXPECT_EQ(ptu["B91"], "np II");

  const auto bs = f.rows("ksef_bs");
  // A changed header has eks_usl and nu set to its gross and nt and np zeroed; B9 shows that a
  // negative gross (-30) is carried over as it is.
  auto changed = [](const Row& r, double gross) {
    return r.at("eks_usl").number() == gross && r.at("nu").number() == gross && r.at("nt").number() == 0 &&
           r.at("np").number() == 0;
  };
  EXPECT_TRUE(changed(bs[0], 200));
  EXPECT_TRUE(changed(bs[1], 50));
  EXPECT_TRUE(changed(bs[2], 80));
  EXPECT_TRUE(changed(bs[8], -30));
  // Indexes 3 to 7 are B4 to B8, the headers that must keep eks_usl at 0.
  for (int i : {3, 4, 5, 6, 7}) EXPECT_DOUBLE_EQ(bs[i].at("eks_usl").number(), 0) << i;

  // A second run gives the same tables.
  const auto lines = f.rows("ksef_bsa");
  // The second run meets lines that already read "np II" and headers already set, so both tables
  // must come out equal to the first run's.
  EXPECT_TRUE(I_26_01_034(f.ctx()));
  EXPECT_EQ(f.rows("ksef_bs"), bs);
  EXPECT_EQ(f.rows("ksef_bsa"), lines);
}

}  // namespace
}  // namespace tav::release::firm::test

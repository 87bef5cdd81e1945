// Step 038: KSeF invoices marked as used by the ledger, the fields of skl_52r. Step 040:
// advance invoices, NUL characters and the net amount of margin invoices.
#include <gtest/gtest.h>

#include "../../fixtures/test/readers.h"
#include "platform/win/testhooks.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "release/firm/small_firm.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

// col reads one field of every row of a table as text, in the order f.rows returns the rows.
std::vector<std::string> col(SmallFirm& f, const char* table, const char* field) {
  std::vector<std::string> v;
  for (const Row& r : f.rows(table)) v.push_back(r.at(field).text());
  return v;
}
using V = std::vector<std::string>;

// Of these ledger rows, only tk P with sales number S1 and tk Z with purchase number Z1 lead to a
// mark, as the first test expects. The others pair a type with the other invoice table, use R, K
// or W, reach an invoice whose is_k is blank or whose is_ok is "0", or have no number.
void ledger(SmallFirm& f) {
  f.write("ks_dok", "", {{{{"tk", Value("P")}, {"nr_ksef", Value("S1")}}},
                         {{{"tk", Value("P")}, {"nr_ksef", Value("S2")}}},
                         {{{"tk", Value("Z")}, {"nr_ksef", Value("Z1")}}},
                         {{{"tk", Value("K")}, {"nr_ksef", Value("Z2")}}},
                         {{{"tk", Value("R")}, {"nr_ksef", Value("S3")}}},
                         {{{"tk", Value("W")}, {"nr_ksef", Value("Z3")}}},
                         {{{"tk", Value("P")}, {"nr_ksef", Value("Z4")}}},
                         {{{"tk", Value("Z")}, {"nr_ksef", Value("S4")}}},
                         {{{"tk", Value("Z")}, {"nr_ksef", Value("")}}}});
  // is_ok defaults to "1", and Z2 alone is written with "0".
  auto inv = [](const char* nr, const char* isK, const char* isOk = "1") {
    return Rec{{{"nr_ksef", Value(nr)}, {"is_k", Value(isK)}, {"is_ok", Value(isOk)}}};
  };
  f.write("ksef_bs", "", {inv("S1", "0"), inv("S2", " "), inv("S3", "0"), inv("S4", "0")});
  f.write("ksef_bz", "", {inv("Z1", "0"), inv("Z2", "0", "0"), inv("Z3", "0"), inv("Z4", "0")});
}

TEST(Step038, MarksInvoicesUsedByTheLedgerAndAddsSkl52rFields) {
  SmallFirm f("026.01.037");
  ledger(f);
  // skl_52r is written in its 037 layout of 32 fields. The step adds two fields, st_l and st_s,
  // filled with "N" in every row, and builds no index for the table.
  f.write("skl_52r", "026.01.037", {{{{"lpp", Value("A")}}}, {{{"lpp", Value("B")}}}});
  ASSERT_EQ(f.fieldCount("skl_52r"), 32);
  EXPECT_TRUE(I_26_01_038(f.ctx()));
  EXPECT_EQ(col(f, "ksef_bs", "is_k"), (V{"1", " ", "0", "0"}));
  EXPECT_EQ(col(f, "ksef_bz", "is_k"), (V{"1", "0", "0", "0"}));
  EXPECT_EQ(f.fieldCount("skl_52r"), 34);
  EXPECT_EQ(col(f, "skl_52r", "st_l"), (V{"N", "N"}));
  EXPECT_EQ(col(f, "skl_52r", "st_s"), (V{"N", "N"}));
  EXPECT_FALSE(f.exists("skl_52r.cdx"));
  EXPECT_EQ(f.stamp().first, "026.01.038");
}

// The invoice marked is the one a seek in its tag ksef finds: the first visible record of
// equal numbers, whether or not it qualifies; the tag kkk follows the marks.
TEST(Step038, MarksTheInvoiceTheTagSeeks) {
  struct Case {
    bool deletedHidden;
    V salesMarks, salesByMark, purchaseMarks;
  };
  // With deleted records hidden, the seek passes the deleted A and marks B. With them shown, it
  // lands on A, and A is marked. For purchases, the seek finds the Z1 with is_ok "0" first, so
  // nothing is marked even though B would qualify. Read through kkk, the unmarked rows come before
  // the marked one in both cases.
  const std::vector<Case> cases = {
      {true, {"0", "1", "0"}, {"C", "B"}, {"0", "0"}},
      {false, {"1", "0", "0"}, {"B", "C", "A"}, {"0", "0"}},
  };
  for (const Case& c : cases) {
    ScopedFlag hidden{settings().deletedHidden, c.deletedHidden};
    SmallFirm f("026.01.037");
    f.write("ks_dok", "", {{{{"tk", Value("P")}, {"nr_ksef", Value("S1")}}},
                           {{{"tk", Value("P")}, {"nr_ksef", Value("S1")}}},
                           {{{"tk", Value("Z")}, {"nr_ksef", Value("Z1")}}}});
    auto inv = [](const char* nr, const char* isOk, const char* name, bool deleted = false) {
      return Rec{{{"nr_ksef", Value(nr)}, {"is_k", Value("0")}, {"is_ok", Value(isOk)}, {"nr_dok", Value(name)}},
                 deleted};
    };
    f.write("ksef_bs", "", {inv("S1", "1", "A", true), inv("S1", "1", "B"), inv("S1", "1", "C")});
    f.write("ksef_bz", "", {inv("Z1", "0", "A"), inv("Z1", "1", "B")});
    EXPECT_TRUE(I_26_01_038(f.ctx()));
    // Marks are read with deleted records shown so that all three rows appear. The flag then
    // returns to the case's value for the read through kkk.
    ScopedFlag shown{settings().deletedHidden, false};
    EXPECT_EQ(col(f, "ksef_bs", "is_k"), c.salesMarks) << c.deletedHidden;
    EXPECT_EQ(col(f, "ksef_bz", "is_k"), c.purchaseMarks) << c.deletedHidden;
    settings().deletedHidden = c.deletedHidden;
    V byMark;
    for (const Row& r : f.rows("ksef_bs", "kkk")) byMark.push_back(r.at("nr_dok").text().substr(0, 1));
    EXPECT_EQ(byMark, c.salesByMark) << c.deletedHidden;
  }
}

TEST(Step038, Skl52rOptionalAtItsCountOrHeld) {
  {
    SmallFirm f("026.01.037");
    ledger(f);
    EXPECT_TRUE(I_26_01_038(f.ctx()));  // no skl_52r: not an error, none created
    EXPECT_FALSE(f.exists("skl_52r.dbf"));
  }
  {
    SmallFirm f("026.01.037");
    ledger(f);
    std::vector<dbf::FieldDesc> fields = SmallFirm::layout("skl_52r").fields();
    // Renaming the last field keeps 34 fields but drops ST_S, and the step then leaves the table's
    // layout untouched.
    fields.back().name = "INNE";  // 34 fields without ST_S
    f.write("skl_52r", dbf::Layout(fields), {{{{"lpp", Value("A")}}}});
    EXPECT_TRUE(I_26_01_038(f.ctx()));
    EXPECT_EQ(f.fieldNames("skl_52r").back(), "inne");
  }
  {
    // Held by another program: the firm fails, the table stays as it is.
    SmallFirm f("026.01.037");
    ledger(f);
    f.write("skl_52r", "026.01.037", {{{{"lpp", Value("A")}}}});
    // While another holder keeps the file open the step throws. Afterwards the table still has 32
    // fields and the stamp stays at 037, so nothing of the step is kept.
    win::testhooks::BusyFile held(f.firm("skl_52r.dbf"));
    EXPECT_THROW(I_26_01_038(f.ctx()), RuntimeError);
    held.release();
    EXPECT_EQ(f.fieldCount("skl_52r"), 32);
    EXPECT_EQ(f.stamp().first, "026.01.037");
  }
}

// kNul is a one-character string holding a NUL byte, used to put NULs inside field values.
const std::string kNul(1, '\0');

TEST(Step040, AdvanceInvoicesNulCharactersAndMarginAmounts) {
  SmallFirm f("026.01.038");
  // Only the " ZAL" invoice turns p47 into "Z", which shows that the leading blank is ignored but
  // a longer code such as "ZALX" is not taken. A v_p row with no matching invoice (A9) or with no
  // number keeps its value.
  f.write("ksef_bs", "", {{{{"nr_ksef", Value("A1")}, {"typ_fak", Value(" ZAL")}}},
                          {{{"nr_ksef", Value("A2")}, {"typ_fak", Value("ZALX")}}},
                          {{{"nr_ksef", Value("A3")}, {"typ_fak", Value("ROZ")}}}});
  f.write("v_p", "", {{{{"nr_ksef", Value("A1")}, {"p47", Value("X")}}},
                      {{{"nr_ksef", Value("A2")}, {"p47", Value("X")}}},
                      {{{"nr_ksef", Value("A3")}}},
                      {{{"nr_ksef", Value("A9")}, {"p47", Value("Y")}}},
                      {{{"nr_ksef", Value("")}}}});
  const std::string three = "a" + kNul + "b" + kNul + kNul + "c";
  // Each NUL in opis becomes one blank, so "a\0b\0\0c" reads "a b  c" and the field keeps its
  // width of 200. A margin invoice (is_marza "T") with n_eur 0 takes b_eur as its net amount
  // (7.5). One that already has n_eur keeps it, and a non-margin invoice stays at 0.
  f.write("ksef_bz", "", {{{{"opis", Value("ab" + kNul + "c")}, {"is_marza", Value("N")}, {"b_eur", Value(5.0)}}},
                          {{{"opis", Value(three)}, {"is_marza", Value("T")}, {"b_eur", Value(7.5)}}},
                          {{{"opis", Value("bez")}, {"is_marza", Value("T")}, {"n_eur", Value(1.0)}, {"b_eur", Value(9.0)}}},
                          {{{"opis", Value("x")}, {"is_marza", Value("T")}}}});
  // When dok holds a NUL, it is cleaned to "x y" and vat is overwritten with that same text. When
  // dok has none, vat keeps its NUL as it is.
  f.write("v_opis", "", {{{{"dok", Value("x" + kNul + "y")}, {"vat", Value("old")}}},
                         {{{"dok", Value("xy")}, {"vat", Value("v" + kNul + "at")}}}});
  EXPECT_TRUE(I_26_01_040(f.ctx()));

  // t passes each raw string through Value and text, so that both sides are compared in the form
  // text gives.
  auto t = [](const std::vector<std::string>& v) {
    std::vector<std::string> r;
    for (std::string s : v) r.push_back(text(Value(s)));
    return r;
  };
  EXPECT_EQ(t(col(f, "v_p", "p47")), (V{"Z", "X", "", "Y", ""}));
  const V opis = col(f, "ksef_bz", "opis");
  EXPECT_EQ(opis[0].substr(0, 4), "ab c");
  EXPECT_EQ(opis[1].substr(0, 6), "a b  c");
  EXPECT_EQ(opis[0].size(), 200u);  // the length is kept
  const auto bz = f.rows("ksef_bz");
  EXPECT_DOUBLE_EQ(bz[0].at("n_eur").number(), 0);  // not a margin invoice
  EXPECT_DOUBLE_EQ(bz[1].at("n_eur").number(), 7.5);
  EXPECT_DOUBLE_EQ(bz[2].at("n_eur").number(), 1);
  EXPECT_DOUBLE_EQ(bz[3].at("n_eur").number(), 0);
  EXPECT_EQ(t(col(f, "v_opis", "dok")), (V{"x y", "xy"}));
  EXPECT_EQ(t(col(f, "v_opis", "vat")), (V{"x y", "v" + kNul + "at"}));
  EXPECT_EQ(f.stamp().first, "026.01.040");
}

// NUL bytes of character and memo values stay as they are through writing, reading and the
// independent readers.
TEST(Step040, NulBytesSurviveUntilReplaced) {
  // The firm is only written and read here, without running step 040, so the NULs stay in both the
  // character field and the memo.
  SmallFirm f("026.01.038");
  const std::string memo = "<x>" + kNul + "</x>" + kNul;
  f.write("ksef_bz", "", {{{{"opis", Value("p" + kNul + "q")}, {"tresc", Value(memo)}}}});
  const auto r = f.rows("ksef_bz");
  EXPECT_EQ(r[0].at("opis").text().substr(0, 3), "p" + kNul + "q");
  EXPECT_EQ(r[0].at("tresc").text(), memo);
  const std::string path = f.firm("ksef_bz.dbf");
  // The table layer's own dump must match byte for byte what the Python and Perl readers report
  // for the same file.
  const std::string ours = fixtures::oracle::tableLayerDump(path);
  for (const char* reader : {"python", "perl"}) EXPECT_EQ(fixtures::oracle::readerDump(reader, {path}), ours) << reader;
}

}  // namespace
}  // namespace tav::release::firm::test

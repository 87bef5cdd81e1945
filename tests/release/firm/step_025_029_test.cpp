// Steps 025, 027 and 029: the KSeF fields of vd, the KSeF numbers of v_z and the mp marker
// of ks_kor.
#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "release/firm/small_firm.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

TEST(Step025, AddsTheKsefFieldsToAnOldVd) {
  SmallFirm f("026.01.024");
  // vd is written in its 026.01.024 layout, which has 81 fields; the step should add exactly two.
  f.write("vd", "026.01.024", {{{{"lpp", Value("0000000001")}, {"pz", Value("P")}, {"nrdok", Value("WDT/1")}}}});
  ASSERT_EQ(f.fieldCount("vd"), 81);
  EXPECT_TRUE(I_26_01_025(f.ctx()));
  EXPECT_EQ(f.fieldCount("vd"), 83);
  // Reading through tag rmc checks that the step left that tag usable on the widened table.
  const std::vector<Row> r = f.rows("vd", "rmc");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(text(r[0].at("nrdok")), "WDT/1");
  EXPECT_EQ(text(r[0].at("nr_ksef")), "");
  // The stamp moves to 026.01.025 with wariant "025".
  EXPECT_EQ(f.stamp(), std::make_pair(std::string("026.01.025"), std::string("025")));
}

TEST(Step025, TableWithSomeOrAllFields) {
  // Below the threshold with NR_KSEF already there: only KSEF_SERW, and the index is built.
  {
    SmallFirm f("026.01.024");
    std::vector<dbf::FieldDesc> fields = SmallFirm::layout("vd", "026.01.024").fields();
    // Appending NR_KSEF to the old layout gives 82 fields, so the step only has KSEF_SERW left to
    // add to reach 83.
    fields.push_back({"NR_KSEF", 'C', 36, 0, 0});
    f.write("vd", dbf::Layout(fields), {{{{"lpp", Value("0000000001")}, {"nr_ksef", Value("K1")}}}});
    EXPECT_TRUE(I_26_01_025(f.ctx()));
    EXPECT_EQ(f.fieldNames("vd").back(), "ksef_serw");
    EXPECT_EQ(f.fieldCount("vd"), 83);
    EXPECT_EQ(text(f.rows("vd")[0].at("nr_ksef")), "K1");
    EXPECT_TRUE(f.exists("vd.cdx"));
  }
  // At the threshold: untouched, not re-indexed, stamped.
  {
    SmallFirm f("026.01.024");
    // The current layout already has 83 fields, so the step neither changes vd nor builds vd.cdx,
    // but still stamps.
    f.write("vd", "", {{{{"lpp", Value("0000000001")}}}});
    EXPECT_TRUE(I_26_01_025(f.ctx()));
    EXPECT_FALSE(f.exists("vd.cdx"));
    EXPECT_EQ(f.stamp().first, "026.01.025");
  }
}

TEST(Step027, CarriesKsefNumbersIntoTheFirstEmptyLinkedRecord) {
  SmallFirm f("026.01.025");
  f.write("ks_dok", "", {
      {{{"lpp", Value("L1")}, {"nr_ksef", Value("K1")}, {"ksef_serw", Value("T")}}},
      {{{"lpp", Value("L2")}, {"nr_ksef", Value("K2")}, {"ksef_serw", Value("T")}}},
      {{{"lpp", Value("L3")}, {"nr_ksef", Value("")}, {"ksef_serw", Value("T")}}},
      {{{"lpp", Value("L4")}, {"nr_ksef", Value("K4")}, {"ksef_serw", Value("T")}}},
  });
  f.write("v_z", "", {
      // Two records of L1: equal keys of tag lpk stand in record order, so Z2 is first.
      {{{"lpp", Value("Z2")}, {"lpp_ks", Value("L1")}, {"rmc", Value("202602")}}},
      {{{"lpp", Value("Z1")}, {"lpp_ks", Value("L1")}, {"rmc", Value("202601")}}},
      {{{"lpp", Value("Z3")}, {"lpp_ks", Value("L2")}, {"nr_ksef", Value("OLD")}, {"ksef_serw", Value("N")}}},
      {{{"lpp", Value("Z4")}, {"lpp_ks", Value("L3")}}},
      {{{"lpp", Value("Z5")}, {"lpp_ks", Value("L5")}}},
  });
  EXPECT_TRUE(I_26_01_027(f.ctx()));
  std::map<std::string, std::pair<std::string, std::string>> got;
  // Results are keyed by lpp so that each check names its record regardless of read order.
  for (const Row& r : f.rows("v_z", "lpk")) got[text(r.at("lpp"))] = {text(r.at("nr_ksef")), text(r.at("ksef_serw"))};
  EXPECT_EQ(got["Z2"], std::make_pair(std::string("K1"), std::string("T")));
  // Only the first record linked to L1 takes the number: Z1 stays blank although it is also linked
  // to L1.
  EXPECT_EQ(got["Z1"], std::make_pair(std::string(""), std::string("")));
  // Z3 already holds a number, so its OLD/N survive even though L2 carries K2/T.
  EXPECT_EQ(got["Z3"], std::make_pair(std::string("OLD"), std::string("N")));
  // Z4 links to L3, whose number is blank, and Z5 links to L5, which is not in ks_dok; neither
  // gets a number.
  EXPECT_EQ(got["Z4"].first, "");
  EXPECT_EQ(got["Z5"].first, "");
  EXPECT_EQ(f.stamp().first, "026.01.027");
  // A second run changes nothing more.
  const auto before = f.rows("v_z");
  EXPECT_TRUE(I_26_01_027(f.ctx()));
  EXPECT_EQ(f.rows("v_z"), before);
}

TEST(Step029, TurnsRIntoTWhenAllTestsHold) {
  struct Case {
    const char *mp, *c2, *strona, *nip, *after;
  };
  // Only the first and last cases become "T": upper-case R, c2 "T", strona "N" and a non-empty nip
  // other than "BRAK". The lower-case "r" and "t", strona "W", c2 "N", mp "N" and an empty nip all
  // leave mp as it was.
  const std::vector<Case> cases = {
      {"R", "T", "N", "DE123", "T"},        {"R", "T", "N", "BRAK", "R"},  {"r", "T", "N", "123", "r"},
      {"R", "t", "N", "123", "R"},          {"R", "T", "W", "123", "R"},   {"R", "N", "N", "123", "R"},
      {"N", "T", "N", "123", "N"},          {"R", "T", "N", "", "R"},      {"R", "T", "N", "x-1", "T"},
  };
  SmallFirm f("026.01.027");
  std::vector<Rec> recs;
  for (const Case& c : cases)
    recs.push_back({{{"mp", Value(c.mp)}, {"c2", Value(c.c2)}, {"strona", Value(c.strona)}, {"nip", Value(c.nip)}}});
  // A deleted record that would qualify. rows() returns only visible records, which is why the
  // count equals cases.size(); its mp is not checked.
  recs.push_back({{{"mp", Value("R")}, {"c2", Value("T")}, {"strona", Value("N")}, {"nip", Value("1")}}, true});
  f.write("ks_kor", "", recs);
  EXPECT_TRUE(I_26_01_029(f.ctx()));
  const std::vector<Row> r = f.rows("ks_kor");
  ASSERT_EQ(r.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(text(r[i].at("mp")), cases[i].after) << i;
  EXPECT_TRUE(f.exists("ks_kor.cdx"));
  EXPECT_EQ(f.stamp().first, "026.01.029");
}

TEST(Step025To029, GuardLeavesEverythingAlone) {
  SmallFirm f("026.01.029");
  // At 026.01.029 the guards of all three steps stop them, so tables that were never written cause
  // no failure and the stamp stays.
  EXPECT_TRUE(I_26_01_025(f.ctx()));  // no vd at all: nothing is opened
  EXPECT_TRUE(I_26_01_027(f.ctx()));
  EXPECT_TRUE(I_26_01_029(f.ctx()));
  EXPECT_EQ(f.stamp().first, "026.01.029");
}

TEST(Step027, MissingTableFailsWithoutStamp) {
  SmallFirm f("026.01.025");
  // v_z exists but ks_dok does not. The step throws, and the stamp remains at 025.
  f.write("v_z", "", {});
  EXPECT_THROW(I_26_01_027(f.ctx()), RuntimeError);
  EXPECT_EQ(f.stamp().first, "026.01.025");
}

}  // namespace
}  // namespace tav::release::firm::test

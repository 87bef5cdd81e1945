/*
 * Tests the version parser and how versions compare and print. Parse takes a year of two or three
 * digits, a two-digit month and a three-digit number, ignores spaces around them and rejects every
 * other form. parseOrLowest turns bad text into the default Version, which sorts below every real
 * version. database() prints the three-digit year, program() the two-digit year, wariant() the
 * number and nr() year.month.
 */
#include "engine/version.h"

#include <gtest/gtest.h>

namespace tav::engine {
namespace {

TEST(Version, ParsesBothFormsAndRejectsOthers) {
  struct Case {
    const char* text;
    bool ok;
    int y, m, n;
  } cases[] = {
      {"026.01.007", true, 26, 1, 7},  {"26.01.007", true, 26, 1, 7},
      {" 025.12.010 ", true, 25, 12, 10}, {"013.05.001", true, 13, 5, 1},
      {"", false, 0, 0, 0},            {"          ", false, 0, 0, 0},
      {"026-01-007", false, 0, 0, 0},  {"026.1.007", false, 0, 0, 0},
      {"0a6.01.007", false, 0, 0, 0},  {"2026.01.007", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*v, Version(c.y, c.m, c.n)) << c.text;
    }
  }
  EXPECT_EQ(Version::parseOrLowest("damaged"), Version());
}

TEST(Version, ComparesAsTheVersionTextsDoAndPrintsEachForm) {
  auto v = [](const char* t) { return *Version::parse(t); };
  EXPECT_LT(v("025.12.010"), v("026.01.001"));
  EXPECT_LT(v("026.01.016"), v("026.01.017"));
  EXPECT_EQ(v("26.01.040"), v("026.01.040"));
  EXPECT_LT(v("022.05.001"), v("023.01.001"));
  EXPECT_LT(Version::parseOrLowest(""), v("013.05.001"));
  EXPECT_EQ(v("026.01.007").database(), "026.01.007");
  EXPECT_EQ(v("026.01.007").program(), "26.01.007");
  EXPECT_EQ(v("026.01.017").wariant(), "017");
  EXPECT_DOUBLE_EQ(v("026.01.017").nr(), 26.01);
}

}  // namespace
}  // namespace tav::engine

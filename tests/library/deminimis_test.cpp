#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library/deminimis.h"

using namespace tav::library;

namespace {

Date D(int y, int m, int d) { return Date::fromYmd(y, m, d); }

// The aid value for a given instalment list, worked out by hand from the rule: the
// rounded one-year charge on the whole amount less the discounted instalment charges.
double expectedAid(double amount, const std::vector<double>& instalments, double yearly,
                   double rate) {
  double v = 1 / (1 + rate);
  double whole = std::round(amount * yearly * v * 100) / 100;
  double parts = 0;
  for (std::size_t i = 0; i < instalments.size(); ++i)
    parts += instalments[i] * yearly * std::pow(v, double(i + 1));
  return std::max(whole - parts, 0.0);
}

TEST(DeMinimis, WorkedExample) {
  // Base rate 1.83 % from 2016, margin of row 3, column 2: 220 basis points.
  EXPECT_NEAR(OBLICZ_DE_MINIMIS(100000, 25, 2, D(2016, 3, 1), 2, 3, false), 108.85, 0.01);
  // A fixed margin of 4 % ignores the grid position, even one outside the grid.
  double fixed = OBLICZ_DE_MINIMIS(100000, 25, 2, D(2016, 3, 1), 2, 3, true);
  EXPECT_NEAR(fixed, 150.50, 0.01);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(100000, 25, 2, D(2016, 3, 1), 1, 5, true), fixed);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(100000, 25, 2, D(2016, 3, 1), 9, 9, true), fixed);
}

TEST(DeMinimis, BaseRateInForceOnTheDate) {
  const struct {
    Date day;
    double basePercent;
  } cases[] = {{D(2008, 7, 1), 6.42},  {D(2009, 5, 31), 6.78}, {D(2015, 5, 31), 2.16},
               {D(2015, 6, 1), 1.76},  {D(2016, 3, 15), 1.83}, {D(2026, 1, 15), 1.83},
               {D(2013, 4, 1), 3.9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day.dtos());
    // Row 1, column 1: 60 basis points; one instalment of 40 %, 40 %, 20 %.
    double expected = expectedAid(5000, {2000, 2000, 1000}, 0.03, c.basePercent / 100 + 0.006);
    EXPECT_NEAR(OBLICZ_DE_MINIMIS(5000, 40, 3, c.day, 1, 1, false), expected, 1e-9);
  }
}

TEST(DeMinimis, InstalmentsTakeTheRemainderLast) {
  // Margin of row 2, column 3: 220 basis points; base rate 1.83 %.
  const double rate = 0.0183 + 0.022;
  EXPECT_NEAR(OBLICZ_DE_MINIMIS(1000, 30, 5, D(2020, 1, 1), 3, 2, false),
              expectedAid(1000, {300, 300, 300, 100}, 0.05, rate), 1e-9);
  EXPECT_NEAR(OBLICZ_DE_MINIMIS(100000, 25, 5, D(2020, 1, 1), 3, 2, false),
              expectedAid(100000, {25000, 25000, 25000, 25000}, 0.05, rate), 1e-9);
  // A remainder up to one instalment plus 0.009 goes into the last one.
  EXPECT_NEAR(OBLICZ_DE_MINIMIS(100.02, 33.33, 5, D(2020, 1, 1), 3, 2, false),
              expectedAid(100.02, {33.34, 33.34, 33.34}, 0.05, rate), 1e-9);
  // One instalment of the whole amount leaves only the rounding difference.
  for (double share : {100.0, 150.0}) {
    double aid = OBLICZ_DE_MINIMIS(12345.67, share, 7, D(2020, 1, 1), 3, 2, false);
    EXPECT_GE(aid, 0);
    EXPECT_LE(aid, 0.005);
  }
}

TEST(DeMinimis, Refusals) {
  const Date ok = D(2016, 3, 1);
  EXPECT_GT(OBLICZ_DE_MINIMIS(1000, 30, 2, ok, 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 30, 2, D(2008, 6, 30), 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 30, 2, Date{}, 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(9.99, 30, 2, ok, 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 0.5, 2, ok, 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 30, 0.9, ok, 2, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(10, 5, 2, ok, 2, 3, false), 0);  // instalment 0.50
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 30, 2, ok, 4, 3, false), 0);
  EXPECT_EQ(OBLICZ_DE_MINIMIS(1000, 30, 2, ok, 2, 0, false), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library/hours.h"
#include "library/rounding.h"

using namespace tav::library;

namespace {

struct Case {
  double in;
  double out;
};

TEST(Rounding, CIntCountsValuesWithinTheToleranceAsTheNextWholeNumber) {
  const Case cases[] = {{2.99999995, 3}, {2.9999998, 2}, {2.5, 2},   {-2.99999995, -3},
                        {-2.7, -2},      {-0.3, 0},      {7, 7},     {50.5, 50},
                        {2.99999999, 3}, {(7.30 - 7) * 100, 30},     {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(C_INT(c.in), c.out);
    EXPECT_FALSE(std::signbit(C_INT(c.in)) && c.out == 0) << "negative zero";
  }
}

TEST(Rounding, Round2RoundsHalvesAwayFromZero) {
  struct R {
    double in;
    int decimals;
    double out;
  };
  const R cases[] = {
      {1.005, 2, 1.01},   {-1.005, 2, -1.01},  {2.675, 2, 2.68},   {0.125, 2, 0.13},
      {-0.125, 2, -0.13}, {0.1249999, 2, 0.12}, {0, 2, 0},         {2.5, 0, 3},
      {-2.5, 0, -3},      {1.2345, 3, 1.235},  {0.004, 2, 0},      {0.005, 2, 0.01},
      {9.995, 2, 10},     {-9.995, 2, -10},    {1250, -2, 1300},   {1249.9, -2, 1200},
      {0.3, 2, 0.3},      {123.456, 4, 123.456},
  };
  for (const R& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.decimals);
    EXPECT_EQ(ROUND2(c.in, c.decimals), c.out);
  }
}

TEST(Rounding, Round2KeepsHalvesOfLargeAmounts) {
  // Above about 1e4 the raise of 1e-12 is lost in a double; a decimal half must still go up.
  const Case cases[] = {{123456.785, 123456.79},      {1234567.005, 1234567.01},
                        {-98765.435, -98765.44},      {99999999.995, 100000000.0},
                        {123456.78499, 123456.78},    {-1234567.004999, -1234567.0},
                        {1e15 + 0.5, 1e15 + 0.5},     {4503599627370497.0, 4503599627370497.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::fixed << c.in);
    EXPECT_EQ(ROUND2(c.in), c.out);
  }
  // Products of prices and quantities, as the firm steps round them.
  EXPECT_EQ(ROUND2(19999.99 * 1.23), 24599.99);   // 24599.9877
  EXPECT_EQ(ROUND2(100000.01 * 0.5), 50000.01);   // 50000.005
}

TEST(Rounding, RoundWgoreRoundsUpTowardPlusInfinity) {
  struct R {
    double in;
    int decimals;
    double out;
  };
  const R cases[] = {{1.231, 2, 1.24}, {1.23, 2, 1.23},         {0.07, 2, 0.07},
                     {0.001, 2, 0.01}, {-1.239, 2, -1.23},      {2.5, 0, 3},
                     {-2.5, 0, -2},    {1.2300000001, 2, 1.24}, {1.2299999999, 2, 1.23},
                     {1.23, -1, 2},    {0, 2, 0}};
  for (const R& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " to " << c.decimals);
    EXPECT_EQ(ROUND_WGORE(c.in, c.decimals), c.out);
  }
}

constexpr double kTol = 1e-9;

TEST(HoursMinutes, SumIsNormal) {
  EXPECT_NEAR(G1_PLUS_G2({7.30, 8.45}), 16.15, kTol);
  EXPECT_NEAR(G1_PLUS_G2({0.30, 0.30}), 1.00, kTol);
  EXPECT_NEAR(G1_PLUS_G2({7.59, 0.01}), 8.00, kTol);
  EXPECT_NEAR(G1_PLUS_G2({0.305}), 0.30, kTol);
  EXPECT_NEAR(G1_PLUS_G2({1.75}), 2.15, kTol);
  EXPECT_NEAR(G1_PLUS_G2({23.45, 0.30, 1.50}), 26.05, kTol);  // across a day
  EXPECT_EQ(G1_PLUS_G2({}), 0);
}

TEST(HoursMinutes, DifferenceTakesItsSignFromTheMinutes) {
  const struct {
    double a, b, out;
  } cases[] = {
      {7.30, 8.45, -1.15}, {8.45, 7.30, 1.15}, {8.00, 7.45, 0.15}, {7.30, 7.30, 0},
      {26.05, 23.45, 2.20},
      // Unnormal values: 7.75 is 8 h 15 min, more than 8.10.
      {7.75, 8.10, 0.05},  {8.10, 7.75, -0.05}, {7.60, 8.00, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
    EXPECT_NEAR(G1_MINUS_G2(c.a, c.b), c.out, kTol);
  }
}

TEST(HoursMinutes, NormAndConversions) {
  const Case norm[] = {{7.75, 8.15}, {7.60, 8.00}, {1.99, 2.39}, {7.59, 7.59}, {-1.75, -1.75}};
  for (const Case& c : norm) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(G_NORM(c.in), c.out, kTol);
  }
  const Case toN[] = {{7.30, 7.5}, {7.45, 7.75}, {7.305, 7.5}, {-1.30, -1.5}, {7.99, 8.65}};
  for (const Case& c : toN) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(G_TO_N(c.in), c.out, kTol);
  }
  const Case toG[] = {{7.5, 7.30}, {7.75, 7.45}, {7.999, 7.60}, {-1.5, -1.30}};
  for (const Case& c : toG) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(N_TO_G(c.in), c.out, kTol);
  }
}

}  // namespace

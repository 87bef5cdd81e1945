#include <gtest/gtest.h>

#include "library/vat.h"

using namespace tav::library;

namespace {

TEST(KtoryPtu, ExactPositionsOfTheRateCodes) {
  struct Case {
    const char* code;
    int pos;
  };
  const Case cases[] = {
      {"23", 1}, {"22", 2}, {" 8", 3}, {" 7", 4}, {" 3", 8}, {" 0", 9}, {"ZW", 10},
      {"NP", 11}, {"OO", 12},
      {"8", 0}, {"23 ", 0}, {"zw", 0}, {"O3", 0}, {"", 0}, {"  ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KTORY_PTU(c.code), c.pos) << '"' << c.code << '"';
}

VatRow row(const char* rate, double kn, double kb, double kv) {
  return VatRow{"0000000042", "0000000001", rate, kn, kb, kv, ""};
}

TEST(SumujStawki, TotalsByKindOfRate) {
  PerRate per{};
  per[0][0] = 7;  // elements 1..3 of an entry belong to the caller
  VatTotals t = SUMUJ_STAWKI({row("23", 100, 123, 23), row("ZW", 50, 50, 0)}, &per);
  EXPECT_EQ(t, (VatTotals{150, 173, 23, 100, 50, 0}));
  EXPECT_EQ(per[0], (PerRateRow{7, 0, 0, 100, 123, 23}));
  EXPECT_EQ(per[9], (PerRateRow{0, 0, 0, 50, 50, 0}));
  for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11}) EXPECT_EQ(per[i], PerRateRow{}) << i;

  // Per-rate rows accumulate over calls.
  SUMUJ_STAWKI({row("23", 1, 2, 3)}, &per);
  EXPECT_EQ(per[0], (PerRateRow{7, 0, 0, 101, 125, 26}));
}

TEST(SumujStawki, RatesOutsideTheTable) {
  // NP and OO rows go to total 6 and to their per-rate rows.
  PerRate per{};
  VatTotals t = SUMUJ_STAWKI({row("NP", 10, 10, 0), row("OO", 5, 5, 0), row(" 8", 100, 108, 8)},
                            &per);
  EXPECT_EQ(t, (VatTotals{115, 123, 8, 100, 0, 15}));
  EXPECT_EQ(per[10][3], 10);
  EXPECT_EQ(per[11][3], 5);

  // O3, O8, U3 and U8 are listed in total 6 and count there (and in totals 1..3),
  // though the rate table has no per-rate row for them.
  PerRate per2{};
  t = SUMUJ_STAWKI({row("O3", 1, 1, 0), row("O8", 2, 2, 0), row("U3", 4, 4, 0),
                   row("U8", 8, 8, 0)},
                  &per2);
  EXPECT_EQ(t, (VatTotals{15, 15, 0, 0, 0, 15}));
  EXPECT_EQ(per2, PerRate{});

  // Any other unknown code is left out of every total.
  t = SUMUJ_STAWKI({row("8", 100, 108, 8), row("P,", 1, 1, 0), row("", 3, 3, 0)});
  EXPECT_EQ(t, VatTotals{});
}

}  // namespace

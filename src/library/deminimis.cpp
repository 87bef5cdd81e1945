/*
 * Values de minimis aid for an amount repaid in instalments. The amount is cut into equal
 * instalments with a smaller last one, and the base rate in force on the grant date is looked up
 * in a static newest-first table. The one-year charge on the whole amount, discounted once, is
 * then compared with the charges on the instalments, discounted one step further each.
 */
#include "library/deminimis.h"

#include <cmath>
#include <vector>

#include "library/rounding.h"

namespace tav::library {

namespace {

struct BaseRate {
  Date from;
  double percent;
};

// Base rates, newest first: the first row in force on a date is the rate of that date.
const std::vector<BaseRate>& baseRates() {
  // Built on the first call and kept for the run; the rows keep the table's order, newest first.
  static const std::vector<BaseRate> rates = [] {
    const struct {
      const char* from;
      double percent;
    } rows[] = {{"20160101", 1.83}, {"20150601", 1.76}, {"20150101", 2.16}, {"20140101", 2.75},
                {"20130701", 3.18}, {"20130401", 3.9},  {"20130101", 4.8},  {"20120101", 4.91},
                {"20110101", 4.26}, {"20100101", 4.49}, {"20090601", 4.53}, {"20090101", 6.78},
                {"20080701", 6.42}, {"20080101", 6.42}, {"20070101", 5.94}, {"20060101", 5.56},
                {"20050601", 6.24}, {"20050101", 7.62}, {"20040921", 9.46}};
    std::vector<BaseRate> v;
    for (const auto& r : rows) v.push_back({Date::fromDtos(r.from), r.percent});
    return v;
  }();
  return rates;
}

// Margins in basis points: row 1..5, column 1..3.
constexpr int kMargins[5][3] = {
    {60, 75, 100}, {75, 100, 220}, {100, 220, 400}, {220, 400, 650}, {400, 650, 1000}};

}  // namespace

double OBLICZ_DE_MINIMIS(double kwota, double procRaty, double proc, Date data, int kolumna,
                       int wiersz, bool stala) {
  const std::vector<BaseRate>& rates = baseRates();
  // Every date that passes this test finds a row below, since the table reaches back before
  // 2008-07-01, so `base` is always set from the table.
  if (data < Date::fromYmd(2008, 7, 1) || kwota < 10 || procRaty < 1 || proc < 1) return 0;
  if (!stala && (wiersz < 1 || wiersz > 5 || kolumna < 1 || kolumna > 3)) return 0;

  double base = 0;
  for (const BaseRate& r : rates) {
    if (!(data < r.from)) {
      base = r.percent;
      break;
    }
  }
  double instalmentShare = procRaty / 100, yearly = proc / 100, baseRate = base / 100;
  // Basis points to a fraction: 220 gives 220 / 100 / 100 = 0.022. With `stala` the grid is never
  // read, so `wiersz` and `kolumna` may then hold anything.
  double margin = stala ? 0.04 : kMargins[wiersz - 1][kolumna - 1] / 100.0 / 100.0;

  double instalment = ROUND2(kwota * instalmentShare);
  if (instalment < 1) return 0;
  std::vector<double> instalments;
  double paid = 0;
  for (;;) {
    // Worked: kwota 1000 and procRaty 30 give instalments of 300, 300 and 300, then a last one of
    // 100. A remainder within 0.009 of the amount ends the list rather than making one more
    // instalment.
    if (paid + instalment >= kwota - 0.009) {
      instalments.push_back(std::fmax(kwota - paid, 0));
      break;
    }
    instalments.push_back(instalment);
    paid += instalment;
  }

  // The whole amount is discounted once (v), and the i-th instalment by v to the power i.
  double v = 1 / (1 + baseRate + margin);
  double whole = ROUND2(kwota * yearly * v);
  double parts = 0, vi = 1;
  for (double amount : instalments) {
    vi *= v;
    parts += amount * yearly * vi;
  }
  return std::fmax(whole - parts, 0);
}

}  // namespace tav::library

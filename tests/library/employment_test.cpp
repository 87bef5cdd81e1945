#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "library/employment.h"

using namespace tav::library;

namespace {

Date D(int y, int m, int d) { return Date::fromYmd(y, m, d); }
using Years = std::vector<int>;

Years range(int from, int to) {
  Years v;
  for (int y = from; y <= to; ++y) v.push_back(y);
  return v;
}

TEST(EmploymentYears, YearsReachedByPeriods) {
  Years twoSpells = range(2010, 2012);
  for (int y : range(2015, 2020)) twoSpells.push_back(y);
  const struct {
    const char* what;
    std::vector<EmploymentPeriod> periods;
    int lastYear;
    Years years;
  } cases[] = {
      {"none", {}, 2025, {}},
      {"closed and open", {{D(2010, 3, 1), D(2012, 6, 30)}, {D(2015, 1, 1), {}}}, 2020, twoSpells},
      {"overlapping", {{D(2012, 6, 1), D(2014, 5, 31)}, {D(2010, 1, 1), D(2012, 12, 31)}}, 2025,
       range(2010, 2014)},
      {"touching", {{D(2010, 1, 1), D(2010, 3, 31)}, {D(2010, 4, 1), D(2011, 12, 31)}}, 2025,
       range(2010, 2011)},
      {"one-day gap", {{D(2010, 1, 1), D(2010, 3, 30)}, {D(2010, 4, 1), D(2011, 12, 31)}}, 2025,
       range(2010, 2011)},
      {"single day", {{D(2013, 12, 31), D(2013, 12, 31)}}, 2025, {2013}},
      {"twice the same", {{D(2013, 5, 1), D(2014, 2, 1)}, {D(2013, 5, 1), D(2014, 2, 1)}}, 2025,
       range(2013, 2014)},
      {"empty first day", {{{}, D(2013, 12, 31)}}, 2025, {}},
      {"after the last year", {{D(2026, 1, 1), {}}}, 2025, {}},
      {"ends a year before it starts", {{D(2015, 5, 1), D(2014, 1, 1)}}, 2025, {}},
      {"open, capped", {{D(2020, 1, 1), {}}}, 2022, range(2020, 2022)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(employmentYears(c.periods, c.lastYear), c.years);
  }
}

TEST(EmploymentYears, NestedPeriodsKeepTheOuterPeriod) {
  const EmploymentPeriod outer{D(2010, 1, 1), D(2015, 12, 31)};
  const EmploymentPeriod inner{D(2011, 3, 1), D(2012, 6, 30)};
  EXPECT_EQ(employmentYears({outer, inner}, 2025), range(2010, 2015));
  EXPECT_EQ(employmentYears({inner, outer}, 2025), range(2010, 2015));
  // An open outer period around closed ones.
  EXPECT_EQ(employmentYears({{D(2011, 1, 1), D(2011, 2, 1)}, {D(2008, 6, 1), {}},
                             {D(2012, 1, 1), D(2013, 1, 1)}},
                            2020),
            range(2008, 2020));
}

TEST(EmploymentYears, ManyOverlappingPeriodsGiveTheYearsTheyReach) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 50; ++round) {
    std::vector<EmploymentPeriod> periods;
    std::set<int> reached;
    const int lastYear = 2020;
    int n = 1 + int(rng() % 300);
    for (int i = 0; i < n; ++i) {
      Date first = addDays(D(1990, 1, 1), int(rng() % 12000));
      Date last = rng() % 20 == 0 ? Date{} : addDays(first, int(rng() % 2000) - 100);
      periods.push_back({first, last});
      int to = last.empty() ? lastYear : std::min(ymdOf(last).year, lastYear);
      for (int y = ymdOf(first).year; y <= to; ++y) reached.insert(y);
    }
    SCOPED_TRACE(round);
    EXPECT_EQ(employmentYears(periods, lastYear), Years(reached.begin(), reached.end()));
  }
}

}  // namespace

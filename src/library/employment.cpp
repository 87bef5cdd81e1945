/*
 * Merges a person's employment periods into disjoint intervals and lists the calendar years they
 * cover, capped at `lastYear`.
 */
#include "library/employment.h"

#include <algorithm>

namespace tav::library {

std::vector<int> employmentYears(std::vector<EmploymentPeriod> periods, int lastYear) {
  const Date openEnd = Date::fromYmd(2100, 12, 31);
  std::erase_if(periods, [](const EmploymentPeriod& p) { return p.first.empty(); });
  for (EmploymentPeriod& p : periods)
    if (p.last.empty()) p.last = openEnd;
  std::sort(periods.begin(), periods.end(),
            [](const EmploymentPeriod& a, const EmploymentPeriod& b) {
              return a.first != b.first ? a.first < b.first : a.last < b.last;
            });

  std::vector<EmploymentPeriod> joined;
  for (const EmploymentPeriod& p : periods) {
    // The list is sorted by first day, so a period starting no later than the day after the joined
    // end extends it: one ending 31 March and one starting 1 April join.
    if (!joined.empty() && p.first.jd <= joined.back().last.jd + 1)
      joined.back().last = std::max(joined.back().last, p.last);
    else
      joined.push_back(p);
  }

  std::vector<int> years;
  for (const EmploymentPeriod& p : joined) {
    int to = std::min(ymdOf(p.last).year, lastYear);
    for (int y = ymdOf(p.first).year; y <= to; ++y)
      if (years.empty() || y > years.back()) years.push_back(y);
  }
  return years;
}

}  // namespace tav::library

#include "library/employment.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/collation.h"
#include "platform/dbf/workspace.h"
#include "tables/area_guard.h"
#include "tables/table_access.h"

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

std::vector<int> ustalZatrudnienie(const std::string& cLppP, const std::string& cRok) {
  dbf::Workspace& ws = dbf::workspace();
  const bool callerHasTable = ws.current() != nullptr;
  std::vector<EmploymentPeriod> periods;
  {
    // The caller's area and record, and the order and record of pa, come back however the
    // walk ends.
    tables::AreaGuard guard(/*withRecord=*/true);
    dbf::Table& pa = guard.keep("pa", /*withRecord=*/true);
    tables::selectAlias("pa");
    pa.setOrder("ppp");
    if (pa.seek(dbf::Value(cLppP))) {
      for (; !pa.eof() && collation::equals(pa.get("lpp_p").text(), cLppP); pa.skip()) {
        Date first = pa.get("p5").date();
        if (!first.empty()) periods.push_back({first, pa.get("p6").date()});
      }
    }
  }
  if (!callerHasTable) ws.select("pa");
  return employmentYears(std::move(periods), std::atoi(cRok.c_str()));
}

}  // namespace tav::library

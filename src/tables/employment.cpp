#include "tables/employment.h"

#include <cstdlib>

#include "library/employment.h"
#include "platform/core/collation.h"
#include "platform/dbf/workarea/workspace.h"
#include "tables/area_guard.h"
#include "tables/table_access.h"

namespace tav::tables {

using library::Date;
using library::EmploymentPeriod;

std::vector<int> USTAL_ZATRUDNIENIE(const std::string& personCode, const std::string& year) {
  dbf::Workspace& ws = dbf::workspace();
  const bool callerHasTable = ws.current() != nullptr;
  std::vector<EmploymentPeriod> periods;
  {
    // The caller's area and record, and the order and record of pa, come back however the
    // walk ends.
    AreaGuard guard(/*withRecord=*/true);
    dbf::Table& pa = guard.keep("pa", /*withRecord=*/true);
    selectAlias("pa");
    pa.setOrder("ppp");
    if (pa.seek(dbf::Value(personCode))) {
      for (; !pa.eof() && collation::equals(pa.get("lpp_p").text(), personCode); pa.skip()) {
        Date first = pa.get("p5").date();
        if (!first.empty()) periods.push_back({first, pa.get("p6").date()});
      }
    }
  }
  if (!callerHasTable) ws.select("pa");
  return employmentYears(std::move(periods), std::atoi(year.c_str()));
}

}  // namespace tav::tables

#include "tables/employment.h"

#include <cstdlib>

#include "library/employment.h"
#include "platform/core/collation.h"
#include "platform/dbf/workspace.h"

namespace tav::tables {

using library::Date;
using library::EmploymentPeriod;

std::vector<int> ustalZatrudnienie(const std::string& cLppP, const std::string& cRok) {
  dbf::Workspace& ws = dbf::workspace();
  const int callerArea = ws.selected();
  dbf::Table* caller = ws.current();
  const std::uint32_t callerRec = caller ? caller->recNo() : 0;

  ws.select("pa");
  dbf::Table& pa = ws.table();
  const std::uint32_t paRec = pa.recNo();
  const std::string paOrder = pa.setOrder("ppp");

  std::vector<EmploymentPeriod> periods;
  if (pa.seek(dbf::Value(cLppP))) {
    for (; !pa.eof() && collation::equals(pa.get("lpp_p").text(), cLppP); pa.skip()) {
      Date first = pa.get("p5").date();
      if (!first.empty()) periods.push_back({first, pa.get("p6").date()});
    }
  }

  pa.setOrder(paOrder);
  pa.goTo(paRec);
  if (caller) {
    ws.select(callerArea);
    caller->goTo(callerRec);
  }
  return employmentYears(std::move(periods), std::atoi(cRok.c_str()));
}

}  // namespace tav::tables

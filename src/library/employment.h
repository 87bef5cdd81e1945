#pragma once
// Employment periods of a person and the calendar years they reach.
#include <string>
#include <vector>

#include "library/dates.h"

namespace tav::library {

struct EmploymentPeriod {
  Date first;  // an empty first day: no period
  Date last;   // empty while the period lasts: up to 31 December 2100
};

// The years, ascending and each once, up to `lastYear`, in which the person was
// employed on at least one day: the periods are joined as an interval union (overlapping,
// nested and touching periods, that is with no day between them, become one) and every
// joined period gives the years from its first day's up to its last day's. A period that
// ends before it starts gives no year of its own.
std::vector<int> employmentYears(std::vector<EmploymentPeriod> periods, int lastYear);

}  // namespace tav::library

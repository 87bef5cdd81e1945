#pragma once
// Employment years of a person from the table of employment periods open by alias.
#include <string>
#include <vector>

namespace tav::tables {

// USTAL_ZATRUDNIENIE: the years up to `year` in which the person `personCode` was employed, from
// the periods (p5 first day, p6 last day) of the table open under the alias "pa", read in its
// tag "ppp". The order and record of "pa", and the work area selected before (with its
// record), are as they were; when no table was selected, "pa" stays selected.
std::vector<int> USTAL_ZATRUDNIENIE(const std::string& personCode, const std::string& year);

}  // namespace tav::tables

#pragma once
// The routines that rewrite the indexed invoice table f\fv.dbf, as a table of cases for the
// tests that run each of them the same way, with the records each must leave.
#include <functional>
#include <string>
#include <vector>

#include "support/temp_drive.h"

namespace tav::test {

using Lines = std::vector<std::string>;

// Field `k` (from 1) of every dump line passed through `fn`.
Lines withField(Lines lines, std::size_t k, const std::function<std::string(const std::string&)>& fn);

struct Rewrite {
  const char* what;
  // Writes what the routine reads besides the table (templates, sources in new\).
  std::function<void(const TempDrive& d)> prepare;
  std::function<bool(const TempDrive& d)> run;
  // The dump of the table after a run, from its dump before.
  std::function<Lines(const TempDrive& d, const Lines& before)> expected;
  char nrType;  // the type of the field NR afterwards (C or N)
};

std::vector<Rewrite> invoiceRewrites();

}  // namespace tav::test

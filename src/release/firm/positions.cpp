/*
 * Finds a step's fields by name and checks or sums amounts by position, raising the table layer's
 * errors so a step stops before it reads a missing or non-numeric field.
 */
#include "release/firm/positions.h"

#include <cmath>
#include <vector>

#include "platform/dbf/dbf_error.h"

namespace tav::release::firm {

int fieldAt(dbf::Table& t, std::string_view name) {
  const int p = t.fieldPos(name);
  // Position 0 means no such field; the read by name only raises the table layer's own error for
  // it.
  if (p == 0) t.get(name);  // raises: no such field
  return p;
}

void requireAmounts(dbf::Table& t, int from, int to) {
  for (int p = from; p <= to; ++p) {
    const dbf::FieldDesc& f = t.field(p);  // raises beyond the last field
    // Only N and F fields count as amounts; the first other field found raises, naming that field.
    if (f.type != 'N' && f.type != 'F') {
      RuntimeError e = dbf::dbfError(dbf::kErrDataType, "ABS", t.path());
      e.args = std::vector<ErrorArg>{{'C', f.name}};
      throw e;
    }
  }
}

double sumOfAbs(dbf::Table& t, int from, int to) {
  double s = 0;
  for (int p = from; p <= to; ++p) s += std::fabs(t.get(p).number());
  return s;
}

}  // namespace tav::release::firm

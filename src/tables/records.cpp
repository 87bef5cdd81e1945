/*
 * Copies the current record of the selected table to and from a vector, by field position; all
 * four functions share readAll and writeFirst.
 */
#include "tables/records.h"

#include <algorithm>

#include "platform/dbf/workarea/workspace.h"

namespace tav::tables {

namespace {
RecordValues readAll(dbf::Table& t) {
  RecordValues out;
  out.reserve(static_cast<std::size_t>(t.fieldCount()));
  for (int i = 1; i <= t.fieldCount(); ++i) out.push_back(t.get(i));
  return out;
}

// values must hold at least count entries, and both callers limit count to the vector's size.
void writeFirst(dbf::Table& t, const RecordValues& values, int count) {
  for (int i = 1; i <= count; ++i) t.put(i, values[static_cast<std::size_t>(i - 1)]);
}
}  // namespace

RecordValues WEZ_REK() { return readAll(dbf::workspace().table()); }

void PUT_REK(const RecordValues& values) {
  dbf::Table& t = dbf::workspace().table();
  writeFirst(t, values, std::min(static_cast<int>(values.size()), t.fieldCount()));
}

RecordValues WEZ_REKORD(bool blank) {
  dbf::Table& t = dbf::workspace().table();
  if (!blank) return readAll(t);
  const std::uint32_t noted = t.recNo();
  // Moving past the last record reaches the end-of-file position, whose fields read as empty
  // values. goTo then brings the table back to the noted record.
  t.goBottom();
  t.skip(1);
  RecordValues out = readAll(t);
  t.goTo(noted);
  return out;
}

void PUT_REKORD(const RecordValues& values, std::optional<int> maxField) {
  dbf::Table& t = dbf::workspace().table();
  int count = std::min(static_cast<int>(values.size()), t.fieldCount());
  if (maxField) count = std::min(count, *maxField);
  writeFirst(t, values, count);
}

}  // namespace tav::tables

#pragma once
// Records as arrays: the field values of the current record of the selected table, by
// position (never by name), and back. Values are in each field's own type (a memo as its
// text); the deletion mark and the record number are not part of the array.
#include <optional>
#include <vector>

#include "platform/dbf/value.h"

namespace tav::tables {

using RecordValues = std::vector<dbf::Value>;

// WEZ_REK: the values of the current record.
RecordValues WEZ_REK();
// PUT_REK: writes the values into the current record by position (values beyond the
// table's fields are dropped).
void PUT_REK(const RecordValues& values);
// WEZ_REKORD: the values of the current record; with `blank`, the empty values of the
// end-of-file position, the current record left where it was.
RecordValues WEZ_REKORD(bool blank = false);
// PUT_REKORD: writes the values by position, never beyond the table's last field nor, when
// given, beyond field `maxField`.
void PUT_REKORD(const RecordValues& values, std::optional<int> maxField = std::nullopt);

}  // namespace tav::tables

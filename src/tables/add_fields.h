#pragma once
// Adding fields to a table (DODAJ_POLE) and its two helpers: exporting the selected table
// into a table file (EXPORTUJ) and creating an empty table file (LBCREATE).
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/dbf/value.h"
#include "tables/rewrite.h"

namespace tav::tables {

// {field position (from 1, in the table's current structure), new length}.
using FieldWidths = std::vector<std::pair<int, int>>;

// DODAJ_POLE: gives the table `folder` + `tableFile` the fields of `tp` that it lacks (names
// compared in any case), after all its fields and in the order of `tp`, and keeps its
// records: the records the run shows, in record order, with their values and deletion
// marks. Element i of `initialValues` (when present and not nil) goes into the new field of `tp[i]`
// of every record. When fields are added, the lengths of `lengths` are applied to the old
// fields too. The file name is used in lower case. The new table is built beside the old
// one and takes its place only when complete: false, with the table as it was, when the
// table cannot be opened (missing, short, held) or the new one cannot be written or put in
// place. True when nothing was missing (nothing is written then).
// The table's index is carried to the new table (its tags built anew over the new records),
// unless the caller rebuilds the tags itself right after (`index` LeftToCaller): the new
// table then goes without index file and the old one goes with the old table.
enum class AddedIndex { Carried, LeftToCaller };
bool DODAJ_POLE(const Structure& tp, const std::vector<dbf::Value>& initialValues, std::string_view folder,
               std::string_view tableFile, const FieldWidths& lengths = {},
               AddedIndex index = AddedIndex::Carried);

// EXPORTUJ: writes the records of the selected work area (those that `scope` takes and the
// run shows) into the table file `tableFile` (full path), replacing the table of that name
// (.dbf and .fpt) only once the export is complete. Up to 10 export attempts, with a pause
// of 20 hundredths after each failed one. False when no work area is selected, no attempt
// succeeded or the old file cannot be replaced (it then stays as it was).
bool EXPORTUJ(std::string_view tableFile, const dbf::CopyScope& scope = {});

// LBCREATE: creates the empty table `tableFile` (full path) with `tableStructure`, after deleting any
// file of that name (up to 10 passes, clearing its attributes). True when the table was
// created and exists.
bool LBCREATE(std::string_view tableFile, const Structure& tableStructure);

}  // namespace tav::tables

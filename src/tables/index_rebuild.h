#pragma once
// Index rebuilds: one table's compound index from a tag list (INDEXON) and every index of
// a firm folder from the index catalogue (INDEKSUJ).
#include <string_view>
#include <vector>

#include "tables/index_catalogue.h"

namespace tav::tables {

// INDEXON: gives the table `path` (a folder and a file name without extension) a new .cdx
// holding exactly `tags`, in their order, each ascending, unconditional and not unique.
//   0  every tag was created; the table is closed and its emptied work area selected;
//   1  the table file is missing (nothing touched), or the table could not be opened
//      exclusively in 11 attempts (the old index file is left as it was), or a tag could
//      not be created in 20 attempts (the table stays open under the work alias, selected,
//      with the tags created before);
//   2  the old index file could not be removed (the table is closed again and the
//      selection is as it was).
// The table is opened exclusively, without its old index, before the old index file is
// replaced, so that a table another user holds keeps its index.
int INDEXON(std::string_view path, const std::vector<IndexTag>& tags);

// INDEKSUJ: rebuilds every table of the index catalogue present in `firmDir` (a folder
// ending in "\") with INDEXON, deletes the obsolete files of the firm folder, and sets the
// logical field OK of every visible record of the firm's ntx.dbf (opened under the alias
// ENTEX with the run's default open mode). Index files of tables outside the catalogue are
// left alone; a firm without ntx.dbf is not an error. Errors of ntx.dbf itself (held by
// another user) are raised to the caller.
void INDEKSUJ(std::string_view firmDir);

}  // namespace tav::tables

#pragma once
// The index layer seen from tables: opening a table's index files, creating tags (INDEX ON),
// reindexing. Keys read the indexed table's fields, and alias->field the tables of the work
// areas the table was opened with (TableLinks::areaTable).
#include <memory>
#include <string>
#include <string_view>

#include "platform/dbf/index/cdx.h"
#include "platform/dbf/table.h"

namespace tav::dbf::index {

// The opener of index files that tables use: a .ntx file opens as an NTX index, any other
// as a CDX compound file, in the table's share mode. With `mustExist` false a missing file
// gives nullptr.
std::unique_ptr<IndexBag> openIndexFile(Table& table, const std::string& winPath, bool mustExist);

// The table's structural compound index (the .cdx of the table's name) when it is open.
CdxIndex* structuralIndex(Table& table);

// INDEX ON key TAG name [FOR ...] [UNIQUE] [DESCENDING]: builds the tag over all records
// in the table's structural .cdx (created when missing, and marked in the table's header),
// replacing a tag of that name; the tag becomes the controlling order and the table goes
// to its first record.
Order& indexOn(Table& table, const TagSpec& def);
// INDEX ON for each of `defs` in turn, with the table read once for all their keys: the
// file and the table end as after indexOn for each of them. `made` counts the tags built,
// also when one of them fails (its error is then raised).
void indexOn(Table& table, const std::vector<TagSpec>& defs, std::size_t& made);

// INDEX ON key TO file.ntx: a new NTX file with one tag named `tagName`, opened with the
// table; it becomes the controlling order and the table goes to its first record.
Order& indexOnNtx(Table& table, const std::string& ntxPath, const std::string& tagName,
                  const std::string& key);

// REINDEX: every open index file of the table is built anew.
void reindex(Table& table);

// Compiles a key expression on `table`'s records, with the names its index keys read.
Expression compileKey(Table& table, std::string_view text);

}  // namespace tav::dbf::index

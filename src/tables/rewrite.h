#pragma once
// What the routines that rewrite a table share: opening a table for the rewrite, building
// its new form under the fresh name and putting it in place (table_swap.h).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"
#include "tables/table_swap.h"

namespace tav::tables {

using Structure = std::vector<dbf::FieldDesc>;

namespace rewrite {

// The table file `path` opened by itself (no work area), exclusively and for writing, as
// the table-opening routines do: a missing file or one shorter than a table header is not
// opened; an open that fails is tried six times in all. nullptr when it did not open.
std::unique_ptr<dbf::Table> openExclusive(const std::string& path);

// The structure of an open table as field descriptions.
Structure structureOf(const dbf::Table& t);

// Creates the fresh table of `t` with `structure`, opens it exclusively and hands it to
// `fill`; the fresh table is complete when `fill` returns and its files are written. A
// runtime error anywhere deletes the fresh table and gives false.
bool buildFresh(const TablePath& t, const Structure& structure,
                const std::function<void(dbf::Table& fresh)>& fill);

// Fills the fresh table of `t`, already made (copied) by the caller, as `buildFresh` does.
bool fillFresh(const TablePath& t, const std::function<void(dbf::Table& fresh)>& fill);

// Puts the fresh table of `t` in the place of `t`: up to 10 attempts, with a pause of 10
// hundredths after each failed one (the table held by another program). The fresh table is
// deleted when every attempt failed; `t` is then as it was.
bool replaceWithFresh(const TablePath& t, OldIndex oldIndex = OldIndex::Keep);

// Appends a blank record to `t`; a refused append raises the table layer's error.
void appendBlank(dbf::Table& t);

// `s` in lower case (ASCII letters).
std::string lower(std::string_view s);
// Equality of field names, ASCII letters in any case.
bool sameName(std::string_view a, std::string_view b);
// Whether `s` has a field of that name (any case).
bool hasField(const Structure& s, std::string_view name);

}  // namespace rewrite

}  // namespace tav::tables

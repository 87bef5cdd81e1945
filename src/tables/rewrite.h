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

// A table opened exclusively under an alias with the table-opening routine (otworz) and
// closed by that alias (zamknij) when the object goes or `close` is called.
class OpenTable {
 public:
  OpenTable(const TablePath& t, std::string alias);
  ~OpenTable() { close(); }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  dbf::Table* operator->() const { return table_; }
  dbf::Table& operator*() const { return *table_; }
  void close();

 private:
  std::string alias_;
  dbf::Table* table_ = nullptr;
};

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
// Whether `s` has a field of that name (any case).
bool hasField(const Structure& s, std::string_view name);

}  // namespace rewrite

}  // namespace tav::tables

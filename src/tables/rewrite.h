#pragma once
// What the routines that rewrite a table share: opening a table for the rewrite, building
// its new form under the fresh name and putting it in place (table_swap.h).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/index/cdx.h"
#include "platform/dbf/table.h"
#include "tables/table_swap.h"

namespace tav::tables {

using Structure = std::vector<dbf::FieldDesc>;

namespace rewrite {

// A table opened exclusively under an alias with the table-opening routine (OTWORZ) and
// closed by that alias (ZAMKNIJ) when the object goes or `close` is called.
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

// The index of a table carried to its new form. The tags of the old table's structural
// index are built anew over the new table's records, so that the index of a rewritten table
// never describes the old records. When a tag cannot be built for the new structure, the
// new table goes without an index (the old index file is removed with the old table) and
// the caller's index rebuild makes it. When the old index could not be read (the index
// layer is not in use), the old index file stays as it was.
class IndexCarry {
 public:
  IndexCarry() = default;  // the table had no index file
  // The index of `t` as its open table `old` shows it.
  IndexCarry(const TablePath& t, dbf::Table& old);
  // The index of `t`, read from the table when it exists.
  explicit IndexCarry(const TablePath& t);

  // Builds the tags in the complete fresh table (and marks its header accordingly).
  void apply(dbf::Table& fresh);
  // The caller rebuilds the tags after the rewrite: the fresh table goes without index file
  // and the old index file goes with the old table.
  void leaveToCaller() {
    if (mode_ != Mode::None) mode_ = Mode::Dropped;
  }
  OldIndex oldIndex() const { return mode_ == Mode::Dropped ? OldIndex::Remove : OldIndex::Keep; }

 private:
  enum class Mode { None, Keep, Rebuild, Dropped };
  void read(const TablePath& t, dbf::Table& old);
  Mode mode_ = Mode::None;
  std::vector<dbf::index::TagSpec> tags_;
  bool hadFlag_ = false;
};

// Reads the structure and the index of the table `t`, opened and closed again under
// `alias`; false when it cannot be opened.
bool readTable(const TablePath& t, const std::string& alias, Structure& structure, IndexCarry& index);

// Creates the fresh table of `t` with `structure`, opens it exclusively and hands it to
// `fill`, then builds its index; the fresh table is complete when its files are written.
// A runtime error anywhere deletes the fresh table and gives false.
bool buildFresh(const TablePath& t, const Structure& structure, IndexCarry& index,
                const std::function<void(dbf::Table& fresh)>& fill);

// Fills the fresh table of `t`, already made (copied) by the caller, as `buildFresh` does.
bool fillFresh(const TablePath& t, IndexCarry& index,
               const std::function<void(dbf::Table& fresh)>& fill);

// Puts the fresh table of `t` in the place of `t`: up to 10 attempts, with a pause of 10
// hundredths after each failed one (the table held by another program). The fresh table is
// deleted when every attempt failed; `t` is then as it was.
bool replaceWithFresh(const TablePath& t, OldIndex oldIndex);
inline bool replaceWithFresh(const TablePath& t, const IndexCarry& index) {
  return replaceWithFresh(t, index.oldIndex());
}

// Hides deleted records (the run-wide setting) when it goes, whatever the setting was, as
// the routines that show deleted records for their work leave it.
struct HideDeletedOnReturn {
  ~HideDeletedOnReturn();
};

// Appends a blank record to `t`; a refused append raises the table layer's error.
void appendBlank(dbf::Table& t);

// `s` in lower case (ASCII letters).
std::string lower(std::string_view s);
// Whether `s` has a field of that name (any case).
bool hasField(const Structure& s, std::string_view name);

}  // namespace rewrite

}  // namespace tav::tables

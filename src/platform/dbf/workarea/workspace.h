#pragma once
// The work areas of the run: numbered areas from 1, each holding at most one open table
// under an alias (unique, compared case-insensitively, kept upper case), its relations, and
// the selected area. The whole system works on one workspace, workspace().
//
// The workspace lends the tables it opens (TableLinks) its index opener, the CDX/NTX
// opener of the index layer unless one is set, and its areas for alias->field in index
// keys. Relations are the parent area's: after every movement of the parent table the
// workspace moves the related tables.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/expr/expr.h"
#include "platform/dbf/table.h"

namespace tav::dbf {

class Workspace {
 public:
  Workspace();
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // Opens the table file `winPath` under `alias` (empty: the file's name) in the first free
  // work area (newArea) or in the selected one, closing what it holds, and selects it.
  // Throws RuntimeError when the alias is in use or the open fails; the selection is then
  // unchanged.
  Table& use(const std::string& winPath, std::string_view alias, bool exclusive, bool readOnly,
             bool newArea = true);

  // Selects the area of `alias`; returns its number, or 0 (selection unchanged) when no
  // table is open under it.
  int select(std::string_view alias);
  void select(int area);
  int selected() const { return selected_; }

  // The table of the selected area, or nullptr when the area is empty.
  Table* current() const { return tableAt(selected_); }
  // The table of the selected area; throws "Workarea not in use" when it is empty.
  Table& table() const;
  Table* tableAt(int area) const;
  // The table open under `alias`, or nullptr.
  Table* find(std::string_view alias) const;
  // The table open under `alias`; raises aliasError (dbf_error.h) when none is.
  Table& get(std::string_view alias) const;
  // Selects the area of `alias` and returns its table; raises aliasError, the selection
  // unchanged, when no table is open under it.
  Table& selectTable(std::string_view alias);
  int areaOf(std::string_view alias) const;
  // The alias of an area (0: the selected one); "" when the area is empty.
  std::string alias(int area = 0) const;
  // The aliases of the open tables, in area order.
  std::vector<std::string> aliases() const;
  // Field count of the selected area; 0 when it is empty.
  int fieldCount() const;

  // Closes the table of an area; the area stays selected if it was. A failed final write
  // raises RuntimeError after the area has been emptied.
  void close(int area);
  // Closes the table under `alias`; false when none is open under it.
  bool close(std::string_view alias);
  // Closes every table and selects area 1.
  void closeAll();
  // At the end of the run: commits and closes every table; a table whose commit fails
  // loses its unwritten changes and is closed all the same.
  void commitAndCloseAll();

  // SET RELATION TO key INTO childAlias: after every movement of `parent` (the table of an
  // area) the table open under `childAlias` seeks the key (evaluated on the parent's record)
  // in its controlling order, without soft seek; a numeric key with no controlling order
  // goes to that record. A parent at its end sends the child to its end. Relations add up
  // until cleared; they end with the parent's area. Throws RuntimeError when the child alias
  // is not open, the key does not compile or `parent` is in no area.
  void setRelation(Table& parent, const std::string& childAlias, const std::string& keyExpr);
  void clearRelations(Table& parent);

  // The opener of index files that the tables opened from now on use; the index layer's
  // CDX/NTX opener until one is set (an empty one: tables open no index file).
  void setIndexOpener(IndexFileOpener opener) { indexOpener_ = std::move(opener); }
  const IndexFileOpener& indexOpener() const { return indexOpener_; }
  // What the workspace lends a table it opens: the index opener in force when an index file
  // is opened, and its areas by alias.
  TableLinks links();

 private:
  struct Relation {
    std::string child;
    Expression key;
  };
  using Relations = std::vector<Relation>;
  struct Area {
    std::unique_ptr<Table> table;
    std::string alias;
    // Shared with the table's movement hook, which follows them.
    std::shared_ptr<Relations> relations;
  };
  int areaOf(const Table& table) const;
  void follow(Table& parent, const Relations& relations);
  std::vector<Area> areas_{1};  // index 0 unused
  int selected_ = 1;
  IndexFileOpener indexOpener_;
};

Workspace& workspace();

// Opens a table outside the work areas with what the run's workspace lends (its index
// opener and areas), as Table::open.
std::unique_ptr<Table> openTable(const std::string& winPath, bool exclusive, bool readOnly);

// An alias as the workspace keeps it: upper case, without surrounding blanks.
std::string normalizeAlias(std::string_view alias);

}  // namespace tav::dbf

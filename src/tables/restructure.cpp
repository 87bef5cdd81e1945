/*
 * Restructures tables with the rewrite helpers. A rewrite reads the old table's structure and
 * index, builds a fresh table beside it, and swaps it in with replaceWithFresh. SA_POLA only reads
 * the structure, and PACKUJ only retries a pack. HideDeletedOnReturn hides deleted records again
 * after the routines that show them.
 */
#include "tables/restructure.h"

#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"

namespace tav::tables {

using namespace rewrite;

bool DODAJ_POLA(std::string_view folder, std::string_view tableFile, const Structure& Tpola) {
  const TablePath t = tablePath(folder, tableFile);
  const TablePath saved = tablePath(folder, "stary.dbf");
  // Both the table and the saved copy go through recoverTable first; a failure of either stops
  // before anything is written.
  if (!recoverTable(t) || !recoverTable(saved)) return false;
  if (!win::exists(t.dbf())) return true;
  HideDeletedOnReturn hideAfter;

  // Deleted records are shown so that copyTo and appendFrom carry them along with their marks.
  settings().deletedHidden = false;
  Structure structure;
  IndexCarry index;
  {
    // This scope closes the old table before stary.dbf is put in place and before the rebuild.
    OpenTable old(t, "ala");
    if (!old) return false;
    structure = structureOf(*old);
    index = IndexCarry(t, *old);
    // The copy is written under the fresh name of stary.dbf and is only put in place by
    // replaceWithFresh; a failed copy is deleted.
    if (!guarded([&] { old->copyTo(freshTable(saved).dbf()); })) {
      discardFresh(saved);
      return false;
    }
  }
  // The saved copy's own index file, if any, would describe another table.
  if (!replaceWithFresh(saved, OldIndex::Remove)) return false;

  const std::size_t oldCount = structure.size();
  // The check runs against the growing structure, so a name listed twice in Tpola is added once.
  for (const auto& f : Tpola)
    if (!hasField(structure, f.name)) structure.push_back(f);
  // With no new field, the table is left alone, but the saved copy stays in stary.dbf.
  if (structure.size() == oldCount) return true;

  // Deleted records come along from the saved copy with their marks.
  return buildFresh(t, structure, index, [&](dbf::Table& fresh) { fresh.appendFrom(saved.dbf()); }) &&
         replaceWithFresh(t, index);
}

bool ZMIEN_DL_POLA(std::string_view folder, std::string_view tableFile,
                 const std::vector<std::pair<int, int>>& widths, bool keepDeleted) {
  const TablePath t = tablePath(folder, tableFile);
  if (!recoverTable(t)) return false;
  if (!win::exists(t.dbf())) return true;
  HideDeletedOnReturn hideAfter;
  // Deleted records are shown only when they are kept, so appendFrom drops them otherwise.
  settings().deletedHidden = !keepDeleted;

  Structure structure;
  IndexCarry index;
  if (!readTable(t, "robo0", structure, index)) return false;
  bool changed = false;
  for (const auto& [pos, width] : widths) {
    // A position outside 1..field count is skipped, not reported.
    if (pos < 1 || static_cast<std::size_t>(pos) > structure.size()) continue;
    auto& f = structure[static_cast<std::size_t>(pos - 1)];
    if (f.length != width) {
      f.length = width;
      changed = true;
    }
  }
  if (!changed) return true;
  // The fields keep their names and positions, so the import by name copies by position;
  // deletion marks come along while deleted records are shown.
  return buildFresh(t, structure, index, [&](dbf::Table& fresh) { fresh.appendFrom(t.dbf()); }) &&
         replaceWithFresh(t, index);
}

bool SA_POLA(std::string_view folder, std::string_view tableFile, const std::vector<std::string>& fieldNames) {
  const TablePath t = tablePath(folder, tableFile);
  // Unlike the rewrites, this does not call recoverTable first.
  if (!win::exists(t.dbf())) return true;
  Structure structure;
  {
    OpenTable table(t, "rob");
    if (!table) return false;
    structure = structureOf(*table);
  }
  for (const auto& name : fieldNames)
    if (!hasField(structure, name)) return false;
  return true;
}

void PACKUJ() {
  // The loop stops at the first pack that succeeds; after the sixth failure it gives up with no
  // error.
  for (int attempt = 1; attempt <= 6; ++attempt) {
    bool packed = guarded([] {
      dbf::Table& t = dbf::workspace().table();
      t.goTop();
      t.pack();
    });
    if (packed) return;
    if (attempt < 6) pauseHundredths(20);
  }
}

}  // namespace tav::tables

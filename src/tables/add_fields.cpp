#include "tables/add_fields.h"

#include <string>

#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"

namespace tav::tables {

using namespace rewrite;

bool DODAJ_POLE(const Structure& tp, const std::vector<dbf::Value>& initialValues, std::string_view folder,
               std::string_view tableFile, const FieldWidths& lengths, AddedIndex addedIndex) {
  const TablePath t = tablePath(folder, ascii::lower(tableFile));
  if (!recoverTable(t)) return false;
  Structure structure;
  IndexCarry index;
  if (!readTable(t, "robo", structure, index)) return false;
  if (addedIndex == AddedIndex::LeftToCaller) index.leaveToCaller();
  const std::size_t oldCount = structure.size();
  // The new fields with their initial values: {position in the new structure, value}.
  std::vector<std::pair<int, dbf::Value>> initial;
  for (std::size_t i = 0; i < tp.size(); ++i) {
    if (hasField(structure, tp[i].name)) continue;
    structure.push_back(tp[i]);
    if (i < initialValues.size() && !initialValues[i].isNil())
      initial.emplace_back(static_cast<int>(structure.size()), initialValues[i]);
  }
  if (structure.size() == oldCount) return true;
  for (const auto& [pos, len] : lengths)
    if (pos >= 1 && static_cast<std::size_t>(pos) <= oldCount)
      structure[static_cast<std::size_t>(pos - 1)].length = len;

  bool built = buildFresh(t, structure, index, [&](dbf::Table& fresh) {
    fresh.appendFrom(t.dbf());  // the old fields keep their names and positions
    if (initial.empty()) return;
    for (fresh.goTop(); !fresh.eof(); fresh.skip())
      for (const auto& [pos, value] : initial) fresh.put(pos, value);
  });
  return built && replaceWithFresh(t, index);
}

bool EXPORTUJ(std::string_view tableFile, const dbf::CopyScope& scope) {
  dbf::Table* source = dbf::workspace().current();
  if (!source) return false;
  const TablePath t = tablePath(tableFile);
  if (!recoverTable(t)) return false;
  bool exported = false;
  for (int attempt = 0; attempt < 10 && !exported; ++attempt) {
    exported = guarded([&] { source->copyTo(freshTable(t).dbf(), scope); });
    if (!exported) {
      discardFresh(t);
      pauseHundredths(20);
    }
  }
  IndexCarry index(t);
  return exported && fillFresh(t, index, [](dbf::Table&) {}) && replaceWithFresh(t, index);
}

bool LBCREATE(std::string_view tableFile, const Structure& tableStructure) {
  const std::string path(tableFile);
  library::DEL_FILE(path);
  bool good = true;
  for (int pass = 0; pass < 10; ++pass) {
    good = true;
    if (!win::exists(path)) break;
    pauseHundredths(10);
    good = guarded([&] {
      win::setAttributes(path, "-R-S-H");
      pauseHundredths(10);
      library::DEL_FILE(path);
    });
  }
  if (!good) return false;
  bool created = false;
  for (int attempt = 0; attempt < 10 && !created; ++attempt) {
    created = guarded([&] { dbf::Table::create(path, tableStructure); });
    if (!created) pauseHundredths(10);
  }
  return created && win::exists(path);
}

}  // namespace tav::tables

#include "tables/id_convert.h"

#include <cmath>

#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/dbf/field.h"
#include "platform/win/fileops.h"
#include "tables/rewrite.h"

namespace tav::tables {

using namespace rewrite;

namespace {

bool isIdField(const std::vector<std::string>& ids, std::string_view name) {
  for (const auto& id : ids)
    if (ascii::equalsIgnoreCase(id, name)) return true;
  return false;
}

}  // namespace

std::string idText(double n, double threshold) {
  if (!(n > threshold)) return {};
  std::string s = dbf::formatNumber(std::round(n), 10, 0);
  for (char& c : s)
    if (c == ' ') c = '0';
  return s;
}

bool ID_PRZEPISZ(std::string_view templateDir, std::string_view folder, std::string_view /*tempDir*/,
                std::string_view tableName, const std::vector<std::string>& idFields) {
  const std::string file = std::string(tableName) + ".dbf";
  const TablePath t = tablePath(folder, file);
  const TablePath templ = tablePath(templateDir, file);
  if (!recoverTable(t)) return false;
  discardFresh(t);
  const TablePath fresh = freshTable(t);
  if (!library::FCOPY(templ.dbf(), fresh.dbf()) ||
      (win::exists(templ.fpt()) && !library::FCOPY(templ.fpt(), fresh.fpt()))) {
    discardFresh(t);
    return false;
  }
  OpenTable old(t, "stary");
  if (!old) {
    discardFresh(t);
    return false;
  }
  std::vector<bool> isId;
  for (int pos = 1; pos <= old->fieldCount(); ++pos)
    isId.push_back(isIdField(idFields, old->field(pos).name));
  IndexCarry index(t, *old);
  bool filled = fillFresh(t, index, [&](dbf::Table& n) {
    for (old->goTop(); !old->eof(); old->skip()) {
      appendBlank(n);
      for (int pos = 1; pos <= old->fieldCount(); ++pos) {
        dbf::Value v = old->get(pos);
        if (v.isNumber() && isId[static_cast<std::size_t>(pos - 1)]) {
          if (v.number() > 0.0000001) n.put(pos, dbf::Value(idText(v.number(), 0.0000001)));
        } else {
          n.put(pos, v);
        }
      }
    }
  });
  old.close();
  return filled && replaceWithFresh(t, index);
}

bool ZMIEN_ID(std::string_view folder, std::string_view tableFile, const std::vector<std::string>& idFields) {
  const TablePath t = tablePath(folder, tableFile);
  if (!recoverTable(t)) return false;
  if (!win::exists(t.dbf())) return true;
  OpenTable old(t, "stary");
  if (!old) return false;
  Structure structure = structureOf(*old);
  std::vector<bool> isId;
  for (auto& f : structure) {
    isId.push_back(isIdField(idFields, f.name));
    if (isId.back()) {
      f.type = 'C';
      f.length = 10;
      f.decimals = 0;
    }
  }
  IndexCarry index(t, *old);
  bool built = buildFresh(t, structure, index, [&](dbf::Table& n) {
    for (old->goTop(); !old->eof(); old->skip()) {
      appendBlank(n);
      for (int pos = 1; pos <= old->fieldCount(); ++pos) {
        dbf::Value v = old->get(pos);
        if (isId[static_cast<std::size_t>(pos - 1)] && v.isNumber())
          n.put(pos, dbf::Value(idText(v.number(), 0.000001)));
        else
          n.put(pos, v);
      }
      if (old->deleted()) n.deleteRecord();  // a deleted record the run shows keeps its mark
    }
  });
  old.close();
  return built && replaceWithFresh(t, index);
}

}  // namespace tav::tables

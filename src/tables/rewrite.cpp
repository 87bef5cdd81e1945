#include "tables/rewrite.h"

#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/workspace.h"
#include "platform/win/fileops.h"
#include "tables/table_access.h"

namespace tav::tables::rewrite {

OpenTable::OpenTable(const TablePath& t, std::string alias) : alias_(std::move(alias)) {
  if (otworz(t.dir, t.name, alias_)) table_ = dbf::workspace().find(alias_);
}

void OpenTable::close() {
  if (!table_) return;
  table_ = nullptr;
  zamknij(alias_);
}

Structure structureOf(const dbf::Table& t) { return t.layout().fields(); }

bool fillFresh(const TablePath& t, const std::function<void(dbf::Table& fresh)>& fill) {
  const std::string path = freshTable(t).dbf();
  bool ok = guarded([&] {
    auto fresh = dbf::Table::open(path, true, false);
    fill(*fresh);
    fresh->close();  // a failed final write is a failed build
  });
  if (!ok) discardFresh(t);
  return ok;
}

bool buildFresh(const TablePath& t, const Structure& structure,
                const std::function<void(dbf::Table& fresh)>& fill) {
  discardFresh(t);
  if (!guarded([&] { dbf::Table::create(freshTable(t).dbf(), structure); })) {
    discardFresh(t);
    return false;
  }
  return fillFresh(t, fill);
}

bool replaceWithFresh(const TablePath& t, OldIndex oldIndex) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (commitFresh(t, oldIndex)) return true;
    pauseHundredths(10);
  }
  discardFresh(t);
  return false;
}

void appendBlank(dbf::Table& t) {
  if (!t.appendBlank()) dbf::throwDbf(dbf::kErrAppendLock, "APPEND", t.path());
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

bool hasField(const Structure& s, std::string_view name) {
  for (const auto& f : s)
    if (dbf::equalsIgnoreCase(f.name, name)) return true;
  return false;
}

}  // namespace tav::tables::rewrite

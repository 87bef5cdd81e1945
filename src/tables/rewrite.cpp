#include "tables/rewrite.h"

#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/dbf_header.h"
#include "platform/win/fileops.h"

namespace tav::tables::rewrite {

std::unique_ptr<dbf::Table> openExclusive(const std::string& path) {
  auto size = win::fileSize(path);
  if (!size || *size < dbf::kMinTableFileSize) return nullptr;
  std::unique_ptr<dbf::Table> t;
  for (int attempt = 0; attempt < 6 && !t; ++attempt)
    guarded([&] { t = dbf::Table::open(path, true, false); });
  return t;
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

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool hasField(const Structure& s, std::string_view name) {
  for (const auto& f : s)
    if (sameName(f.name, name)) return true;
  return false;
}

}  // namespace tav::tables::rewrite

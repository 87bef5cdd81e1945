#include "tables/table_access.h"

#include <algorithm>

#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "tables/table_swap.h"

namespace tav::tables {

namespace {

EventPump& pump() {
  static EventPump p;
  return p;
}

constexpr int kOpenAttempts = 6;

// The checks before an open: the table file exists and is not shorter than a table can
// be; with a tag, the index file exists.
bool filesPresent(const std::string& dbf, const std::string& cdx) {
  auto size = win::fileSize(dbf);
  if (!size || *size < dbf::kMinTableFileSize) return false;
  if (!cdx.empty() && !win::fileSize(cdx)) return false;
  return true;
}

// The table file and, when a tag is given, the index file of a table reference.
std::pair<std::string, std::string> tableFiles(std::string_view dir, std::string_view file,
                                               std::optional<std::string_view> tag) {
  const std::string dbfFile = tablePath(dir, file).dbf();
  return {dbfFile, tag ? dbf::companionPath(dbfFile, ".cdx") : std::string()};
}

void applyTag(dbf::Table& t, const std::string& cdx, std::optional<std::string_view> tag) {
  if (!tag) return;
  t.openIndex(cdx);
  t.setOrder(*tag);
}

// After a table was opened in the selected area: the tag, when given, becomes its controlling
// order and the table goes to its first record. When that fails the table is closed again,
// so that no half-opened table stays under the alias, and the result is false.
bool finishOpen(const std::string& cdx, std::optional<std::string_view> tag) {
  dbf::Workspace& ws = dbf::workspace();
  const int area = ws.selected();
  if (guarded([&] {
        dbf::Table& t = ws.table();
        applyTag(t, cdx, tag);
        t.goTop();
      }))
    return true;
  guarded([&] { ws.table().clearIndexes(); });
  guarded([&] { ws.close(area); });
  return false;
}

}  // namespace

dbf::Table& aliasTable(std::string_view alias) { return dbf::workspace().get(alias); }

dbf::Table& selectAlias(std::string_view alias) { return dbf::workspace().selectTable(alias); }

void setEventPump(EventPump p) { pump() = std::move(p); }

bool runEventPump() { return pump() ? pump()() : false; }

std::string tableFile(std::string_view dir, std::string_view file) { return tableFiles(dir, file, {}).first; }

bool OTWORZ(std::string_view dir, std::string_view file, std::string_view alias,
            std::optional<std::string_view> tag) {
  const auto [dbf, cdx] = tableFiles(dir, file, tag);
  if (!filesPresent(dbf, cdx)) return false;
  dbf::Workspace& ws = dbf::workspace();
  if (ws.find(alias)) return guarded([&] { ws.selectTable(alias).goTop(); });
  for (int i = 0; i < kOpenAttempts; ++i)
    if (USEEX(dbf, alias)) return finishOpen(cdx, tag);
  return false;
}

bool S_OTWORZ(std::string_view dir, std::string_view file, std::string_view alias,
             std::optional<std::string_view> tag) {
  const auto [dbf, cdx] = tableFiles(dir, file, tag);
  if (!filesPresent(dbf, cdx)) return false;
  dbf::Workspace& ws = dbf::workspace();
  if (ws.find(alias)) {
    ws.selectTable(alias);
    return true;
  }
  if (!guarded([&] { ws.use(dbf, alias, /*exclusive=*/false, /*readOnly=*/false); })) return false;
  return finishOpen(cdx, tag);
}

int fieldCount(std::string_view alias) {
  const dbf::Table* t = dbf::workspace().find(alias);
  return t ? t->fieldCount() : 0;
}

bool USEEX(std::string_view dbf, std::string_view alias) {
  return guarded([&] { dbf::workspace().use(std::string(dbf), alias, /*exclusive=*/true, /*readOnly=*/false); });
}

void ZAMKNIJ(std::string_view alias) {
  dbf::Workspace& ws = dbf::workspace();
  dbf::Table* t = ws.find(alias);
  if (!t) return;
  ws.select(alias);
  guarded([&] {
    t->clearFilter();
    t->clearIndexes();
  });
  guarded([&] { ws.close(ws.selected()); });
}

void CLOSEALL() {
  for (const std::string& alias : dbf::workspace().aliases()) {
    if (alias.empty() || alias == "INS" || alias == "SEM") continue;
    ZAMKNIJ(alias);
  }
}

bool REK_LOCK(std::optional<int> tries) {
  const int n = tries ? std::clamp(*tries, 1, 20) : 10;
  dbf::Table& t = dbf::workspace().table();
  for (int i = 0; i < n; ++i) {
    if (t.rlock()) return true;
    pauseHundredths(5);
  }
  return false;
}

bool REK_ADD(std::optional<int> tries) {
  const int n = tries.value_or(500);
  dbf::Table& t = dbf::workspace().table();
  for (int i = 1; i <= n; ++i) {
    t.appendBlank();
    if (!t.netErr()) return true;
    if (i == 1) {
      tone(5000, 0.2);
    } else {
      if (runEventPump()) return false;
      pauseHundredths(1);
    }
  }
  return false;
}

}  // namespace tav::tables

#include "library/texts.h"
#include "tables/bulk_copy.h"

#include <string>

#include "library/fileops.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"

namespace tav::tables {

using namespace rewrite;

namespace {

using library::trim;

// The number at the start of a text, as xBase's VAL reads it ("12abc" 12, "x" 0).
int leadingNumber(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  return negative ? -n : n;
}

// Makes the fresh table of `t` a copy of the table `source` (its .dbf and, when present,
// its .fpt) and checks that it opens.
bool copyAsFresh(const TablePath& source, const TablePath& t) {
  discardFresh(t);
  const TablePath fresh = freshTable(t);
  bool ok = library::FCOPY(source.dbf(), fresh.dbf()) &&
            (!win::exists(source.fpt()) || library::FCOPY(source.fpt(), fresh.fpt()));
  if (!ok) discardFresh(t);
  return ok;
}

}  // namespace

bool APPENDFROM(std::string_view targetDir, std::string_view targetFile, std::string_view sourceDir,
                std::string_view sourceFile) {
  const TablePath target = tablePath(targetDir, targetFile);
  const TablePath source = tablePath(sourceDir, sourceFile);
  if (!recoverTable(target)) return false;
  Structure structure;
  IndexCarry index;
  if (!readTable(target, "a1", structure, index)) return false;
  OpenTable src(source, "a0");
  if (!src) return false;
  bool built = buildFresh(target, structure, index, [&](dbf::Table& fresh) {
    {
      // Every record of the target, marked deleted.
      ScopedFlag shown(settings().deletedHidden, false);
      fresh.appendFrom(target.dbf());
      for (fresh.goTop(); !fresh.eof(); fresh.skip()) fresh.deleteRecord();
    }
    const int count = src->fieldCount();
    for (src->goTop(); !src->eof(); src->skip()) {
      appendBlank(fresh);
      for (int i = 1; i <= count; ++i) fresh.put(i, src->get(i));
    }
  });
  src.close();
  return built && replaceWithFresh(target, index);
}

bool PRZEPISZ_KLI(std::string_view sourceDir, std::string_view targetDir) {
  const std::string bak = std::string(targetDir) + "bak\\";
  library::MKDIR(bak);
  const TablePath work = tablePath(bak, "klient.dbf");
  if (!library::FCOPY(std::string(sourceDir) + "klient.dbf", work.dbf()) ||
      !library::FCOPY(std::string(sourceDir) + "klient.fpt", work.fpt()))
    return false;
  const std::string clientDir = std::string(targetDir) + "klient\\";
  if (!APPENDFROM(bak, "klient.dbf", clientDir, "klient.dbf")) return false;
  const TablePath client = tablePath(clientDir, "klient.dbf");
  if (!recoverTable(client)) return false;
  OpenTable w(work, "a0");
  if (!w) return false;
  // The records the run shows: the template's own ones, marked deleted, stay behind.
  bool exported = guarded([&] { w->copyTo(freshTable(client).dbf()); });
  w.close();
  if (!exported) {
    discardFresh(client);
    return false;
  }
  IndexCarry index(client);
  return fillFresh(client, index, [](dbf::Table&) {}) && replaceWithFresh(client, index);
}

bool PRZEPISZ(std::string_view sourceDir, std::string_view targetDir, std::string_view tableFile) {
  const TablePath source = tablePath(sourceDir, tableFile);
  const TablePath t = tablePath(targetDir, tableFile);
  if (!recoverTable(t)) return false;
  bool empty = false;
  IndexCarry index;
  {
    OpenTable old(t, "a0");
    if (!old) return false;
    index = IndexCarry(t, *old);
    old->goTop();
    empty = old->eof();
  }
  if (!copyAsFresh(source, t)) return false;
  bool filled = fillFresh(t, index, [&](dbf::Table& fresh) {
    if (!empty) fresh.appendFrom(t.dbf());
  });
  return filled && replaceWithFresh(t, index);
}

bool APPENDALL(std::string_view tableFile, const dbf::CopyScope& scope) {
  dbf::Table* target = dbf::workspace().current();
  const std::string path(tableFile);
  if (!target || dbf::workspace().alias().empty() || !win::exists(path)) return false;
  std::unique_ptr<dbf::Table> probe;
  for (int attempt = 0; attempt < 10 && !probe; ++attempt)
    guarded([&] { probe = dbf::openTable(path, false, true); });
  if (!probe) return false;
  bool imported = false;
  for (int attempt = 0; attempt < 10 && !imported; ++attempt) {
    const std::uint32_t before = target->lastRec();
    imported = guarded([&] { target->appendFrom(path, scope); });
    if (!imported && target->lastRec() != before) break;  // a retry would append twice
  }
  return imported;
}

std::optional<Structure> parseStructureText(std::string_view structureText) {
  Structure out;
  std::string rest = trim(structureText);
  for (auto end = rest.find('\x04'); end != std::string::npos; end = rest.find('\x04')) {
    const std::string record = trim(std::string_view(rest).substr(0, end));
    rest = trim(std::string_view(rest).substr(end + 1));
    std::string part[4];
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
      auto bar = record.find('|', from);
      if (bar == std::string::npos) return std::nullopt;
      part[k] = trim(std::string_view(record).substr(from, bar - from));
      from = bar + 1;
    }
    part[3] = trim(std::string_view(record).substr(from));
    dbf::FieldDesc f;
    f.name = part[0];
    f.type = part[1].empty() ? ' ' : part[1][0];
    f.length = leadingNumber(part[2]);
    f.decimals = leadingNumber(part[3]);
    out.push_back(std::move(f));
  }
  return out;
}

bool DBF_CREATE(std::string_view tableFile, std::string_view structureText) {
  auto structure = parseStructureText(structureText);
  if (!structure) return false;
  const std::string path(tableFile);
  library::DEL_FILE(dbf::companionPath(path, ".fpt"));
  library::DEL_FILE(path);
  return guarded([&] { dbf::Table::create(path, *structure); });
}

}  // namespace tav::tables

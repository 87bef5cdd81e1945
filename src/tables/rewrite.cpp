/*
 * Shared machinery for table rewrites. OpenTable owns an alias opened with OTWORZ. IndexCarry
 * records the old table's structural index, and its apply decides whether the fresh table keeps
 * the old file, gets the tags rebuilt, or goes without an index. buildFresh and fillFresh create,
 * fill and index the fresh table, deleting it on any error. replaceWithFresh retries the swap. The
 * expected order is: read the index (readTable or IndexCarry), build the fresh table, then call
 * replaceWithFresh with the carry's oldIndex.
 */
#include "tables/rewrite.h"

#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "tables/table_access.h"

namespace tav::tables::rewrite {

OpenTable::OpenTable(const TablePath& t, std::string alias) : alias_(std::move(alias)) {
  // When the open fails, table_ stays null, so the object tests false and close does nothing.
  if (OTWORZ(t.dir, t.name, alias_)) table_ = dbf::workspace().find(alias_);
}

void OpenTable::close() {
  if (!table_) return;
  // table_ is cleared before ZAMKNIJ, so the destructor after an explicit close, or after a
  // failing ZAMKNIJ, does not close the alias twice.
  table_ = nullptr;
  ZAMKNIJ(alias_);
}

Structure structureOf(const dbf::Table& t) { return t.layout().fields(); }

IndexCarry::IndexCarry(const TablePath& t, dbf::Table& old) { read(t, old); }

IndexCarry::IndexCarry(const TablePath& t) {
  if (!win::exists(t.dbf())) return;
  // The table is opened by path, not by alias. If reading fails, the carry falls back to Keep when
  // a .cdx exists on disk, or None otherwise.
  if (!guarded([&] {
        auto old = dbf::openTable(t.dbf(), false, true);
        read(t, *old);
      }))
    mode_ = win::exists(t.cdx()) ? Mode::Keep : Mode::None;
}

void IndexCarry::read(const TablePath& t, dbf::Table& old) {
  // The header flag is kept for Keep mode, which copies it to the fresh table.
  hadFlag_ = (old.header().flags & dbf::kFlagStructuralIndex) != 0;
  // An open structural index means Rebuild with all its tags. Without one, an index file on disk
  // is kept as it is.
  if (dbf::index::CdxIndex* cdx = dbf::index::structuralIndex(old)) {
    mode_ = Mode::Rebuild;
    for (const auto& tag : cdx->tags())
      tags_.emplace_back(tag.name, tag.key, tag.condition, tag.unique, tag.descending);
  } else {
    mode_ = win::exists(t.cdx()) ? Mode::Keep : Mode::None;
  }
}

void IndexCarry::apply(dbf::Table& fresh) {
  // The old .cdx stays in place (oldIndex gives Keep), and only the header flag follows it.
  if (mode_ == Mode::Keep) {
    fresh.setStructuralIndex(hadFlag_);
    return;
  }
  // A tag whose key or condition does not suit the new table fails without a host error;
  // a file that cannot be written (a full disk) fails the build.
  if (mode_ == Mode::Rebuild && !tags_.empty() &&
      guarded([&] {
                std::size_t made = 0;
                dbf::index::indexOn(fresh, tags_, made);
              },
              [](const RuntimeError& e) {
                if (e.osCode != 0) throw;
              }))
    return;
  // No index, or one whose tags do not suit the new table: the new table goes without.
  if (mode_ == Mode::Rebuild) mode_ = Mode::Dropped;
  // Partly built tags are cleared and the fresh .cdx is erased. An erase that fails raises an
  // error, which fails the whole build.
  fresh.clearIndexes();
  const std::string cdx = dbf::companionPath(fresh.path(), ".cdx");
  if (win::exists(cdx) && win::erase(cdx) != win::kErrNone)
    throw RuntimeError("Delete error", "FERASE", cdx);
  fresh.setStructuralIndex(false);
}

bool readTable(const TablePath& t, const std::string& alias, Structure& structure, IndexCarry& index) {
  OpenTable old(t, alias);
  if (!old) return false;
  structure = structureOf(*old);
  index = IndexCarry(t, *old);
  return true;
}

bool fillFresh(const TablePath& t, IndexCarry& index,
               const std::function<void(dbf::Table& fresh)>& fill) {
  // Filling, indexing and the final close all run under one guard, so an error at any step deletes
  // the fresh table.
  const std::string path = freshTable(t).dbf();
  bool ok = guarded([&] {
    auto fresh = dbf::openTable(path, true, false);
    fill(*fresh);
    index.apply(*fresh);
    fresh->close();  // a failed final write is a failed build
  });
  if (!ok) discardFresh(t);
  return ok;
}

bool buildFresh(const TablePath& t, const Structure& structure, IndexCarry& index,
                const std::function<void(dbf::Table& fresh)>& fill) {
  // A fresh table left over from an earlier run is removed before the create.
  discardFresh(t);
  if (!guarded([&] { dbf::Table::create(freshTable(t).dbf(), structure); })) {
    discardFresh(t);
    return false;
  }
  return fillFresh(t, index, fill);
}

bool replaceWithFresh(const TablePath& t, OldIndex oldIndex) {
  // The pause also follows the tenth failure, so a swap that never succeeds waits 100 hundredths
  // in all.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (commitFresh(t, oldIndex)) return true;
    pauseHundredths(10);
  }
  discardFresh(t);
  return false;
}

// Sets hidden unconditionally; the earlier setting is not restored.
HideDeletedOnReturn::~HideDeletedOnReturn() { settings().deletedHidden = true; }

void appendBlank(dbf::Table& t) {
  if (!t.appendBlank()) dbf::throwDbf(dbf::kErrAppendLock, "APPEND", t.path());
}

// A linear scan that compares names in ASCII case-insensitive form, returning at the first match.
bool hasField(const Structure& s, std::string_view name) {
  for (const auto& f : s)
    if (ascii::equalsIgnoreCase(f.name, name)) return true;
  return false;
}

}  // namespace tav::tables::rewrite

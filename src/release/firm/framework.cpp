/*
 * Helpers that every firm conversion step calls: the version stamp in wersja.dbf, exclusive table
 * opens under an alias, field adding, renewal of tables on their templates, index tags, VAT
 * amounts, trimming, emptying the KSeF work folders and field checks. Each failure goes through
 * fail(), which throws a RuntimeError of subsystem "FIRM", so callers never test a result. A
 * renewal runs recoverTable, then keepOldCopy for the old copies, then buildOnTemplate into the
 * fresh work names, startFlushFresh, commitFresh, and finally deletes the old copies. Tables are
 * opened in the shared dbf workspace under the fixed aliases "wer" and "robo".
 */
#include "release/firm/framework.h"

#include <cctype>
#include <cmath>

#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "tables/add_fields.h"
#include "tables/index_rebuild.h"
#include "tables/table_access.h"

namespace tav::release::firm {

// Declared ahead of the anonymous namespace so that eraseTableFiles can use it; it is defined with
// the file helpers below.
bool fileExists(const std::string& path);

namespace {

constexpr std::string_view kSubsystem = "FIRM";

// Files that do not exist are passed over. The .dbf goes last, so tableExists keeps reporting the
// table until all of its files are gone.
void eraseTableFiles(const tables::TablePath& t) {
  for (std::string_view ext : {"cdx", "fpt", "dbf"}) {
    const std::string f = t.file(ext);
    if (fileExists(f)) win::erase(f);
  }
}

}  // namespace

// ---------------------------------------------------------------- step contract

bool isDone(const FirmContext& ctx, Version own) { return ctx.firmVersion >= own; }

void fail(std::string_view description, std::string_view operation, std::string_view file) {
  throw RuntimeError(std::string(description), std::string(operation), std::string(file), 0, 0,
                     std::string(kSubsystem));
}

// A wersja table with no record gets a blank one; otherwise the first record is overwritten. The
// explicit close() makes a failed final write raise here, whereas the destructor would swallow it.
void stamp(const FirmContext& ctx, Version v) {
  StepTable wer(ctx, "wersja", "wer");
  if (wer->eof() && !wer->appendBlank()) fail("Append error", "APPEND", wer->path());
  wer->put("baza", dbf::Value(v.database()));
  wer->put("nr", dbf::Value(v.nr()));
  wer->put("wariant", dbf::Value(v.wariant()));
  wer.close();
}

// Closed explicitly for the same reason as in stamp(): a close error must raise, not vanish in the
// destructor.
std::string storedWariant(const FirmContext& ctx) {
  StepTable wer(ctx, "wersja", "wer");
  std::string w = wer->get("wariant").text();
  wer.close();
  return w;
}

// ---------------------------------------------------------------- tables

tables::TablePath firmTable(const FirmContext& ctx, std::string_view table) {
  return tables::tablePath(ctx.firmDir, table);
}

// For example, "klient\klient" gives the template <dataDir>str\klient, and "ksef_bs" gives
// <dataDir>str\ksef_bs.
tables::TablePath templateOf(const FirmContext& ctx, std::string_view table) {
  // A template lies in str\ under the table's own file name ("klient\klient" -> klient).
  auto slash = table.find_last_of('\\');
  std::string_view name = slash == std::string_view::npos ? table : table.substr(slash + 1);
  return tables::tablePath(ctx.dataDir() + "str\\", name);
}

StepTable::StepTable(std::string_view dir, std::string_view table, std::string_view alias,
                     std::optional<std::string_view> tag)
    : alias_(alias) {
  // The file name is worked out only so that a failed open can name it in the error.
  const std::string file = tables::tableFile(dir, table);
  if (!tables::OTWORZ(dir, table, alias, tag)) fail("Open error", "OTWORZ", file);
  table_ = &tables::aliasTable(alias);
}

// The destructor may run while another exception unwinds, so a close error is dropped rather than
// thrown; table_ is cleared first so the table is never closed twice.
StepTable::~StepTable() {
  if (!table_) return;
  table_ = nullptr;
  try {
    tables::ZAMKNIJ(alias_);
  } catch (...) {
    // Closing after a failure: the failure that brought us here is the one reported.
  }
}

// Unlike the destructor, this lets the workspace's error propagate. table_ is cleared before
// closing, so a close that throws is not tried again by the destructor. An alias that is no longer
// open gives area 0 and nothing happens.
void StepTable::close() {
  if (!table_) return;
  table_ = nullptr;
  dbf::Workspace& ws = dbf::workspace();
  const int area = ws.areaOf(alias_);
  if (area) ws.close(area);  // raises when the last write fails
}

bool tableExists(const FirmContext& ctx, std::string_view table) {
  return fileExists(firmTable(ctx, table).dbf());
}

std::optional<int> fieldCount(const FirmContext& ctx, std::string_view table) {
  if (!tableExists(ctx, table)) return std::nullopt;
  StepTable t(ctx, table, "robo");
  const int n = t->fieldCount();
  t.close();
  return n;
}

// For example, with threshold 30 a table of 28 fields gets the list and true is returned, while a
// table of 30 fields returns false untouched. fail() never returns, so *count is read only when a
// count exists.
bool addFields(const FirmContext& ctx, std::string_view table, int threshold,
               std::span<const NewField> fields, bool missingIsNone, tables::AddedIndex index) {
  const std::optional<int> count = fieldCount(ctx, table);
  if (!count) {
    if (missingIsNone) return false;
    fail("Open error", "OTWORZ", firmTable(ctx, table).dbf());
  }
  if (*count >= threshold) return false;
  tables::Structure structure;
  std::vector<dbf::Value> values;
  for (const NewField& f : fields) {
    structure.push_back({std::string(f.name), f.type, f.length, f.decimals, 0});
    values.push_back(f.initial);
  }
  const tables::TablePath t = firmTable(ctx, table);
  if (!tables::DODAJ_POLE(structure, values, t.dir, t.name + ".dbf", {}, index))
    fail("Field adding failed", "DODAJ_POLE", t.dbf());
  return true;
}

// ---------------------------------------------------------------- files

bool fileExists(const std::string& path) { return win::exists(path) && !win::isFolder(path); }

// Comparing sizes catches a copy that FCOPY reports as done but left short; a size that cannot be
// read also fails.
void copyFile(const std::string& from, const std::string& to) {
  if (!library::FCOPY(from, to)) fail("Copy error", "FCOPY", to);
  const auto a = win::fileSize(from), b = win::fileSize(to);
  if (!a || !b || *a != *b) fail("Copy error", "FCOPY", to);
}

void keepOldCopy(const std::string& from, const std::string& to) {
  // A read-only file is copied: the deletion of the copy clears its attribute, which a
  // second name would clear on the file itself.
  const std::optional<std::string> attributes = win::attributes(from);
  // Missing attributes, or a link that fails, fall through to a full copy.
  if (attributes && attributes->find('R') == std::string::npos) {
    if (fileExists(to)) win::erase(to);  // what a stopped copy left
    if (win::link(from, to) == win::kErrNone) return;
  }
  copyFile(from, to);
}

void deleteFile(const std::string& file) {
  if (!library::DEL_FILE(file)) fail("Delete error", "DEL_FILE", file);
}

// ---------------------------------------------------------------- template renewal

void buildOnTemplate(const FirmContext& ctx, std::string_view table,
                     const tables::TablePath& target, const std::string& sourceDbf,
                     const std::function<bool(dbf::Table& source)>& keep,
                     const std::function<void(dbf::Table& renewed)>& complete, bool withTags) {
  // The tag list is taken before any file is touched, so a table with no tag list fails while the
  // target is still as it was.
  const std::vector<tables::IndexTag> tags = withTags ? tagsOf(table) : std::vector<tables::IndexTag>{};
  const tables::TablePath tpl = templateOf(ctx, table);
  // These two checks sit outside the try, so a missing template or source does not erase an
  // existing target.
  if (!fileExists(tpl.dbf())) fail("Template missing", "FCOPY", tpl.dbf());
  if (!fileExists(sourceDbf)) fail("Open error", "APPEND", sourceDbf);
  try {
    // A leftover index of the target would not match the new .dbf. A memo file comes only from the
    // template, and an old one of the target is removed.
    if (fileExists(target.cdx())) deleteFile(target.cdx());
    if (fileExists(tpl.fpt())) copyFile(tpl.fpt(), target.fpt());
    else if (fileExists(target.fpt())) deleteFile(target.fpt());
    copyFile(tpl.dbf(), target.dbf());
    StepTable robo(target.dir, target.name, "robo");
    dbf::CopyScope scope;
    // Deleted records never pass; an empty keep takes every other record.
    scope.forCondition = [&keep](dbf::Table& source) {
      return !source.deleted() && (!keep || keep(source));
    };
    robo->appendFrom(sourceDbf, scope);
    if (complete) complete(*robo);
    if (!tags.empty()) {
      // As INDEXON builds them: all tags in one reading of the table.
      std::vector<dbf::index::TagSpec> specs;
      for (const tables::IndexTag& tag : tags) specs.emplace_back(tag.name, tag.key);
      std::size_t made = 0;
      robo->setStructuralIndex(false);
      dbf::index::indexOn(*robo, specs, made);
    }
    // Closed inside the try, so a failed final write also erases the half-built target.
    robo.close();
  } catch (...) {
    eraseTableFiles(target);
    throw;
  }
}

void replaceByTemplate(const FirmContext& ctx, std::string_view table) {
  const tables::TablePath t = firmTable(ctx, table), tpl = templateOf(ctx, table);
  if (!fileExists(tpl.dbf())) fail("Template missing", "FCOPY", tpl.dbf());
  // A replacement left half done by a stopped process is finished or undone before the fresh files
  // are made.
  if (!tables::recoverTable(t)) fail("Rename error", "RECOVER", t.dbf());
  const tables::TablePath fresh = tables::freshTable(t);
  try {
    eraseTableFiles(fresh);
    if (fileExists(tpl.fpt())) copyFile(tpl.fpt(), fresh.fpt());
    copyFile(tpl.dbf(), fresh.dbf());
  } catch (...) {
    eraseTableFiles(fresh);
    throw;
  }
  // When the fresh set cannot be put in place, its files are discarded and the firm table stays as
  // recoverTable left it.
  if (!tables::commitFresh(t, tables::OldIndex::Remove)) {
    tables::discardFresh(t);
    fail("Rename error", "RENAME", t.dbf());
  }
}

// Returns on the first old copy found; an empty list gives false.
bool renewalInterrupted(const FirmContext& ctx, std::span<const Renewal> renewals) {
  for (const Renewal& r : renewals)
    if (tableExists(ctx, r.oldCopy)) return true;
  return false;
}

void renewOnTemplates(const FirmContext& ctx, std::span<const Renewal> renewals) {
  // A replacement that a stopped process left half done is finished or undone first.
  for (const Renewal& r : renewals)
    if (!tables::recoverTable(firmTable(ctx, r.table)))
      fail("Rename error", "RECOVER", firmTable(ctx, r.table).dbf());
  // 1. The old copies; one that exists holds the records of a renewal begun earlier. The
  //    table's files are only read until the new table replaces them as a whole, so a
  //    second name of each serves as its copy where the volume allows.
  for (const Renewal& r : renewals) {
    const tables::TablePath t = firmTable(ctx, r.table), old = firmTable(ctx, r.oldCopy);
    // An existing old copy may already be the only holder of records whose table has been
    // replaced, so it is used as it is.
    if (fileExists(old.dbf())) continue;
    if (!fileExists(t.dbf())) fail("Open error", "FCOPY", t.dbf());
    if (fileExists(t.fpt())) keepOldCopy(t.fpt(), old.fpt());
    keepOldCopy(t.dbf(), old.dbf());  // the .dbf last: it tells that the copy is complete
  }
  // 2. The new tables, all complete before the first replaces the firm's; the files of each
  //    go to the disk while the next is built.
  auto discardFrom = [&](std::size_t from) {
    for (std::size_t i = from; i < renewals.size(); ++i) tables::discardFresh(firmTable(ctx, renewals[i].table));
  };
  try {
    for (const Renewal& r : renewals) {
      const tables::TablePath t = firmTable(ctx, r.table);
      buildOnTemplate(ctx, r.table, tables::freshTable(t), firmTable(ctx, r.oldCopy).dbf(), r.keep,
                      r.complete, true);
      tables::startFlushFresh(t);
    }
  } catch (...) {
    // Nothing is committed yet, so every fresh set goes, while the old copies stay for the next
    // run.
    discardFrom(0);
    throw;
  }
  for (std::size_t i = 0; i < renewals.size(); ++i) {
    const tables::TablePath t = firmTable(ctx, renewals[i].table);
    // If the i-th commit fails, tables 0 to i-1 are already renewed. The old copies are not
    // deleted, so renewalInterrupted makes the next run repeat the whole renewal from them.
    if (!tables::commitFresh(t, tables::OldIndex::Remove)) {
      discardFrom(i);
      fail("Rename error", "RENAME", t.dbf());
    }
  }
  // 3. The old copies, last.
  for (const Renewal& r : renewals) {
    const tables::TablePath old = firmTable(ctx, r.oldCopy);
    // The .dbf goes first, so from here on step 1 and renewalInterrupted no longer treat this old
    // copy as existing.
    deleteFile(old.dbf());
    if (fileExists(old.fpt())) deleteFile(old.fpt());
  }
}

// ---------------------------------------------------------------- indexes

const std::vector<tables::IndexTag>* ksefTags(std::string_view table) {
  static const std::vector<tables::IndexTag> invoices = {
      {"dat", "data_p1"}, {"lpp", "lpp"}, {"kkk", "is_k"}, {"ksef", "nr_ksef"}};
  static const std::vector<tables::IndexTag> lines = {{"lpf", "lppf+str(lp,4,0)"}, {"lpp", "lpp"}};
  static const std::vector<tables::IndexTag> bookings = {{"lpf", "lppf+dekret+kas"}, {"kas", "kas"}};
  static const std::vector<tables::IndexTag> nips = {{"nip", "nip"}};
  // Matching is case-insensitive: "KSEF_BS" gets the invoice list.
  const std::string t = ascii::lower(table);
  if (t == "ksef_bs" || t == "ksef_bz") return &invoices;
  if (t == "ksef_bsa" || t == "ksef_bza") return &lines;
  if (t == "ksef_bzb") return &bookings;
  if (t == "ksef_nip") return &nips;
  return nullptr;
}

std::vector<tables::IndexTag> tagsOf(std::string_view table) {
  // The KSeF lists take precedence over the catalogue; fail() never returns, so no value follows
  // it.
  if (const auto* k = ksefTags(table)) return *k;
  if (const auto* e = tables::catalogueEntry(table)) return e->tags;
  fail("No index list", "INDEXON", table);
}

void reindex(const FirmContext& ctx, std::string_view table) {
  const std::vector<tables::IndexTag> tags = tagsOf(table);
  const tables::TablePath t = firmTable(ctx, table);
  // INDEXON takes the table path without extension and reports success as 0.
  if (tables::INDEXON(t.dir + t.name, tags) != 0) fail("Index error", "INDEXON", t.cdx());
}

// ---------------------------------------------------------------- amounts

double rateOf(std::string_view code) {
  // Digits are read before an optional fractional part, which counts only after at least one
  // digit. For example, " 8" gives 8, "5.5" gives 5 then 5.5, ".5" gives 0 and "ZW" gives 0.
  const std::string c = trim(code);
  double rate = 0;
  std::size_t i = 0;
  for (; i < c.size() && std::isdigit(static_cast<unsigned char>(c[i])); ++i)
    rate = rate * 10 + (c[i] - '0');
  if (i < c.size() && c[i] == '.' && i > 0) {
    double scale = 0.1;
    for (++i; i < c.size() && std::isdigit(static_cast<unsigned char>(c[i])); ++i, scale /= 10)
      rate += (c[i] - '0') * scale;
  }
  return rate;
}

LineAmounts vatFromNet(double quantity, double unitNet, double rate) {
  LineAmounts a;
  // Example: quantity 3, unit 10.99, rate 23 gives netto 32.97, vat ROUND2(7.5831) = 7.58 and
  // brutto 40.55.
  a.netto = ROUND2(quantity * unitNet);
  a.vat = ROUND2(a.netto * rate / 100);
  a.brutto = ROUND2(a.netto + a.vat);
  return a;
}

LineAmounts vatFromGross(double quantity, double unitGross, double rate) {
  LineAmounts a;
  // The gross is rounded before the VAT is taken from it. Example: quantity 1, unit 123, rate 23
  // gives vat 123*23/123 = 23 and netto 100.
  a.brutto = ROUND2(quantity * unitGross);
  a.vat = ROUND2(a.brutto * rate / (100 + rate));
  a.netto = ROUND2(a.brutto - a.vat);
  return a;
}

// ---------------------------------------------------------------- texts

std::string trimRight(std::string_view s) {
  // Only the space character counts as a blank; tabs are kept.
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return trimRight(s.substr(b));
}

// ---------------------------------------------------------------- KSeF work folders

void emptyKsefFolders(const FirmContext& ctx) {
  for (std::string_view sub : {"ksef\\", "ksef\\r\\", "ksef\\r\\log\\", "ksef\\r\\xml\\",
                               "ksef\\w\\", "ksef\\w\\log\\", "ksef\\w\\xml\\"}) {
    const std::string dir = ctx.firmDir + std::string(sub);
    // Each folder is emptied separately; a missing one is skipped rather than passed to DEL_KAT.
    if (win::isFolder(dir)) library::DEL_KAT(dir, "*.*");
  }
}

// ---------------------------------------------------------------- fields

int fieldAt(dbf::Table& t, std::string_view name) {
  // fieldPos gives 0 for an unknown name; get() of that name is called only to raise the table
  // layer's own error.
  const int p = t.fieldPos(name);
  if (p == 0) t.get(name);  // raises: no such field
  return p;
}

std::optional<SeekField> plainSeekField(dbf::Table& t) {
  dbf::index::CdxIndex* cdx = dbf::index::structuralIndex(t);
  dbf::Order* order = t.order();
  // The controlling order must be the structural index's own tag of that name, with no filter on
  // the table; an order from another index file gives nullopt.
  if (!cdx || !order || cdx->order(order->tagName()) != order || t.hasFilter()) return std::nullopt;
  for (const dbf::index::TagInfo& tag : cdx->tags()) {
    if (ascii::upper(tag.name) != ascii::upper(order->tagName())) continue;
    if (!tag.condition.empty() || tag.unique || tag.descending) return std::nullopt;
    // The key must be exactly one field name (blanks around it ignored); an expression gives no
    // field position and ends the search.
    const int pos = t.fieldPos(library::trim(tag.key));
    if (pos < 1) return std::nullopt;
    const dbf::FieldDesc& f = t.field(pos);
    // The field must be a character field exactly as wide as the key, so the stored bytes compare
    // with the key byte for byte.
    if (f.type != 'C' || f.length != tag.keyLength) return std::nullopt;
    return SeekField{&f, static_cast<std::size_t>(f.length)};
  }
  return std::nullopt;
}

void requireAmounts(dbf::Table& t, int from, int to) {
  for (int p = from; p <= to; ++p) {
    const dbf::FieldDesc& f = t.field(p);  // raises beyond the last field
    // Only N and F count as numeric. The error carries the offending field's name as a character
    // argument.
    if (f.type != 'N' && f.type != 'F') {
      RuntimeError e = dbf::dbfError(dbf::kErrDataType, "ABS", t.path());
      e.args = std::vector<ErrorArg>{{'C', f.name}};
      throw e;
    }
  }
}

// Fields are not type-checked here; requireAmounts is the check. Example: values -5 and 3 give 8.
double sumOfAbs(dbf::Table& t, int from, int to) {
  double s = 0;
  for (int p = from; p <= to; ++p) s += std::fabs(t.get(p).number());
  return s;
}

}  // namespace tav::release::firm

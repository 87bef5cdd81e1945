#pragma once
// What every firm conversion step of release 26.01 shares.
//
// A step is `bool step(engine::FirmContext&)`. It reads, in this order:
//   if (isDone(ctx, kOwn)) return true;   // the guard: nothing opened, nothing written
//   ... the work, with the helpers below ...
//   stamp(ctx, kOwn);                      // the last action
//   return true;
// A step fails by raising tav::RuntimeError (fail() below, or the table layer's own errors):
// the firm then keeps the version of its last completed step and the next upgrade repeats
// the step from its start. Every helper here raises instead of reporting a failure through a
// result, so a step never goes on after a failed copy, field addition, template or open.
//
// Tables of the firm folder are named by their file name without extension ("ksef_bs",
// "klient\klient"); files of the database's str\ are the templates.
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/module_values.h"
#include "engine/upgrade_context.h"
#include "engine/version.h"
#include "library/rounding.h"
#include "library/texts.h"
#include "platform/core/settings.h"
#include "platform/dbf/field.h"
#include "platform/dbf/table.h"
#include "tables/add_fields.h"
#include "tables/index_catalogue.h"
#include "tables/table_swap.h"

namespace tav::release::firm {

using engine::FirmContext;
using engine::Version;

// The version 026.01.NNN of a step of this release.
constexpr Version stepVersion(int number) { return Version(26, 1, number); }

// ---------------------------------------------------------------- step contract

// The guard: true when the firm's version read before its steps is at or above `own`.
bool isDone(const FirmContext& ctx, Version own);

// The firm version stamp: `baza` := "0YY.MM.NNN", `nr` := 26.01, `wariant` := "NNN" in the
// record of the firm's wersja.dbf (opened exclusively as "wer"; a table without a record
// gets one). Raises when the table cannot be opened or written.
void stamp(const FirmContext& ctx, Version v);

// `wariant` of the firm's wersja.dbf as stored (field width, blanks kept). Raises when the
// table cannot be opened.
std::string storedWariant(const FirmContext& ctx);

// Raises the runtime error of a failed step action (subsystem "FIRM").
[[noreturn]] void fail(std::string_view description, std::string_view operation,
                       std::string_view file);

// ---------------------------------------------------------------- tables

// The files of a firm table.
tables::TablePath firmTable(const FirmContext& ctx, std::string_view table);
// The template of a firm table in the database's str\.
tables::TablePath templateOf(const FirmContext& ctx, std::string_view table);

// A table of `dir` opened exclusively (OTWORZ) under `alias`, optionally on `tag`, standing
// on its first record; closed by its alias when the object goes. Raises when the table
// cannot be opened (missing, short, held by another program, no index file for `tag`).
class StepTable {
 public:
  StepTable(std::string_view dir, std::string_view table, std::string_view alias,
            std::optional<std::string_view> tag = std::nullopt);
  StepTable(const FirmContext& ctx, std::string_view table, std::string_view alias,
            std::optional<std::string_view> tag = std::nullopt)
      : StepTable(ctx.firmDir, table, alias, tag) {}
  ~StepTable();
  StepTable(const StepTable&) = delete;
  StepTable& operator=(const StepTable&) = delete;

  dbf::Table& operator*() const { return *table_; }
  dbf::Table* operator->() const { return table_; }
  // Writes what is pending and closes (raises when the write fails).
  void close();
  // Closes the table's index files, so that the changes that follow do not keep its tags up
  // record by record: for a table whose tags the step rebuilds (reindex) after them, which
  // makes the index file anew. The table stays in natural order.
  void closeIndexes() { table_->clearIndexes(); }

 private:
  std::string alias_;
  dbf::Table* table_ = nullptr;
};

// Whether the firm table's .dbf exists.
bool tableExists(const FirmContext& ctx, std::string_view table);

// The number of fields of a firm table; nullopt when the table file does not exist. Raises
// when it exists and cannot be opened.
std::optional<int> fieldCount(const FirmContext& ctx, std::string_view table);

// A field that a step adds, with the value it gets in every existing record (nil: empty).
struct NewField {
  std::string_view name;  // upper case
  char type = 'C';
  int length = 0;
  int decimals = 0;
  dbf::Value initial{};
};

// Field adding with the old-structure test: when the table has fewer than `threshold`
// fields, it gets those of `fields` that it lacks (DODAJ_POLE: after its own fields, in list
// order, records kept, deleted records dropped, each added field holding its initial value).
// True when fields were added. A table that does not exist raises, unless `missingIsNone`
// (then nothing is done and no table is ever created). A failed addition raises; the table
// is then as it was.
// With `index` LeftToCaller the step rebuilds the table's tags (reindex) after the addition,
// and the table goes without index file until then.
bool addFields(const FirmContext& ctx, std::string_view table, int threshold,
               std::span<const NewField> fields, bool missingIsNone = false,
               tables::AddedIndex index = tables::AddedIndex::Carried);

// ---------------------------------------------------------------- template renewal

// One table renewed on its template: its old copy (a name of the firm folder without
// extension, "abs" for ksef_bs) and a condition that a record of the old copy must meet to
// be carried over (none: every record that is not marked deleted).
struct Renewal {
  std::string_view table;
  std::string_view oldCopy;
  std::function<bool(dbf::Table& source)> keep{};
  // What the step does to the new table once it holds its records, before its tags are
  // built (none: nothing).
  std::function<void(dbf::Table& renewed)> complete{};
};

// Whether an old copy of any of `renewals` lies in the firm folder: a renewal that an
// earlier run began and did not finish, which the step must resume.
bool renewalInterrupted(const FirmContext& ctx, std::span<const Renewal> renewals);

// Renews the tables on their templates, restartably:
//   1. each table's old copy (.fpt, then .dbf) is taken, unless the old copy exists: then it
//      is the source of the records and is never overwritten;
//   2. for each table, its template (.dbf and .fpt) is copied under the table's fresh work
//      name, opened as "robo", given the old copy's records (fields by name, deleted
//      records and those that `keep` refuses left out, the order kept), then the renewal's
//      `complete` and the table's tags (those of reindex); only when every new table is
//      complete do they replace the firm's, one by one, each with its index file (the old
//      .cdx and .fpt go with each);
//   3. the old copies are deleted, last.
// A missing template, a failed copy, append or replacement raises; the old copies then stay
// and the next run resumes from them.
void renewOnTemplates(const FirmContext& ctx, std::span<const Renewal> renewals);
inline void renewOnTemplate(const FirmContext& ctx, const Renewal& renewal) {
  renewOnTemplates(ctx, std::span<const Renewal>(&renewal, 1));
}

// Builds the table `target` (no file of it may be open) from the template of `table` and
// the records of the table file `sourceDbf` that are not deleted and that `keep` takes;
// then `complete`, when given, changes the new table and, with `withTags`, the new table
// gets the tags of `table` (tagsOf). Whatever of `target` existed is replaced. Raises on
// any failure (the target is then removed).
void buildOnTemplate(const FirmContext& ctx, std::string_view table,
                     const tables::TablePath& target, const std::string& sourceDbf,
                     const std::function<bool(dbf::Table& source)>& keep = {},
                     const std::function<void(dbf::Table& renewed)>& complete = {},
                     bool withTags = false);

// The firm's table becomes an empty copy of its template (.dbf and, when the template has
// one, .fpt); the old .cdx and .fpt go with the old table. The new table is put in place as
// one set (tables::commitFresh). Raises when the template is missing or a file cannot be
// copied or moved.
void replaceByTemplate(const FirmContext& ctx, std::string_view table);

// Whether `path` is a file (not a folder).
bool fileExists(const std::string& path);

// Copies a file (FCOPY) and raises when the copy failed or the copy's size differs from the
// source's.
void copyFile(const std::string& from, const std::string& to);
// The file `to` holding what `from` holds now, for a file that is only read until it is
// replaced as a whole: a second name of it where the volume allows, else a copy (copyFile).
// Whatever `to` named before goes. Raises when neither can be made.
void keepOldCopy(const std::string& from, const std::string& to);
// Deletes a file (DEL_FILE); raises when it is still there.
void deleteFile(const std::string& file);

// ---------------------------------------------------------------- indexes

// The tags of a firm table: the KSeF lists below for the KSeF tables, else the index
// catalogue's entry. Raises for a table that has neither.
std::vector<tables::IndexTag> tagsOf(std::string_view table);
// The tag lists of the KSeF tables (ksef_bs, ksef_bz, ksef_bsa, ksef_bza, ksef_bzb,
// ksef_nip), which the index catalogue does not hold; nullptr for another table.
const std::vector<tables::IndexTag>* ksefTags(std::string_view table);
// INDEXON of the firm table with its tags; raises when the index could not be built.
void reindex(const FirmContext& ctx, std::string_view table);

// ---------------------------------------------------------------- amounts

using engine::isNonZero;
using engine::isNotPositive;
using engine::isPositive;
using engine::isZero;
using engine::kEpsilon;
// ROUND2: half away from zero, two decimals unless told.
using library::ROUND2;

// A line without amounts: |net| + |gross| below the zero tolerance.
inline bool hasNoAmounts(double net, double gross) { return isZero(std::abs(net) + std::abs(gross)); }

// The rate of a rate code: the number its text, blanks trimmed, begins with; 0 when it
// begins with anything else ("23" 23, " 8" 8, "ZW" 0, "0 WDT" 0, "np II" 0).
double rateOf(std::string_view code);

struct LineAmounts {
  double netto = 0;
  double vat = 0;
  double brutto = 0;
};
// VAT from net: net := ROUND2(qty * unit net), VAT := ROUND2(net * rate / 100), gross := net + VAT.
LineAmounts vatFromNet(double quantity, double unitNet, double rate);
// VAT from gross: gross := ROUND2(qty * unit gross), VAT := ROUND2(gross * rate / (100 + rate)),
// net := gross - VAT.
LineAmounts vatFromGross(double quantity, double unitGross, double rate);

// ---------------------------------------------------------------- texts

// The text without trailing blanks / without blanks at both ends.
std::string trimRight(std::string_view s);
std::string trim(std::string_view s);

// ---------------------------------------------------------------- KSeF work folders

// Deletes every file of the seven KSeF work folders of the firm (ksef\, ksef\r\,
// ksef\r\log\, ksef\r\xml\, ksef\w\, ksef\w\log\, ksef\w\xml\); folders and sub-folders
// stay, a missing folder is passed over.
void emptyKsefFolders(const FirmContext& ctx);

// ---------------------------------------------------------------- fields

// The position of the field `name` of a step's table; raises the table layer's error when
// the table has no such field.
int fieldAt(dbf::Table& t, std::string_view name);
// The value of the field `f` of `t` in the record image `r`, as get() gives it for the
// current record (a memo field: its text).
inline dbf::Value fieldValue(dbf::Table& t, const dbf::FieldDesc& f, const dbf::RecordImage& r) {
  return f.type == 'M' ? dbf::Value(t.memoText(f, r.bytes)) : dbf::decodeField(f, r.bytes);
}
// Calls `fn` for every record of `t` that movements show (a deleted one only while deleted
// records are shown), in natural order, from one reading of the table (Table::scan). `t`
// must have no filter and no controlling order; `fn` may move and change other tables only.
template <class Fn>
void forEachShown(dbf::Table& t, Fn fn) {
  const bool hidden = settings().deletedHidden;
  t.scan([&](const dbf::RecordImage& r) {
    if (!(hidden && r.deleted())) fn(r);
  });
}
// The records of `t` that movements show, in natural order, each handed to `change` when
// `pick` takes its image: a pass that changes some records of a table, deciding on each from
// its stored bytes rather than through reads of its fields. `t` must have no filter and no
// controlling order.
template <class Pick, class Change>
void changeShown(dbf::Table& t, Pick pick, Change change) {
  for (t.goTop(); !t.eof(); t.skip())
    if (pick(t.image())) change();
}
// Raises when a field at the positions `from` to `to` is missing or not numeric: amounts
// that a step takes by position.
void requireAmounts(dbf::Table& t, int from, int to);
// The sum of the absolute values of the fields at the positions `from` to `to`.
double sumOfAbs(dbf::Table& t, int from, int to);
// A seek in the controlling tag of `t` when it is a plain look-up of one field: the tag keys
// the records by one character field of the key's length, with neither FOR condition nor
// UNIQUE, ascending, in the table's structural index, and the table has no filter. Then a
// text of the key's length (or longer, cut to it) finds, byte for byte, the first record in
// record number order that holds it and that the run's settings show, so that many such
// seeks can be answered from one pass over the table (see KeyedRecords). Other tags:
// nullopt.
struct SeekField {
  const dbf::FieldDesc* field = nullptr;
  std::size_t length = 0;
};
std::optional<SeekField> plainSeekField(dbf::Table& t);

// Seeks of many keys in a table's controlling tag answered from one pass over the table
// (plainSeekField); a table with another tag, and a sought text shorter than the key, is
// sought. `Data` is what a found record is taken as, from its image.
template <class Data>
class KeyedRecords {
 public:
  using Extract = std::function<Data(const dbf::RecordImage&)>;
  KeyedRecords(dbf::Table& t, Extract extract) : table_(t), extract_(std::move(extract)) {}

  // The data of the record that seek(key) finds, nullptr when none; the pointer stays valid
  // while the object lives, and changes the caller makes to it are what later finds give.
  Data* find(const dbf::Value& key);
  // The record `r` was appended with the key it holds: later finds of its key give it
  // (seek would, through its tag).
  Data* added(const dbf::RecordImage& r);
  // Calls `fn` for the data of every record found or read so far.
  template <class Fn>
  void forEach(Fn fn) const {
    for (const auto& [key, data] : byKey_) fn(data);
    for (const auto& [recno, data] : sought_) fn(data);
  }

 private:
  dbf::Table& table_;
  Extract extract_;
  bool read_ = false;
  std::optional<SeekField> field_;
  std::string keys_;                   // the keys of the records read, one after another
  std::deque<std::string> addedKeys_;  // the keys of records appended since
  std::unordered_map<std::string_view, Data> byKey_;  // keys viewed in keys_ or addedKeys_
  std::unordered_map<std::uint32_t, Data> sought_;    // records found by a seek
};

// An empty text: nothing but blanks (a character field as stored).
using library::isBlank;

template <class Data>
Data* KeyedRecords<Data>::added(const dbf::RecordImage& r) {
  if (!read_) return nullptr;  // the pass, yet to come, reads it
  if (!field_) return &sought_.insert_or_assign(r.recno, extract_(r)).first->second;
  const std::string_view key(r.bytes + field_->field->offset, field_->length);
  if (const auto at = byKey_.find(key); at != byKey_.end()) return &at->second;
  return &byKey_.emplace(addedKeys_.emplace_back(key), extract_(r)).first->second;
}

template <class Data>
Data* KeyedRecords<Data>::find(const dbf::Value& key) {
  if (!read_) {
    read_ = true;
    field_ = plainSeekField(table_);
    if (field_) {
      const bool hidden = settings().deletedHidden;
      const std::size_t length = field_->length;
      // Room for every key at once: the views into it stay valid.
      const std::uint32_t count = table_.lastRec();
      keys_.reserve(std::size_t(count) * length);
      byKey_.reserve(count);
      table_.scan([&](const dbf::RecordImage& r) {
        if (hidden && r.deleted()) return;
        const std::string_view k(r.bytes + field_->field->offset, length);
        if (byKey_.find(k) != byKey_.end()) return;  // the first record of a key is the one found
        std::string_view stored;
        if (keys_.size() + length <= keys_.capacity()) {
          keys_.append(k);
          stored = std::string_view(keys_).substr(keys_.size() - length);
        } else {
          stored = addedKeys_.emplace_back(k);
        }
        byKey_.emplace(stored, extract_(r));
      });
    }
  }
  if (!field_ || !key.isText() || key.text().size() < field_->length) {
    if (!table_.seek(key)) return nullptr;
    const dbf::RecordImage r = table_.image();
    auto at = sought_.find(r.recno);
    if (at == sought_.end()) at = sought_.emplace(r.recno, extract_(r)).first;
    return &at->second;
  }
  const auto at = byKey_.find(std::string_view(key.text()).substr(0, field_->length));
  return at == byKey_.end() ? nullptr : &at->second;
}

}  // namespace tav::release::firm

#pragma once
// A small firm folder for the conversion steps of release 26.01: a database folder on a
// temporary drive with templates in its str\ and one firm folder whose tables a test writes
// record by record, in the layouts of the fixture kit.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/upgrade_context.h"
#include "platform/dbf/field.h"
#include "platform/dbf/value.h"
#include "support/temp_drive.h"

namespace tav::release::firm::test {

using dbf::Value;

// One record to write: values by field name (names the layout lacks are passed over).
struct Rec {
  std::vector<std::pair<std::string, Value>> values;
  bool deleted = false;
};

// One record as read: values by lower-case field name.
using Row = std::map<std::string, Value>;

// The EU country codes as the upgrade driver hands them to the steps.
inline constexpr std::string_view kKrajeUe =
    ",AT,BE,BG,CY,CZ,DE,DK,EE,EL,ES,FI,FR,HR,HU,IE,IT,LT,LU,LV,MT,NL,PT,RO,SE,SI,SK,XI,";

class SmallFirm {
 public:
  // A firm whose version before its steps is `version`.
  explicit SmallFirm(std::string_view version = "026.01.024", char drive = 'F');
  ~SmallFirm();

  std::string firm(std::string_view rel = {}) const;  // "F:\baza\firma1\" + rel
  std::string data(std::string_view rel = {}) const;  // "F:\baza\" + rel
  std::string host(std::string_view rel) const;        // host path below the firm folder
  engine::FirmContext& ctx() { return *ctx_; }
  // The firm's version as the per-firm driver read it before the steps.
  void setVersion(std::string_view version);

  // The layout of a firm table at a data version ("" for the kit's current one).
  static dbf::Layout layout(std::string_view table, std::string_view version = {});
  // Writes the firm table `table` (may hold "klient\") in `layout`, with `recs`.
  void write(std::string_view table, const dbf::Layout& layout, const std::vector<Rec>& recs = {});
  void write(std::string_view table, std::string_view version, const std::vector<Rec>& recs = {}) {
    write(table, layout(table, version), recs);
  }
  // The template of `table` in the database's str\ (the kit's current layout, empty).
  void writeTemplate(std::string_view table);
  // Builds the tags of a table (the KSeF lists or the index catalogue) as the firm has them.
  void index(std::string_view table);

  // The visible records of a firm table, in record order (or in the order of `tag`).
  std::vector<Row> rows(std::string_view table, std::string_view tag = {}) const;
  int fieldCount(std::string_view table) const;
  std::vector<std::string> fieldNames(std::string_view table) const;
  // `baza` and `wariant` of the firm's wersja.dbf, as stored (trimmed).
  std::pair<std::string, std::string> stamp() const;
  bool exists(std::string_view rel) const;  // a file below the firm folder
  // Writes a file below the firm folder (folders created), as another program would.
  void file(std::string_view rel, std::string_view content) const;

 private:
  std::unique_ptr<tav::test::TempDrive> drive_;
  std::unique_ptr<engine::UpgradeContext> upgrade_;
  std::unique_ptr<engine::FirmContext> ctx_;
};

// The text of a character value without trailing blanks.
std::string text(const Value& v);

}  // namespace tav::release::firm::test

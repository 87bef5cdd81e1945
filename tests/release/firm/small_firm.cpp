#include "release/firm/small_firm.h"

#include <algorithm>

#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "library/texts.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "release/firm/framework.h"
#include "tables/index_rebuild.h"

namespace tav::release::firm::test {

namespace {

// Field names go through library::lower852, so the keys of a Row are always lower case whatever
// case the table header stores.
std::string lower(std::string_view s) { return library::lower852(s); }

}  // namespace

std::string text(const Value& v) { return library::rtrim(v.text()); }

SmallFirm::SmallFirm(std::string_view version, char drive)
    : drive_(std::make_unique<tav::test::TempDrive>(drive)) {
  // Creating klient under firma1 also gives the firm folder itself, so tables can be written
  // straight away.
  drive_->makeDir("baza/str");
  drive_->makeDir("baza/firma1/klient");
  upgrade_ = std::make_unique<engine::UpgradeContext>();
  upgrade_->dataDir = data();
  upgrade_->programDir = drive_->win("prog\\");
  upgrade_->kraje_ue = std::string(kKrajeUe);
  ctx_ = std::make_unique<engine::FirmContext>(engine::FirmContext{*upgrade_, firm(), {}, {}});
  // setVersion writes into ctx_, so it has to run after ctx_ is created.
  setVersion(version);
  // wersja is written in its layout at `version` itself. wariant is everything after the seventh
  // character, so "026.01.024" gives "024"; nr is fixed at 26.01.
  write("wersja", std::string(version),
        {{{{"baza", Value(std::string(version))}, {"nr", Value(26.01)},
           {"wariant", Value(std::string(version.substr(7)))}}}});
}

// Closes every work area of dbf::workspace(), including those the steps opened, before the
// TempDrive member is destroyed.
SmallFirm::~SmallFirm() { dbf::workspace().closeAll(); }

std::string SmallFirm::firm(std::string_view rel) const {
  return drive_->win("baza\\firma1\\") + std::string(rel);
}
std::string SmallFirm::data(std::string_view rel) const { return drive_->win("baza\\") + std::string(rel); }
std::string SmallFirm::host(std::string_view rel) const {
  return drive_->host("baza/firma1/" + std::string(rel));
}

void SmallFirm::setVersion(std::string_view version) {
  ctx_->firmVersion = engine::Version::parseOrLowest(version);
}

dbf::Layout SmallFirm::layout(std::string_view table, std::string_view version) {
  const fixtures::TableDef& t = fixtures::table(fixtures::Place::Firm, table);
  // An empty version picks the kit's current layout; any other value picks the layout at that
  // version.
  return version.empty() ? fixtures::currentLayout(t) : fixtures::layoutAt(t, version);
}

void SmallFirm::write(std::string_view table, const dbf::Layout& layout, const std::vector<Rec>& recs) {
  fixtures::TableWriter w(firm(table), layout);
  for (const Rec& r : recs) {
    w.append();
    for (const auto& [name, value] : r.values) w.set(name, value);
    // The record is marked deleted only after its values are set, so deleted records still carry
    // their data.
    if (r.deleted) w.markDeleted();
  }
  w.close();
}

void SmallFirm::writeTemplate(std::string_view table) {
  // Keeps only the part after the last backslash: "klient\\abc" gives "abc". With no backslash,
  // npos + 1 wraps to 0 and the whole name is kept.
  const std::string name(table.substr(table.find_last_of('\\') + 1));
  fixtures::TableWriter w(data("str\\") + name, layout(table));
  w.close();
}

void SmallFirm::index(std::string_view table) { reindex(*ctx_, table); }

std::vector<Row> SmallFirm::rows(std::string_view table, std::string_view tag) const {
  auto t = dbf::openTable(firm(table) + ".dbf", true, true);
  if (!tag.empty()) t->setOrder(tag);
  std::vector<Row> out;
  // Field positions run from 1 to fieldCount(). When a tag is set, records come in that tag's
  // order.
  for (t->goTop(); !t->eof(); t->skip()) {
    Row r;
    for (int p = 1; p <= t->fieldCount(); ++p) r[lower(t->field(p).name)] = t->get(p);
    out.push_back(std::move(r));
  }
  t->close();
  return out;
}

int SmallFirm::fieldCount(std::string_view table) const {
  auto t = dbf::openTable(firm(table) + ".dbf", true, true);
  const int n = t->fieldCount();
  t->close();
  return n;
}

std::vector<std::string> SmallFirm::fieldNames(std::string_view table) const {
  auto t = dbf::openTable(firm(table) + ".dbf", true, true);
  std::vector<std::string> v;
  for (int p = 1; p <= t->fieldCount(); ++p) v.push_back(lower(t->field(p).name));
  t->close();
  return v;
}

std::pair<std::string, std::string> SmallFirm::stamp() const {
  const std::vector<Row> r = rows("wersja");
  // A wersja with no visible record yields two empty strings.
  if (r.empty()) return {};
  return {text(r[0].at("baza")), text(r[0].at("wariant"))};
}

bool SmallFirm::exists(std::string_view rel) const { return win::exists(firm(rel)); }

void SmallFirm::file(std::string_view rel, std::string_view content) const {
  drive_->write("baza/firma1/" + std::string(rel), content);
}

}  // namespace tav::release::firm::test

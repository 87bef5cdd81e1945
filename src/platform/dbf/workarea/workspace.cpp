#include "platform/core/ascii.h"
#include "platform/dbf/workarea/workspace.h"

#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/table_index.h"

namespace tav::dbf {

std::string normalizeAlias(std::string_view alias) {
  while (!alias.empty() && alias.front() == ' ') alias.remove_prefix(1);
  while (!alias.empty() && alias.back() == ' ') alias.remove_suffix(1);
  return ascii::upper(alias);
}

namespace {
std::string aliasFromPath(const std::string& winPath) {
  std::size_t slash = winPath.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? winPath : winPath.substr(slash + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return normalizeAlias(name);
}
}  // namespace

Workspace::Workspace() : indexOpener_(index::openIndexFile) {}

Workspace::~Workspace() {
  for (auto& a : areas_) {
    try {
      if (a.table) a.table->close();
    } catch (...) {
    }
  }
}

Workspace& workspace() {
  static Workspace w;
  return w;
}

std::unique_ptr<Table> openTable(const std::string& winPath, bool exclusive, bool readOnly) {
  return Table::open(winPath, exclusive, readOnly, workspace().links());
}

TableLinks Workspace::links() {
  TableLinks l;
  l.indexOpener = [this](Table& table, const std::string& winPath, bool mustExist) -> std::unique_ptr<IndexBag> {
    if (indexOpener_) return indexOpener_(table, winPath, mustExist);
    if (mustExist) throwDbf(kErrUnsupported, "ORDLISTADD", winPath);
    return nullptr;
  };
  l.areaTable = [this](std::string_view alias) { return find(alias); };
  return l;
}

Table& Workspace::use(const std::string& winPath, std::string_view alias, bool exclusive, bool readOnly,
                      bool newArea) {
  std::string a = alias.empty() ? aliasFromPath(winPath) : normalizeAlias(alias);
  int area = selected_;
  if (newArea) {
    area = 1;
    while (area < static_cast<int>(areas_.size()) && areas_[static_cast<std::size_t>(area)].table) ++area;
  }
  const int holder = areaOf(a);
  if (holder != 0 && holder != area) {
    RuntimeError e = dbfError(kErrDupAlias, "DBUSEAREA", winPath);
    e.args = std::vector<ErrorArg>{{'C', a}};
    throw e;
  }
  if (!newArea && tableAt(area)) close(area);
  auto t = Table::open(winPath, exclusive, readOnly, links());
  if (area >= static_cast<int>(areas_.size())) areas_.resize(static_cast<std::size_t>(area) + 1);
  areas_[static_cast<std::size_t>(area)] = Area{std::move(t), a, nullptr};
  selected_ = area;
  return *areas_[static_cast<std::size_t>(area)].table;
}

int Workspace::select(std::string_view alias) {
  int area = areaOf(alias);
  if (area != 0) selected_ = area;
  return area;
}

void Workspace::select(int area) {
  if (area < 1) {
    // Area 0 selects the first free one, as xBase does.
    area = 1;
    while (area < static_cast<int>(areas_.size()) && areas_[static_cast<std::size_t>(area)].table) ++area;
  }
  selected_ = area;
}

Table& Workspace::table() const {
  Table* t = current();
  if (!t) throwDbf(kErrNoTable, "DBSELECTAREA");
  return *t;
}

Table* Workspace::tableAt(int area) const {
  if (area < 1 || area >= static_cast<int>(areas_.size())) return nullptr;
  return areas_[static_cast<std::size_t>(area)].table.get();
}

int Workspace::areaOf(std::string_view alias) const {
  std::string a = normalizeAlias(alias);
  if (a.empty()) return 0;
  for (std::size_t i = 1; i < areas_.size(); ++i)
    if (areas_[i].table && areas_[i].alias == a) return static_cast<int>(i);
  return 0;
}

Table* Workspace::find(std::string_view alias) const { return tableAt(areaOf(alias)); }

Table& Workspace::get(std::string_view alias) const {
  Table* t = find(alias);
  if (!t) throw aliasError(std::string(alias));
  return *t;
}

Table& Workspace::selectTable(std::string_view alias) {
  const int area = areaOf(alias);
  if (area == 0) throw aliasError(std::string(alias));
  selected_ = area;
  return *tableAt(area);
}

std::string Workspace::alias(int area) const {
  if (area == 0) area = selected_;
  if (!tableAt(area)) return {};
  return areas_[static_cast<std::size_t>(area)].alias;
}

std::vector<std::string> Workspace::aliases() const {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < areas_.size(); ++i)
    if (areas_[i].table) out.push_back(areas_[i].alias);
  return out;
}

int Workspace::fieldCount() const {
  Table* t = current();
  return t ? t->fieldCount() : 0;
}

void Workspace::close(int area) {
  Table* t = tableAt(area);
  if (!t) return;
  std::unique_ptr<Table> owned = std::move(areas_[static_cast<std::size_t>(area)].table);
  areas_[static_cast<std::size_t>(area)].alias.clear();
  areas_[static_cast<std::size_t>(area)].relations.reset();
  owned->setMovedHook(nullptr);
  owned->close();
}

bool Workspace::close(std::string_view alias) {
  int area = areaOf(alias);
  if (area == 0) return false;
  close(area);
  return true;
}

void Workspace::closeAll() {
  std::exception_ptr failure;
  for (std::size_t i = 1; i < areas_.size(); ++i) {
    try {
      close(static_cast<int>(i));
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  selected_ = 1;
  if (failure) std::rethrow_exception(failure);
}

void Workspace::commitAndCloseAll() {
  for (std::size_t i = 1; i < areas_.size(); ++i) {
    Table* t = areas_[i].table.get();
    if (!t) continue;
    try {
      t->commit();
    } catch (...) {
      try {
        t->rollback();
      } catch (...) {
      }
    }
    try {
      close(static_cast<int>(i));
    } catch (...) {
    }
  }
  selected_ = 1;
}

// ---------------------------------------------------------------------------------------
// Relations

int Workspace::areaOf(const Table& table) const {
  for (std::size_t i = 1; i < areas_.size(); ++i)
    if (areas_[i].table.get() == &table) return static_cast<int>(i);
  return 0;
}

void Workspace::follow(Table& parent, const Relations& relations) {
  for (const Relation& rel : relations) {
    Table* child = find(rel.child);
    if (!child) continue;
    if (parent.eof()) {
      child->goTo(child->lastRec() + 1);
      continue;
    }
    RecordImage img = parent.image();
    Value key = rel.key.evaluate(EvalContext{img.bytes, img.recno});
    if (child->order()) child->seek(key, false, false);
    else if (key.isNumber()) child->goTo(static_cast<std::uint32_t>(key.number()));
    else child->goTo(child->lastRec() + 1);
  }
}

void Workspace::setRelation(Table& parent, const std::string& childAlias, const std::string& keyExpr) {
  const int area = areaOf(parent);
  if (area == 0) throwDbf(kErrNoTable, "DBSETRELATION", parent.path());
  get(childAlias);
  Relation rel{childAlias, index::compileKey(parent, keyExpr)};
  std::shared_ptr<Relations>& rels = areas_[static_cast<std::size_t>(area)].relations;
  if (!rels) {
    rels = std::make_shared<Relations>();
    Table* p = &parent;
    parent.setMovedHook([this, p, followed = rels] { follow(*p, *followed); });
  }
  rels->push_back(std::move(rel));
  follow(parent, *rels);
}

void Workspace::clearRelations(Table& parent) {
  const int area = areaOf(parent);
  if (area != 0) areas_[static_cast<std::size_t>(area)].relations.reset();
  parent.setMovedHook(nullptr);
}

}  // namespace tav::dbf

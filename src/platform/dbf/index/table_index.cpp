#include "platform/dbf/index/table_index.h"

#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/index/ntx.h"
#include "platform/dbf/table_files.h"

namespace tav::dbf::index {

namespace {

bool endsWithNtx(const std::string& path) {
  return path.size() >= 4 && equalsIgnoreCase(std::string_view(path).substr(path.size() - 4), ".ntx");
}

// Fields of the work areas the table was opened with (TableLinks::areaTable) for
// alias->field, looked up at every evaluation, so that a closed or reopened alias gives an
// error instead of reading a wrong table.
class LinkedAreas : public AliasResolver {
 public:
  explicit LinkedAreas(Table& own) : own_(own) {}
  std::optional<Field> resolveField(std::string_view alias, std::string_view name) override {
    const auto& areaTable = own_.links().areaTable;
    if (!areaTable) return std::nullopt;
    Table* t = areaTable(alias);
    if (!t) return std::nullopt;
    int i = t->layout().find(name);
    if (i < 0) {
      RuntimeError e("Variable does not exist", std::string(name), "", 14, 0, "BASE");
      e.subCode = 1003;
      throw e;
    }
    FieldDesc desc = t->layout().field(i);
    if (t == &own_) return Field{desc, {}};
    std::string a(alias);
    return Field{desc, [a, desc, areaTable]() -> const char* {
                   Table* x = areaTable(a);
                   if (!x) return nullptr;
                   int j = x->layout().find(desc.name);
                   if (j < 0) return nullptr;
                   const FieldDesc& f = x->layout().field(j);
                   if (f.offset != desc.offset || f.length != desc.length || f.type != desc.type) return nullptr;
                   return x->image().bytes;
                 }};
  }

 private:
  Table& own_;
};

class TableSource : public RecordSource {
 public:
  explicit TableSource(Table& t) : table_(t), resolver_(t) {}
  const Layout& layout() const override { return table_.layout(); }
  std::uint32_t recordCount() override { return table_.lastRec(); }
  const char* record(std::uint32_t recno) override { return table_.readRecord(recno).bytes; }
  void scan(const std::function<void(std::uint32_t, const char*)>& visit) override {
    table_.scan([&](const RecordImage& r) { visit(r.recno, r.bytes); });
  }
  ExprScope scope() const override {
    return ExprScope{&table_.layout(), {}, const_cast<LinkedAreas*>(&resolver_)};
  }

 private:
  Table& table_;
  LinkedAreas resolver_;
};

win::Share shareOf(const Table& t) { return t.exclusive() ? win::Share::Exclusive : win::Share::Shared; }

}  // namespace

std::unique_ptr<IndexBag> openIndexFile(Table& table, const std::string& winPath, bool mustExist) {
  auto source = std::make_shared<TableSource>(table);
  const auto access = table.readOnly() ? win::Access::Read : win::Access::ReadWrite;
  try {
    if (endsWithNtx(winPath)) return NtxIndex::open(winPath, source, shareOf(table), access);
    return CdxIndex::open(winPath, source, shareOf(table), access);
  } catch (const RuntimeError& e) {
    if (!mustExist && (e.osCode == win::kErrFileNotFound || e.osCode == win::kErrPathNotFound)) return nullptr;
    throw;
  }
}

CdxIndex* structuralIndex(Table& table) {
  const std::string path = companionPath(table.path(), ".cdx");
  for (const auto& bag : table.indexes())
    if (equalsIgnoreCase(bag->path(), path))
      if (auto* cdx = dynamic_cast<CdxIndex*>(bag.get())) return cdx;
  return nullptr;
}

namespace {

// The table's structural index, created (and marked in the header) when missing, after the
// expressions of `def` were checked.
CdxIndex& structuralIndexFor(Table& table, const TagSpec& def) {
  if (table.readOnly()) {
    throwDbf(kErrReadOnly, "ORDCREATE", table.path());
  }
  CdxIndex* cdx = structuralIndex(table);
  if (!cdx) {
    // The expressions are checked before a file is made.
    TableSource probe(table);
    Expression::compile(def.key, probe.scope());
    if (!def.condition.empty()) Expression::compile(def.condition, probe.scope());
    auto made = CdxIndex::create(companionPath(table.path(), ".cdx"), std::make_shared<TableSource>(table), shareOf(table));
    cdx = made.get();
    table.addIndex(std::move(made));
    table.setStructuralIndex(true);
  }
  return *cdx;
}

}  // namespace

Order& indexOn(Table& table, const TagSpec& def) {
  Order& o = structuralIndexFor(table, def).createTag(def);
  table.setOrder(&o);
  table.goTop();
  return o;
}

void indexOn(Table& table, const std::vector<TagSpec>& defs, std::size_t& made) {
  made = 0;
  if (defs.empty()) return;
  CdxIndex& cdx = structuralIndexFor(table, defs.front());
  std::vector<Order*> orders;
  try {
    cdx.createTags(defs, orders);
  } catch (...) {
    // As after the tags built one by one: the last one built is the controlling order.
    made = orders.size();
    if (!orders.empty()) {
      table.setOrder(orders.back());
      table.goTop();
    }
    throw;
  }
  made = orders.size();
  table.setOrder(orders.back());
  table.goTop();
}

Order& indexOnNtx(Table& table, const std::string& ntxPath, const std::string& tagName, const std::string& key) {
  // An open index file of that name is closed first (it is written anew).
  for (const auto& bag : table.indexes())
    if (equalsIgnoreCase(bag->path(), ntxPath)) {
      throwDbf(kErrOpen, "ORDCREATE", ntxPath, win::kErrSharingViolation);
    }
  auto ntx = NtxIndex::create(ntxPath, std::make_shared<TableSource>(table), tagName, key, shareOf(table));
  Order* o = ntx.get();
  table.addIndex(std::move(ntx));
  table.setOrder(o);
  table.goTop();
  return *o;
}

void reindex(Table& table) {
  table.commit();
  for (const auto& bag : table.indexes()) bag->rebuild();
  table.goTop();
}

Expression compileKey(Table& table, std::string_view text) {
  TableSource source(table);
  return Expression::compile(text, source.scope());
}

}  // namespace tav::dbf::index

#include "tables/index_rebuild.h"

#include <string>

#include "library/fileops.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"

namespace tav::tables {

namespace {

constexpr int kDeletePasses = 20, kDeletePause = 10;
constexpr int kOpenAttempts = 11, kOpenPause = 5;
constexpr int kTagAttempts = 20, kTagPause = 10;

// While it lives, tables open without their structural index (the one being replaced).
class WithoutStructuralIndex {
 public:
  WithoutStructuralIndex() : saved_(dbf::workspace().indexOpener()) {
    dbf::IndexFileOpener inner = saved_;
    dbf::workspace().setIndexOpener(
        [inner](dbf::Table& t, const std::string& path, bool mustExist) -> std::unique_ptr<dbf::IndexBag> {
          if (!mustExist || !inner) return nullptr;
          return inner(t, path, mustExist);
        });
  }
  ~WithoutStructuralIndex() { dbf::workspace().setIndexOpener(saved_); }
  WithoutStructuralIndex(const WithoutStructuralIndex&) = delete;
  WithoutStructuralIndex& operator=(const WithoutStructuralIndex&) = delete;

 private:
  dbf::IndexFileOpener saved_;
};

// The work alias: "roboczy", else "roboczy0".."roboczy8"; a busy candidate is closed and
// the next one tried.
std::string workAlias() {
  auto& ws = dbf::workspace();
  std::string candidate = "roboczy";
  for (int pass = 1; pass <= 9; ++pass) {
    if (!ws.find(candidate)) return candidate;
    const int selected = ws.selected();
    ws.close(std::string_view(candidate));
    ws.select(selected);
    candidate = "roboczy" + std::to_string(pass - 1);
  }
  return candidate;
}

}  // namespace

int INDEXON(std::string_view path, const std::vector<IndexTag>& tags) {
  const std::string dbfFile = std::string(path) + ".dbf";
  const std::string cdxFile = dbf::companionPath(dbfFile, ".cdx");
  if (!win::exists(dbfFile)) return 1;

  auto& ws = dbf::workspace();
  const std::string alias = workAlias();
  const int before = ws.selected();

  // The exclusive open comes first: while another user holds the table, its index stays.
  dbf::Table* table = nullptr;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    WithoutStructuralIndex bare;
    if (guarded([&] { table = &ws.use(dbfFile, alias, true, false); })) break;
    table = nullptr;
    if (attempt < kOpenAttempts) pauseHundredths(kOpenPause);
  }
  if (!table) return 1;

  for (int pass = 1; pass <= kDeletePasses && win::exists(cdxFile); ++pass) {
    library::DEL_FILE(cdxFile);
    if (win::exists(cdxFile)) pauseHundredths(kDeletePause);
  }
  if (win::exists(cdxFile)) {
    guarded([&] { ws.close(std::string_view(alias)); });
    ws.select(before);
    return 2;
  }
  // Until a tag is created the table has no structural index.
  guarded([&] { table->setStructuralIndex(false); });

  ws.select(alias);
  // The tags in one reading of the table; from a tag that failed there on, tag by tag (that
  // failure was the tag's first attempt).
  std::size_t made = 0;
  bool firstFailed = false;
  if (tags.size() > 1) {
    std::vector<dbf::index::TagSpec> specs;
    for (const IndexTag& tag : tags) specs.emplace_back(tag.name, tag.key);
    firstFailed = !guarded([&] { dbf::index::indexOn(*table, specs, made); });
    if (firstFailed) pauseHundredths(kTagPause);
  }
  for (std::size_t i = made; i < tags.size(); ++i) {
    bool created = false;
    for (int attempt = i == made && firstFailed ? 2 : 1; attempt <= kTagAttempts && !created; ++attempt) {
      created = guarded([&] { dbf::index::indexOn(*table, dbf::index::TagSpec(tags[i].name, tags[i].key)); });
      if (!created) pauseHundredths(kTagPause);
    }
    if (!created) return 1;
  }
  ws.close(std::string_view(alias));
  return 0;
}

void INDEKSUJ(std::string_view firmDir) {
  const std::string dir(firmDir);
  // The obsolete files of the firm folder, deleted after the entry of that number.
  struct Obsolete {
    std::size_t after;
    std::vector<const char*> files;
  };
  const Obsolete obsolete[] = {{19, {"dsto.dbf", "dsto.lpp", "st_dd.dbf"}},
                               {105, {"ppk_tree.dbf"}},
                               {120, {"p_wyp1.dbf", "wpu.dbf", "wp.dbf", "wh.dbf", "whw.dbf"}}};
  const auto& catalogue = indexCatalogue();
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    INDEXON(dir + catalogue[i].table, catalogue[i].tags);
    for (const auto& o : obsolete)
      if (o.after == i + 1)
        for (const char* f : o.files) library::DEL_FILE(dir + f);
  }

  const std::string ntx = dir + "ntx.dbf";
  if (!win::exists(ntx)) return;
  auto& ws = dbf::workspace();
  dbf::Table& entex = ws.use(ntx, "entex", settings().exclusive, false);
  for (entex.goTop(); !entex.eof(); entex.skip(1)) {
    if (!entex.exclusive()) entex.rlock();
    entex.put("OK", dbf::Value::logical(true));
  }
  ws.close(std::string_view("entex"));
}

}  // namespace tav::tables

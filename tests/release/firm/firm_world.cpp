/*
 * Provides the firm-database test world. An installation with a given number of records and firms
 * is built once per size and cached in a host folder for the whole test program. The cache is
 * copied into each World's drive, so every test starts from identical bytes without rebuilding.
 * Helpers capture a folder as a map from path to bytes, restore it, and list the paths that
 * differ. Others read or rewrite DBF tables, their fields and their index tags.
 */
#include "release/firm/firm_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "readers.h"

namespace fs = std::filesystem;

namespace tav::test::firm {

namespace {

// The built databases, by their size, kept for the whole test program.
struct Pristine {
  // The map is keyed by records and firms. The destructor of the function-local static removes
  // every cached folder at program exit.
  std::map<std::pair<long, int>, std::string> folders;
  ~Pristine() {
    for (auto& [k, f] : folders) fs::remove_all(f);
  }
};
Pristine& pristine() {
  static Pristine p;
  return p;
}

const std::string& built(long records, int firms) {
  // A new key yields an empty string, which marks a size not yet built. The reference stays valid
  // because map entries do not move.
  auto& f = pristine().folders[{records, firms}];
  if (!f.empty()) return f;
  f = newHostFolder("tav_firm_world_");
  {
    TempDrive d('P');
    fixtures::InstallOptions o;
    o.firms = firms;
    o.records = records;
    fixtures::buildInstallation("P:\\prog\\", "P:\\baza\\", o);
    // The templates of release 26.01 in the database's str\, as the database-folder steps
    // put them there from the kit.
    for (std::string_view name : fixtures::kitFirmTemplates()) {
      const fixtures::TableDef& t = fixtures::table(fixtures::Place::Firm, name);
      auto slash = name.find_last_of('\\');
      std::string file(slash == std::string_view::npos ? name : name.substr(slash + 1));
      // The old table and memo files are removed, so the writer creates the table afresh, empty,
      // in the current layout.
      fs::remove(d.host("baza/str/" + file + ".dbf"));
      fs::remove(d.host("baza/str/" + file + ".fpt"));
      fixtures::TableWriter w("P:\\baza\\str\\" + file, fixtures::currentLayout(t));
      w.close();
    }
    fs::create_directories(d.host("prog/temp"));
    fs::copy(d.hostRoot(), f, fs::copy_options::recursive);
  }
  return f;
}

}  // namespace

World::World(long records, int firms) {
  // Each World gets its own copy, so what one test changes never reaches the cache.
  fs::copy(built(records, firms), drive.hostRoot(), fs::copy_options::recursive);
  upgrade.programDir = prog;
  upgrade.dataDir = data;
  upgrade.kraje_ue = ",AT,BE,BG,CY,CZ,DE,DK,EE,EL,ES,FI,FR,HR,HU,IE,IT,LT,LU,LV,MT,NL,PT,RO,SE,SI,SK,";
}

engine::FirmContext World::context(int n, std::string_view firmVersion) {
  return engine::FirmContext{upgrade, firmDir(n), engine::Version::parseOrLowest(firmVersion), {}};
}

Files snapshot(const std::string& hostFolder) {
  Files out;
  for (const auto& e : fs::recursive_directory_iterator(hostFolder)) {
    std::string rel = fs::relative(e.path(), hostFolder).string();
    if (e.is_directory()) {
      // Directories are stored with a trailing slash and no bytes, so empty folders are kept and
      // compared too.
      out[rel + "/"] = "";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    out[rel] = b.str();
  }
  return out;
}

void restore(const std::string& hostFolder, const Files& files) {
  // Everything in the folder is removed first, so files absent from the snapshot do not survive
  // the restore.
  for (const auto& e : fs::directory_iterator(hostFolder)) fs::remove_all(e.path());
  for (const auto& [rel, bytes] : files) {
    fs::path p = fs::path(hostFolder) / rel;
    if (rel.back() == '/') {
      fs::create_directories(p);
      continue;
    }
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
}

// The list holds the paths whose bytes differ or that are missing from b, in a's order, followed
// by the paths found only in b.
std::vector<std::string> differences(const Files& a, const Files& b) {
  std::vector<std::string> d;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || it->second != v) d.push_back(k);
  }
  for (const auto& [k, v] : b)
    if (!a.count(k)) d.push_back(k);
  return d;
}

namespace {
}  // namespace

std::vector<Rec> records(const std::string& winDbf) {
  ScopedFlag hidden(settings().deletedHidden, true);
  auto t = dbf::openTable(winDbf, false, true);
  std::vector<Rec> out;
  for (t->goTop(); !t->eof(); t->skip()) {
    Rec r;
    r.recno = t->recNo();
    // Field names are lower-cased, so lookups do not depend on how the table spells them.
    for (int p = 1; p <= t->fieldCount(); ++p) r.f[ascii::lower(t->field(p).name)] = t->get(p);
    out.push_back(std::move(r));
  }
  t->close();
  return out;
}

std::vector<std::string> fieldNames(const std::string& winDbf) {
  auto t = dbf::openTable(winDbf, false, true);
  std::vector<std::string> out;
  for (int p = 1; p <= t->fieldCount(); ++p) out.push_back(ascii::lower(t->field(p).name));
  t->close();
  return out;
}

std::vector<std::string> tagList(const std::string& winDbf) {
  auto t = dbf::openTable(winDbf, false, true);
  std::vector<std::string> out;
  if (auto* cdx = dbf::index::structuralIndex(*t))
    for (const auto& tag : cdx->tags()) out.push_back(ascii::lower(tag.name) + ":" + ascii::lower(tag.key));
  t->close();
  return out;
}

void edit(const std::string& winDbf, const std::function<void(dbf::Table&)>& fn) {
  auto t = dbf::openTable(winDbf, true, false);
  fn(*t);
  t->close();
}

void rewrite(const std::string& winDbf, int count, const std::function<void(dbf::Table&, int)>& fill) {
  edit(winDbf, [&](dbf::Table& t) {
    // All records are removed first. Then count blank records are appended, and each is filled
    // with its index from 0.
    t.zap();
    for (int i = 0; i < count; ++i) {
      t.appendBlank();
      fill(t, i);
    }
  });
}

void expectReadersAgree(const std::string& winFolder) {
  namespace oracle = fixtures::oracle;
  std::vector<std::string> tables = oracle::tablesUnder(winFolder);
  // An empty list fails the test, so a wrong folder cannot pass with nothing compared.
  ASSERT_FALSE(tables.empty());
  oracle::expectReadersAgree(tables);
}

}  // namespace tav::test::firm

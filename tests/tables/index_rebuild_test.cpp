// Index rebuilds of one table and of a firm folder, and the seek guard ORV_SIK.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "support/child_process.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/index_rebuild.h"
#include "tables/orv_sik.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::tables;
using namespace tav::literals;
using tav::test::RecordingTime;
using tav::test::TempDrive;

namespace {

// Field values that the Polish collation orders differently from their bytes.
const char* const kWords[] = {"Żuraw", "Ala", "Łoś", "Bąk"};

// The fields a catalogue entry's keys name: inside dtos() a date, inside strzero() a number,
// anything else a text.
std::vector<FieldDesc> fieldsOf(const CatalogueEntry& e) {
  // Scans each key expression once. A name followed by "(" is pushed as a call, and ")" pops it.
  // Any other name becomes a field the first time it appears, typed by the innermost call around
  // it: "tm+dtos(datak)" gives TM as C 6 and DATAK as D 8, and a name inside strzero() becomes N
  // 2. Digits and other signs are skipped one character at a time.
  std::vector<FieldDesc> fields;
  std::set<std::string> seen;
  for (const auto& tag : e.tags) {
    const std::string& k = tag.key;
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < k.size();) {
      char c = k[i];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        std::size_t j = i;
        while (j < k.size() && (std::isalnum(static_cast<unsigned char>(k[j])) || k[j] == '_')) ++j;
        const std::string word = ascii::upper(k.substr(i, j - i));
        if (j < k.size() && k[j] == '(') {
          calls.push_back(word);
        } else if (seen.insert(word).second) {
          // Only the innermost enclosing call decides the type.
          char type = calls.empty() ? 'C' : calls.back() == "DTOS" ? 'D' : calls.back() == "STRZERO" ? 'N' : 'C';
          // C 6 holds each word of kWords, and N 2 holds record numbers up to 4.
          fields.push_back(FieldDesc{word, type, type == 'D' ? 8 : type == 'N' ? 2 : 6, 0});
        }
        i = j;
      } else {
        if (c == ')' && !calls.empty()) calls.pop_back();
        ++i;
      }
    }
  }
  return fields;
}

// Creates the table with `n` records; record r holds kWords[r-1] in every text field, the
// r-th of January 2024 in every date field, r in every number and false in logicals.
void makeTable(const std::string& winPath, const std::vector<FieldDesc>& fields, int n) {
  Table::create(winPath, fields);
  auto t = openTable(winPath, true, false);
  // n may be at most 4, with one record per word of kWords.
  for (int r = 1; r <= n; ++r) {
    t->appendBlank();
    for (const auto& f : fields) {
      if (f.type == 'D') t->put(f.name, Value(Date::fromYmd(2024, 1, r)));
      else if (f.type == 'N') t->put(f.name, Value(static_cast<double>(r)));
      else if (f.type == 'L') t->put(f.name, Value::logical(false));
      else t->put(f.name, Value(cp::utf8ToCp852(kWords[r - 1])));
    }
  }
  t->close();
}

std::vector<std::string> tagsOf(const std::string& dbfPath) {
  auto t = openTable(dbfPath, true, true);
  auto* cdx = dbf::index::structuralIndex(*t);
  // Returns an empty list when the table has no structural index.
  return cdx ? cdx->tagNames() : std::vector<std::string>{};
}

std::vector<std::uint32_t> walk(Table& t) {
  std::vector<std::uint32_t> r;
  // The walk stops after 100 records, so an order that never reaches eof cannot hang the test.
  for (t.goTop(); !t.eof() && r.size() < 100; t.skip(1)) r.push_back(t.recNo());
  return r;
}

// Work for another process: opens the file shared and keeps it open.
std::function<bool()> holding(const std::string& winPath) {
  return [winPath] {
    try {
      // static keeps the handle open after the lambda returns, in the process that runs it, until
      // that process ends.
      static win::File held = win::File::open(winPath, win::Access::Read, win::Share::Shared);
      return true;
    } catch (...) {
      return false;
    }
  };
}

class IndexRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Work areas left open by earlier tests are closed first.
    workspace().closeAll();
    d.makeDir("firma");
    makeTable(d.win("firma\\ks_dok.dbf"), {{"LPP", 'C', 6, 0}, {"TM", 'C', 1, 0}, {"DATAK", 'D', 8, 0}}, 4);
    // An old index with other tags.
    workspace().use(d.win("firma\\ks_dok.dbf"), "k", true, false);
    dbf::index::indexOn(workspace().table(), dbf::index::TagSpec("stary", "tm"));
    dbf::index::indexOn(workspace().table(), dbf::index::TagSpec("inny", "lpp+tm"));
    workspace().closeAll();
  }
  void TearDown() override { workspace().closeAll(); }

  // The path has no extension, which is the form INDEXON takes.
  const std::string path() const { return d.win("firma\\ks_dok"); }
  const std::vector<IndexTag> tags{{"lpp", "lpp"}, {"dat", "tm+dtos(datak)"}};
  TempDrive d;
  RecordingTime time;
};

}  // namespace

TEST_F(IndexRebuild, ReplacesTheTagsByTheListInItsOrder) {
  // 0 is success: the work alias "roboczy" is gone and no pause was recorded.
  EXPECT_EQ(INDEXON(path(), tags), 0);
  EXPECT_EQ(workspace().find("roboczy"), nullptr);
  EXPECT_EQ(workspace().current(), nullptr);  // the emptied work area is selected
  EXPECT_TRUE(time.pauses.empty());
  EXPECT_EQ(tagsOf(d.win("firma\\ks_dok.dbf")), (std::vector<std::string>{"LPP", "DAT"}));

  // The file is also checked by an outside structure checker and read by Perl, whose header line
  // for each tag holds that tag's key.
  auto check = test::ix::checkStructure(d.host("firma/ks_dok.cdx"));
  EXPECT_EQ(check.status, 0) << check.out;
  auto perl = test::ix::perlDumpAll({d.host("firma/ks_dok.cdx")})[d.host("firma/ks_dok.cdx")];
  ASSERT_EQ(perl.size(), 2u);
  EXPECT_NE(perl["LPP"].header.find("key=lpp "), std::string::npos);
  EXPECT_NE(perl["DAT"].header.find("key=tm+dtos(datak) "), std::string::npos);

  // Each tag orders the records: Ala, Bąk, Łoś, Żuraw; and by tm, then date.
  Table& t = workspace().use(d.win("firma\\ks_dok.dbf"), "k", true, false);
  t.setOrder("lpp");
  // Record r holds word r: Żuraw, Ala, Łoś, Bąk.
  EXPECT_EQ(walk(t), (std::vector<std::uint32_t>{2, 4, 3, 1}));
  EXPECT_TRUE(t.seek(Value("Łoś"_852), false, false));
  EXPECT_EQ(t.recNo(), 3u);
  t.setOrder("dat");
  // TM holds only the first letter of each word, so dat orders the records as lpp does. The key of
  // record 3 is "Ł" followed by "20240103".
  EXPECT_EQ(walk(t), (std::vector<std::uint32_t>{2, 4, 3, 1}));
  EXPECT_TRUE(t.seek(Value(cp::utf8ToCp852("Ł20240103")), false, false));
  EXPECT_EQ(t.recNo(), 3u);
}

TEST_F(IndexRebuild, TableHeldByAnotherUserKeepsItsIndex) {
  const std::string cdxBefore = d.read("firma/ks_dok.cdx");
  test::ChildHolding other(holding(d.win("firma\\ks_dok.dbf")));
  ASSERT_TRUE(other.ok());
  // A table held open by another process gives 1 after ten pauses of 5, and the index file stays
  // unchanged.
  EXPECT_EQ(INDEXON(path(), tags), 1);
  EXPECT_EQ(time.pauses, std::vector<int>(10, 5));
  EXPECT_EQ(d.read("firma/ks_dok.cdx"), cdxBefore);
  other.release();
  // After the release, the old tags are still there.
  EXPECT_EQ(tagsOf(d.win("firma\\ks_dok.dbf")), (std::vector<std::string>{"STARY", "INNY"}));
}

TEST_F(IndexRebuild, IndexFileThatCannotBeRemovedGivesTwo) {
  const int selected = workspace().selected();
  test::ChildHolding other(holding(d.win("firma\\ks_dok.cdx")));
  ASSERT_TRUE(other.ok());
  // An index file held by another process gives 2. The work area is closed and the earlier
  // selection restored.
  EXPECT_EQ(INDEXON(path(), tags), 2);
  EXPECT_EQ(workspace().find("roboczy"), nullptr);
  EXPECT_EQ(workspace().selected(), selected);
  other.release();
  EXPECT_EQ(tagsOf(d.win("firma\\ks_dok.dbf")), (std::vector<std::string>{"STARY", "INNY"}));
}

TEST_F(IndexRebuild, EdgeCases) {
  // A missing table: 1 at once, and an index file of that name is left alone.
  d.write("firma/brak.cdx", "stary indeks");
  // 1 comes at once with no pauses, and brak.cdx is not touched.
  EXPECT_EQ(INDEXON(d.win("firma\\brak"), tags), 1);
  EXPECT_EQ(d.read("firma/brak.cdx"), "stary indeks");
  EXPECT_TRUE(time.pauses.empty());

  // An empty list: no index file afterwards, and the table no longer claims one.
  EXPECT_EQ(INDEXON(path(), {}), 0);
  EXPECT_FALSE(d.has("firma/ks_dok.cdx"));
  // Byte 28 of a dbf header holds the table flags, and its lowest bit marks a structural index.
  EXPECT_EQ(d.read("firma/ks_dok.dbf")[28] & 1, 0);
  EXPECT_TRUE(tagsOf(d.win("firma\\ks_dok.dbf")).empty());

  // A busy "roboczy" is closed and "roboczy0" used; a bad key: 20 attempts, 1, the table
  // open under the work alias with the tags made before.
  makeTable(d.win("firma\\inna.dbf"), {{"X", 'C', 2, 0}}, 1);
  // The other table takes the alias "roboczy", so the rebuild must close it and use "roboczy0"
  // instead.
  workspace().use(d.win("firma\\inna.dbf"), "roboczy", true, false);
  workspace().select(1);
  // The bad key names no field, so tag lpp is made, zly fails and dat is never reached.
  EXPECT_EQ(INDEXON(path(), {{"lpp", "lpp"}, {"zly", "brak_pola"}, {"dat", "dtos(datak)"}}), 1);
  // The failing key gives 20 pauses of 10 before the 1.
  EXPECT_EQ(time.pauses, std::vector<int>(20, 10));
  EXPECT_EQ(workspace().find("roboczy"), nullptr);
  ASSERT_NE(workspace().find("roboczy0"), nullptr);
  // The table stays open and selected under the work alias.
  EXPECT_EQ(workspace().alias(), "ROBOCZY0");
  EXPECT_EQ(dbf::index::structuralIndex(workspace().table())->tagNames(), (std::vector<std::string>{"LPP"}));
  workspace().closeAll();
}

TEST(IndexCatalogue, HoldsTheTablesAndTagsOfTheFirmDatabase) {
  std::ifstream golden(std::string(TAV_SOURCE_DIR) + "/tests/tables/data/index_catalogue.txt");
  ASSERT_TRUE(golden);
  std::vector<std::string> want, got;
  std::string line;
  // Blank lines and lines starting with "#" are skipped. Each other line reads "entry
  // number|table|tag|key".
  while (std::getline(golden, line))
    if (!line.empty() && line[0] != '#') want.push_back(line);
  int no = 0, count = 0;
  for (const auto& e : indexCatalogue()) {
    ++no;
    for (const auto& t : e.tags) {
      got.push_back(std::to_string(no) + "|" + e.table + "|" + t.name + "|" + t.key);
      ++count;
    }
  }
  // 139 catalogue entries holding 259 tags between them.
  EXPECT_EQ(no, 139);
  EXPECT_EQ(count, 259);
  EXPECT_EQ(got, want);
  ASSERT_NE(catalogueEntry("KS_DOK"), nullptr);
  // Table names are looked up regardless of case, and ksef_bs is not in the catalogue.
  EXPECT_EQ(catalogueEntry("ks_dok")->tags.size(), 2u);
  EXPECT_EQ(catalogueEntry("ksef_bs"), nullptr);
}

// A firm folder holding every table of the catalogue, a table outside it with its own
// index, obsolete files and ntx.dbf.
TEST(IndexCatalogue, RebuildsEveryTableOfAFirm) {
  TempDrive d;
  RecordingTime time;
  workspace().closeAll();
  ScopedFlag hidden(settings().deletedHidden, true);
  d.makeDir("f");
  d.makeDir("f/klient");
  // Every catalogue table gets the fields its keys name and three records.
  for (const auto& e : indexCatalogue()) makeTable(d.win("f\\" + e.table + ".dbf"), fieldsOf(e), 3);
  makeTable(d.win("f\\ksef_bs.dbf"), {{"NRKSEF", 'C', 10, 0}}, 2);
  {
    Table& k = workspace().use(d.win("f\\ksef_bs.dbf"), "k", true, false);
    dbf::index::indexOn(k, dbf::index::TagSpec("ksef", "nrksef"));
    workspace().closeAll();
  }
  // ksef_bs lies outside the catalogue, so its own index must come through byte for byte.
  const std::string ksefIndex = d.read("f/ksef_bs.cdx");
  // These are the files the rebuild must remove.
  for (const char* f : {"dsto.dbf", "dsto.lpp", "st_dd.dbf", "ppk_tree.dbf", "p_wyp1.dbf", "wpu.dbf", "wp.dbf",
                        "wh.dbf", "whw.dbf"})
    d.write(std::string("f/") + f, "x");
  // ntx.dbf gets its record 2 deleted. Afterwards, the deleted record reads false and the others
  // read true.
  makeTable(d.win("f\\ntx.dbf"), {{"OK", 'L', 1, 0}}, 3);
  {
    Table& n = workspace().use(d.win("f\\ntx.dbf"), "n", true, false);
    n.goTo(2);
    n.deleteRecord();
    workspace().closeAll();
  }

  INDEKSUJ(d.win("f\\"));
  EXPECT_TRUE(time.pauses.empty());
  EXPECT_EQ(workspace().current(), nullptr);

  for (const char* f : {"dsto.dbf", "dsto.lpp", "st_dd.dbf", "ppk_tree.dbf", "p_wyp1.dbf", "wpu.dbf", "wp.dbf",
                        "wh.dbf", "whw.dbf"})
    EXPECT_FALSE(d.has(std::string("f/") + f)) << f;
  EXPECT_EQ(d.read("f/ksef_bs.cdx"), ksefIndex);
  {
    // Deleted records are shown here so that record 2 is read too.
    ScopedFlag shown(settings().deletedHidden, false);
    auto n = openTable(d.win("f\\ntx.dbf"), true, true);
    std::vector<bool> ok;
    for (n->goTop(); !n->eof(); n->skip(1)) ok.push_back(n->get("OK").logicalValue());
    EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
  }

  // Every tag with its key expression, as Perl reads the files; a seek on each finds
  // the record that holds the key.
  std::vector<std::string> files;
  for (const auto& e : indexCatalogue()) {
    std::string rel = e.table;
    // A catalogue name may include a subfolder after a backslash, and the host path needs "/"
    // instead.
    for (auto& c : rel)
      if (c == '\\') c = '/';
    files.push_back(d.host("f/" + rel + ".cdx"));
  }
  auto perl = test::ix::perlDumpAll(files);
  std::size_t i = 0;
  for (const auto& e : indexCatalogue()) {
    SCOPED_TRACE(e.table);
    // perlDumpAll is keyed by file, then by tag name.
    const auto& tags = perl[files[i++]];
    ASSERT_EQ(tags.size(), e.tags.size());
    std::vector<std::string> order = tagsOf(d.win("f\\" + e.table + ".dbf"));
    ASSERT_EQ(order.size(), e.tags.size());
    auto t = openTable(d.win("f\\" + e.table + ".dbf"), true, true);
    for (std::size_t k = 0; k < e.tags.size(); ++k) {
      const std::string name = ascii::upper(e.tags[k].name);
      EXPECT_EQ(order[k], name);
      ASSERT_TRUE(tags.count(name)) << name;
      const auto& pt = tags.at(name);
      EXPECT_NE(pt.header.find(" key=" + e.tags[k].key + " "), std::string::npos) << pt.header;
      // Every tag must hold a key for each of the three records.
      ASSERT_EQ(pt.entries.size(), 3u);
      t->setOrder(name);
      for (const auto& [recno, key] : pt.entries) {
        // Each key Perl read, sought with its tag as the order, must land on the record Perl
        // paired it with.
        EXPECT_TRUE(t->seek(Value(key), false, false)) << name;
        EXPECT_EQ(t->recNo(), recno) << name;
      }
    }
  }
}

TEST(IndexCatalogue, FirmWithOnlySomeTablesAndNoNtx) {
  TempDrive d;
  RecordingTime time;
  workspace().closeAll();
  d.makeDir("f");
  // Only two catalogue tables exist, so INDEKSUJ must pass over the missing ones and over the
  // missing ntx.dbf.
  for (const char* name : {"ks_dok", "p_hour"})
    makeTable(d.win(std::string("f\\") + name + ".dbf"), fieldsOf(*catalogueEntry(name)), 3);
  EXPECT_NO_THROW(INDEKSUJ(d.win("f\\")));
  EXPECT_EQ(tagsOf(d.win("f\\ks_dok.dbf")), (std::vector<std::string>{"LPP", "DAT"}));
  auto t = openTable(d.win("f\\p_hour.dbf"), true, true);
  t->setOrder("rmc");
  // The order 2, 3, 1 is Ala, Łoś, Żuraw.
  EXPECT_EQ(walk(*t), (std::vector<std::uint32_t>{2, 3, 1}));
  workspace().closeAll();
}

TEST(OrvSik, SeeksTheKeyInTheSelectedTable) {
  TempDrive d;
  workspace().closeAll();
  makeTable(d.win("ptu.dbf"), {{"PLIK", 'C', 2, 0}, {"LPP_G", 'C', 10, 0}, {"KOR", 'C', 1, 0}}, 0);
  Table& t = workspace().use(d.win("ptu.dbf"), "ptu", true, false);
  const char* rows[][3] = {{"RF", "0000000042", "N"}, {"RF", "0000000041", "N"}, {"RF", "0000000042", "N"},
                           {"  ", "0000000001", " "}, {"ZZ", "0000000001", "T"}};
  for (auto& r : rows) {
    t.appendBlank();
    t.put("PLIK", Value(r[0]));
    t.put("LPP_G", Value(r[1]));
    t.put("KOR", Value(r[2]));
  }
  dbf::index::indexOn(t, dbf::index::TagSpec("lpg", "plik+lpp_g+kor"));
  // Soft seek is on, so a missed key leaves the position on the next higher key.
  ScopedFlag soft(settings().softSeek, true);

  EXPECT_TRUE(ORV_SIK(Value("RF0000000042N")));
  // Of the two equal keys, the first one, record 1, is found.
  EXPECT_EQ(t.recNo(), 1u);
  t.goTo(5);
  // A nil value finds nothing and leaves the record where it was.
  EXPECT_FALSE(ORV_SIK(Value()));
  EXPECT_EQ(t.recNo(), 5u);
  EXPECT_TRUE(ORV_SIK(Value("")));  // sought as one blank
  EXPECT_EQ(t.recNo(), 4u);
  EXPECT_FALSE(ORV_SIK(Value("RF0000000043")));  // soft seek: on the next key, still false
  EXPECT_EQ(t.recNo(), 5u);
  // With the second argument false, a miss goes to eof instead of the next key.
  EXPECT_FALSE(ORV_SIK(Value("RF0000000043"), false));
  EXPECT_TRUE(t.eof());
  // With the third argument true, the seek lands on the last matching record, record 3.
  EXPECT_TRUE(ORV_SIK(Value("RF0000000042"), std::nullopt, true));
  EXPECT_EQ(t.recNo(), 3u);
  t.setOrder("");
  // With no order set, the seek throws.
  EXPECT_THROW(ORV_SIK(Value("RF")), RuntimeError);
  workspace().closeAll();
}

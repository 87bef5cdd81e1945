#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "support/command.h"
#include "support/temp_drive.h"
#include "tables/add_fields.h"
#include "tables/bulk_copy.h"
#include "tables/fixture.h"
#include "tables/id_convert.h"
#include "tables/restructure.h"
#include "tables/table_swap.h"

using namespace tav::tables;
using namespace tav::test;
namespace dbf = tav::dbf;

namespace {

// The project's reader of index files over Perl XBase (libdbd-xbase-perl).
const std::string kOracle = std::string(TAV_SOURCE_DIR) + "/tests/oracles/xbase_index_dump.pl";

// The index files opened with tables (the index layer, or none) for the life of the object.
class IndexOpener {
 public:
  explicit IndexOpener(dbf::IndexFileOpener opener) : previous_(dbf::indexFileOpener()) {
    dbf::setIndexFileOpener(std::move(opener));
  }
  ~IndexOpener() { dbf::setIndexFileOpener(previous_); }

 private:
  dbf::IndexFileOpener previous_;
};

void indexInvoices(const std::string& path, const std::vector<dbf::index::TagSpec>& tags) {
  auto t = dbf::Table::open(path, true, false);
  for (const auto& spec : tags) dbf::index::indexOn(*t, spec);
  t->close();
}

const std::vector<dbf::index::TagSpec> kTags = {
    {"NR", "NR"}, {"ID", "ID"}, {"DOBRE", "ID", "OK"}, {"NAZ", "UPPER(NAZWA)"}};

// Walks a tag through the engine: every record the tag holds, in its order, must be a
// record of the table that meets the tag's condition, once, with keys rising.
void expectTagMatchesTable(const std::string& path, const std::string& tag, const std::string& field,
                           bool onlyOk) {
  SCOPED_TRACE(tag);
  auto t = dbf::Table::open(path, false, true);
  std::set<std::uint32_t> expected;
  for (t->goTop(); !t->eof(); t->skip())
    if (!onlyOk || t->get("OK").logicalValue()) expected.insert(t->recNo());
  t->setOrder(tag);
  std::set<std::uint32_t> seen;
  dbf::Value previous;
  for (t->goTop(); !t->eof(); t->skip()) {
    EXPECT_TRUE(seen.insert(t->recNo()).second);
    dbf::Value key = t->get(field);
    if (!previous.isNil()) {
      if (key.isNumber()) EXPECT_LE(previous.number(), key.number());
      else EXPECT_LE(previous.text(), key.text());
    }
    previous = key;
  }
  EXPECT_EQ(seen, expected);
}

// Perl XBase::Index reads tag NR: every (recno, key) pair names the record's own number.
void expectPerlReadsTagNr(const TempDrive& d, const std::string& rel, const std::string& path, char type) {
  std::istringstream out(runCommand("perl " + kOracle + " '" + d.host(rel + ".cdx") + "' NR " + type));
  auto t = dbf::Table::open(path, false, true);
  std::string line;
  std::size_t pairs = 0;
  while (std::getline(out, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    t->goTo(static_cast<std::uint32_t>(std::stoul(line.substr(0, tab))));
    std::string key = line.substr(tab + 1);
    dbf::Value nr = t->get("NR");
    if (nr.isNumber()) EXPECT_EQ(std::stod(key), nr.number()) << line;
    else EXPECT_EQ(key, nr.text()) << line;
    ++pairs;
  }
  // Deleted records have their keys too.
  EXPECT_EQ(pairs, t->lastRec()) << "Perl XBase (libdbd-xbase-perl) read tag NR of " << rel;
}

using Lines = std::vector<std::string>;

// Field `k` (from 1) of every line passed through `fn`.
Lines withField(Lines lines, std::size_t k, const std::function<std::string(const std::string&)>& fn) {
  for (auto& l : lines) {
    std::size_t a = 0;
    for (std::size_t i = 0; i < k; ++i) a = l.find('|', a) + 1;
    std::size_t b = l.find('|', a);
    l = l.substr(0, a) + fn(l.substr(a, b - a)) + l.substr(b);
  }
  return lines;
}

std::string asId(const std::string& nr) { return idText(std::stod(nr), 0.000001); }

std::vector<dbf::FieldDesc> invoicesWith(std::size_t field, dbf::FieldDesc replacement) {
  auto s = invoiceStructure();
  s[field - 1] = std::move(replacement);
  return s;
}

struct Rewrite {
  const char* what;
  std::function<bool(const TempDrive& d)> run;
  std::function<Lines(const TempDrive& d, const Lines& before)> expected;
  char nrType;
};

// Every routine that rewrites a table, run over the indexed invoices f\\fv.dbf, with the
// records it must leave.
std::vector<Rewrite> rewrites() {
  return {
      {"DODAJ_POLE",
       [](const TempDrive& d) { return dodajPole({{"NR_KSEF", 'C', 36, 0}}, {}, d.win("f\\"), "fv.dbf"); },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(shownOnly(b), ""); }, 'N'},
      {"DODAJ_POLA", [](const TempDrive& d) { return dodajPola(d.win("f\\"), "fv.dbf", {{"PTU1", 'C', 2, 0}}); },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(b, ""); }, 'N'},
      {"ZMIEN_DL_POLA", [](const TempDrive& d) { return zmienDlPola(d.win("f\\"), "fv.dbf", {{2, 60}}); },
       [](const TempDrive&, const Lines& b) { return shownOnly(b); }, 'N'},
      {"ZMIEN_ID", [](const TempDrive& d) { return zmienId(d.win("f\\"), "fv.dbf", {"NR"}); },
       [](const TempDrive&, const Lines& b) { return withField(shownOnly(b), 1, asId); }, 'C'},
      {"ID_PRZEPISZ",
       [](const TempDrive& d) {
         writeTable(d.win("new\\fv.dbf"), invoicesWith(1, {"NR", 'C', 10, 0}), {});
         return idPrzepisz(d.win("new\\"), d.win("f\\"), d.win("tmp\\"), "fv", {"NR"});
       },
       [](const TempDrive&, const Lines& b) { return withField(shownOnly(b), 1, asId); }, 'C'},
      {"PRZEPISZ",
       [](const TempDrive& d) {
         auto s = invoiceStructure();
         s.push_back({"NOWE", 'C', 3, 0});
         writeTable(d.win("new\\fv.dbf"), s, {});
         return przepisz(d.win("new\\"), d.win("f\\"), "fv.dbf");
       },
       [](const TempDrive&, const Lines& b) { return withFieldAppended(shownOnly(b), ""); }, 'N'},
      {"APPENDFROM",
       [](const TempDrive& d) {
         writeTable(d.win("new\\src.dbf"), invoiceStructure(), invoiceRows(2));
         return appendFrom(d.win("f\\"), "fv.dbf", d.win("new\\"), "src.dbf");
       },
       [](const TempDrive& d, const Lines& b) {
         Lines out = b;
         for (auto& l : out) l[0] = '*';
         for (const auto& l : dumpTable(d.win("new\\src.dbf"))) out.push_back(l);
         return out;
       },
       'N'},
  };
}

}  // namespace

TEST(IndexCarry, EveryRewriteKeepsTheRecordsAndRebuildsTheTagsOverThem) {
  IndexOpener layer(dbf::index::openIndexFile);
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  for (const Rewrite& r : rewrites()) {
    SCOPED_TRACE(r.what);
    TempDrive d;
    d.makeDir("f");
    d.makeDir("new");
    const std::string path = d.win("f\\fv.dbf");
    writeTable(path, invoiceStructure(), invoiceRows(3000));
    indexInvoices(path, kTags);
    const Lines before = dumpTable(path);
    ASSERT_TRUE(r.run(d));
    const Lines after = dumpTable(path);
    EXPECT_EQ(after, r.expected(d, before));
    expectReadersAgree(d.host("f/fv.dbf"), after);
    {
      auto t = dbf::Table::open(path, false, true);
      auto* cdx = dbf::index::structuralIndex(*t);
      ASSERT_NE(cdx, nullptr);
      EXPECT_EQ(cdx->tagNames(), (std::vector<std::string>{"NR", "ID", "DOBRE", "NAZ"}));
      EXPECT_NE(t->header().flags & dbf::kFlagStructuralIndex, 0);
    }
    expectTagMatchesTable(path, "NR", "NR", false);
    expectTagMatchesTable(path, "ID", "ID", false);
    expectTagMatchesTable(path, "DOBRE", "ID", true);
    expectPerlReadsTagNr(d, "f/fv", path, r.nrType);
    EXPECT_TRUE(workFiles(d.host("f")).empty());
  }
}

TEST(IndexCarry, EveryRewriteStoppedAtAnyMoveLeavesOldOrNewAndARerunCompletes) {
  IndexOpener layer(dbf::index::openIndexFile);
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  for (const Rewrite& r : rewrites()) {
    // Stops after the first, second, ... move of the replacement, until a run is not stopped.
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(r.what) + ", stopped after move " + std::to_string(stop));
      TempDrive d;
      d.makeDir("f");
      d.makeDir("new");
      const std::string path = d.win("f\\fv.dbf");
      writeTable(path, invoiceStructure(), invoiceRows(300));
      indexInvoices(path, {{"NR", "NR"}});
      const Lines before = dumpTable(path);
      detail::stopCommitAfterMoves(stop - 1);
      bool stopped = false;
      try {
        r.run(d);
      } catch (const detail::StoppedForTest&) {
        stopped = true;
      }
      detail::stopCommitAfterMoves(-1);
      if (!stopped) break;
      // What the next run finds: the old table, or the complete new one.
      ASSERT_TRUE(recoverTable(tablePath(d.win("f\\"), "fv.dbf")));
      const Lines found = dumpTable(path);
      const Lines done = r.expected(d, before);
      ASSERT_TRUE(found == before || found == done);
      if (found == before) {
        ASSERT_TRUE(r.run(d));
        EXPECT_EQ(dumpTable(path), done);
      }
      expectTagMatchesTable(path, "NR", "NR", false);
      EXPECT_TRUE(workFiles(d.host("f")).empty());
    }
  }
}

TEST(IndexCarry, TagsThatDoNotSuitTheNewStructureLeaveTheTableWithoutAnIndex) {
  IndexOpener layer(dbf::index::openIndexFile);
  TempDrive d;
  d.makeDir("f");
  const std::string path = d.win("f\\fv.dbf");
  writeTable(path, invoiceStructure(), invoiceRows(200));
  indexInvoices(path, {{"NR", "STR(NR,8)"}});
  ASSERT_TRUE(zmienId(d.win("f\\"), "fv.dbf", {"NR"}));  // NR becomes text: STR() fails
  EXPECT_FALSE(d.has("f/fv.cdx"));
  auto t = dbf::Table::open(path, false, true);
  EXPECT_EQ(t->header().flags & dbf::kFlagStructuralIndex, 0);
  EXPECT_EQ(t->get("NR").text(), "0000000001");
}

TEST(IndexCarry, WithoutTheIndexLayerTheIndexFileIsLeftForTheCallersRebuild) {
  IndexOpener none(nullptr);
  TempDrive d;
  d.makeDir("f");
  writeTable(d.win("f\\fv.dbf"), invoiceStructure(), invoiceRows(50));
  d.write("f/fv.cdx", "index of another engine");
  ASSERT_TRUE(dodajPole({{"X", 'C', 1, 0}}, {}, d.win("f\\"), "fv.dbf"));
  EXPECT_EQ(d.read("f/fv.cdx"), "index of another engine");
}

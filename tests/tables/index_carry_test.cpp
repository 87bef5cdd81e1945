/*
 * Runs every rewrite of invoiceRewrites over an indexed invoice table. It checks that the records
 * come out as each rewrite expects, that the external readers agree, and that the structural index
 * holds the same four tags rebuilt over the new records. Each rewrite is also stopped after each
 * move of its commit in turn, and recovery must then give either the old table or the complete new
 * one. Two further tests cover a tag key that no longer fits the new structure and a table opened
 * with no index layer.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/dbf_header.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/command.h"
#include "support/temp_drive.h"
#include "tables/add_fields.h"
#include "tables/fixture.h"
#include "tables/id_convert.h"
#include "tables/rewrites.h"
#include "tables/table_swap.h"

using namespace tav::tables;
using namespace tav::test;
namespace dbf = tav::dbf;

namespace {

// The project's reader of index files over Perl XBase (libdbd-xbase-perl).
const std::string kOracle = std::string(TAV_SOURCE_DIR) + "/tests/oracles/xbase_index_dump.pl";

// Perl XBase::Index reads tag NR: every (recno, key) pair names the record's own number.
void expectPerlReadsTagNr(const TempDrive& d, const std::string& rel, const std::string& path, char type) {
  // The oracle prints one "recno TAB key" line per entry of tag NR, and lines starting with "#"
  // are comments. `type` tells it the current type of NR.
  std::istringstream out(runCommand(perlReader(kOracle + " '" + d.host(rel + ".cdx") + "' NR " + type)));
  auto t = dbf::openTable(path, false, true);
  std::string line;
  std::size_t pairs = 0;
  while (std::getline(out, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto tab = line.find('\t');
    // Positioning by record number reaches deleted records as well.
    t->goTo(static_cast<std::uint32_t>(std::stoul(line.substr(0, tab))));
    std::string key = line.substr(tab + 1);
    dbf::Value nr = t->get("NR");
    // After a rewrite that makes NR text, the key is compared as text, such as "0000000001";
    // otherwise it is compared as a number.
    if (nr.isNumber()) {
      EXPECT_EQ(std::stod(key), nr.number()) << line;
    }
    else EXPECT_EQ(key, nr.text()) << line;
    ++pairs;
  }
  // Deleted records have their keys too.
  EXPECT_EQ(pairs, t->lastRec()) << "Perl XBase (libdbd-xbase-perl) read tag NR of " << rel;
}

}  // namespace

TEST(IndexCarry, EveryRewriteKeepsTheRecordsAndRebuildsTheTagsOverThem) {
  // The index layer stays open for the whole test, so index files are opened together with their
  // tables.
  IndexOpener layer(dbf::index::openIndexFile);
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  // Each rewrite gets a fresh drive, a 3000-record table and all four tags.
  for (const Rewrite& r : invoiceRewrites()) {
    SCOPED_TRACE(r.what);
    TempDrive d;
    d.makeDir("f");
    d.makeDir("new");
    const std::string path = d.win("f\\fv.dbf");
    writeTable(path, invoiceStructure(), invoiceRows(3000));
    indexTable(path, invoiceTags());
    r.prepare(d);
    const Lines before = dumpTable(path);
    ASSERT_TRUE(r.run(d));
    const Lines after = dumpTable(path);
    EXPECT_EQ(after, r.expected(d, before));
    expectReadersAgree(d.host("f/fv.dbf"), after);
    {
      auto t = dbf::openTable(path, false, true);
      auto* cdx = dbf::index::structuralIndex(*t);
      ASSERT_NE(cdx, nullptr);
      // The tags must keep their original order, and the header must still flag a structural
      // index.
      EXPECT_EQ(cdx->tagNames(), (std::vector<std::string>{"NR", "ID", "DOBRE", "NAZ"}));
      EXPECT_NE(t->header().flags & dbf::kFlagStructuralIndex, 0);
    }
    expectTagMatchesTable(path, "NR", "NR", false);
    expectTagMatchesTable(path, "ID", "ID", false);
    // DOBRE keys only the records with OK true.
    expectTagMatchesTable(path, "DOBRE", "ID", true);
    expectPerlReadsTagNr(d, "f/fv", path, r.nrType);
    EXPECT_TRUE(workFiles(d.host("f")).empty());
  }
}

TEST(IndexCarry, EveryRewriteStoppedAtAnyMoveLeavesOldOrNewAndARerunCompletes) {
  IndexOpener layer(dbf::index::openIndexFile);
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  for (const Rewrite& r : invoiceRewrites()) {
    // Stops after the first, second, ... move of the replacement, until a run is not stopped.
    for (int stop = 1;; ++stop) {
      SCOPED_TRACE(std::string(r.what) + ", stopped after move " + std::to_string(stop));
      TempDrive d;
      d.makeDir("f");
      d.makeDir("new");
      const std::string path = d.win("f\\fv.dbf");
      writeTable(path, invoiceStructure(), invoiceRows(300));
      indexTable(path, {{"NR", "NR"}});
      r.prepare(d);
      const Lines before = dumpTable(path);
      detail::stopCommitAfterMoves(stop - 1);
      bool stopped = false;
      try {
        r.run(d);
      } catch (const detail::StoppedForTest&) {
        stopped = true;
      }
      // Stopping is turned off before any assertion could leave the loop.
      detail::stopCommitAfterMoves(-1);
      if (!stopped) break;
      // What the next run finds: the old table, or the complete new one.
      ASSERT_TRUE(recoverTable(tablePath(d.win("f\\"), "fv.dbf")));
      const Lines found = dumpTable(path);
      const Lines done = r.expected(d, before);
      // A mix of old and new records fails here.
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
  // The key is built with STR() over the numeric NR.
  indexTable(path, {{"NR", "STR(NR,8)"}});
  ASSERT_TRUE(ZMIEN_ID(d.win("f\\"), "fv.dbf", {"NR"}));  // NR becomes text: STR() fails
  // Instead of being rebuilt, the index file is removed and the header flag is cleared.
  EXPECT_FALSE(d.has("f/fv.cdx"));
  auto t = dbf::openTable(path, false, true);
  EXPECT_EQ(t->header().flags & dbf::kFlagStructuralIndex, 0);
  EXPECT_EQ(t->get("NR").text(), "0000000001");
}

TEST(IndexCarry, WithoutTheIndexLayerTheIndexFileIsLeftForTheCallersRebuild) {
  // With no index opener, the index layer takes no part.
  IndexOpener none(nullptr);
  TempDrive d;
  d.makeDir("f");
  writeTable(d.win("f\\fv.dbf"), invoiceStructure(), invoiceRows(50));
  d.write("f/fv.cdx", "index of another program");
  ASSERT_TRUE(DODAJ_POLE({{"X", 'C', 1, 0}}, {}, d.win("f\\"), "fv.dbf"));
  // The foreign index file is kept byte for byte.
  EXPECT_EQ(d.read("f/fv.cdx"), "index of another program");
}

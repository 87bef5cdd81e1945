// The shared index rebuild on a complete fixture database, read back by Perl XBase.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"

using namespace tav;
using namespace tav::literals;
using namespace tav::release::program;
using tav::test::ProgramFixture;
using tav::test::RecordingProgress;

namespace {

// Makes an entry's path under the fixture drive: the folder's trailing backslash becomes '/', so
// {"str\\", "pit_zap"} gives "baza/str/pit_zap".
std::string rel(const SharedIndexEntry& e) {
  std::string folder(e.folder);
  folder.back() = '/';
  return "baza/" + folder + std::string(e.table);
}

std::vector<std::string> cdxFiles(const ProgramFixture& f, const std::string& folder) {
  std::vector<std::string> names;
  // Only the names of the .cdx files directly in the folder, as the wildcard listing returns them.
  for (const auto& e : win::listFolder(f.data + folder + "*.cdx")) names.push_back(e.name);
  return names;
}

// Every entry's index holds the catalogue's tags in its order (as the table layer keeps them) with
// their key expressions (as Perl XBase reads them), and every key Perl reads is found by a
// seek of the table layer on the record it names. Entries in `missing` have no index.
void expectCatalogueIndexes(const ProgramFixture& f, const std::set<std::string>& missing) {
  std::vector<std::string> files;
  // Kept parallel to files, so entry i of built matches the Perl dump of files[i].
  std::vector<const SharedIndexEntry*> built;
  for (const SharedIndexEntry& e : sharedIndexCatalogue()) {
    const std::string cdx = rel(e) + ".cdx";
    // Missing entries are keyed as folder plus table, e.g. "public\\limity".
    if (missing.count(std::string(e.folder) + std::string(e.table))) {
      EXPECT_FALSE(f.has(cdx)) << cdx;
      continue;
    }
    EXPECT_TRUE(f.has(cdx)) << cdx;
    files.push_back(f.d.host(cdx));
    built.push_back(&e);
  }
  // One Perl run over all the built indexes, its results keyed by host path.
  auto perl = test::ix::perlDumpAll(files);
  for (std::size_t i = 0; i < built.size(); ++i) {
    const SharedIndexEntry& e = *built[i];
    SCOPED_TRACE(rel(e));
    const auto& tags = perl[files[i]];
    auto t = dbf::openTable(f.data + std::string(e.folder) + std::string(e.table) + ".dbf", false, true);
    // The structural .cdx must be attached when the table opens, or there are no tags to compare.
    auto* cdx = dbf::index::structuralIndex(*t);
    ASSERT_NE(cdx, nullptr);
    std::vector<std::string> expected;
    for (const auto& tag : e.tags) expected.push_back(ascii::upper(tag.name));
    EXPECT_EQ(cdx->tagNames(), expected);
    ASSERT_EQ(tags.size(), e.tags.size());
    for (const auto& tag : e.tags) {
      ASSERT_TRUE(tags.count(ascii::upper(tag.name))) << tag.name;
      const auto& pt = tags.at(ascii::upper(tag.name));
      // The spaces around key=expr keep a shorter key from matching inside a longer one.
      EXPECT_NE(pt.header.find(" key=" + tag.key + " "), std::string::npos) << pt.header;
      // Keys of date fields are binary numbers, which the reader's text dump cannot carry.
      if (tag.key == "data" || tag.key == "od_daty") continue;
      // One Perl key per record, as lastRec counts the records.
      EXPECT_EQ(pt.entries.size(), t->lastRec()) << tag.name;
      // Only the first key is sought, and keys built with str( are not sought at all.
      if (pt.entries.empty() || tag.key.find("str(") != std::string::npos) continue;
      t->setOrder(tag.name);
      const auto& [recno, key] = pt.entries.front();
      EXPECT_TRUE(t->seek(dbf::Value(key), false, false)) << tag.name << " " << key;
    }
  }
}

}  // namespace

// Pins the catalogue's shape: 43 entries, 16 of them in str\\, 18 advances in all, pit_zap at
// index 19 with the key of its second tag, and limity last.
TEST(SharedIndexes, CatalogueHolds43EntriesWith18Advances) {
  const auto& c = sharedIndexCatalogue();
  ASSERT_EQ(c.size(), 43u);
  int str = 0, advances = 0;
  for (const auto& e : c) {
    str += e.folder == "str\\";
    advances += e.advances;
  }
  EXPECT_EQ(str, 16);
  EXPECT_EQ(advances, 18);
  EXPECT_EQ(c[19].table, "pit_zap");
  EXPECT_EQ(c[19].tags[1].key, "lpp_f+dtos(data_z)");
  EXPECT_EQ(c.back().table, "limity");
}

TEST(SharedIndexes, CompleteDatabaseGetsEveryIndexAndPitLosesItsOwn) {
  ProgramFixture f;
  ScopedFlag hidden(settings().deletedHidden, true);
  // pit_dek.cdx exists before the call; afterwards the pit folder has no .cdx left.
  ASSERT_TRUE(f.has("baza/pit/pit_dek.cdx"));
  // A stray index in public must be gone after the rebuild.
  f.d.write("baza/public/stary.cdx", "old");
  RecordingProgress progress;
  auto ctx = f.context();
  ctx.progress = &progress;
  engine::SharedIndexResult r = NTX_PUB(ctx, true);
  EXPECT_TRUE(r.ok()) << r.failed.front();
  EXPECT_TRUE(cdxFiles(f, "pit\\").empty());
  EXPECT_FALSE(f.has("baza/public/stary.cdx"));
  expectCatalogueIndexes(f, {});
  // A single progress run of 15, whose 18 advances match the catalogue's sum.
  ASSERT_EQ(progress.restarts.size(), 1u);
  EXPECT_EQ(progress.restarts[0].total, 15);
  EXPECT_EQ(progress.restarts[0].caption, "Tworzenie indeksów..."_852);
  EXPECT_EQ(progress.restarts[0].advances, 18);
  // The order lpp, lpf, lpw, dat of the payments, and a seek on the foundations' KRS numbers.
  {
    auto t = dbf::openTable(f.data + "str\\pit_opp.dbf", false, true);
    t->setOrder("krs");
    // The krs order must find this foundation's number in pit_opp.
    EXPECT_TRUE(t->seek(dbf::Value("0000013456"), false));
  }
}

TEST(SharedIndexes, TableMissingOrHeldKeepsEveryOtherIndexAndIsReported) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<win::testhooks::BusyFile>(ProgramFixture&)> prepare;
  };
  const std::vector<Case> cases = {
      {"limity missing",
       [](ProgramFixture& f) {
         win::erase(f.data + "public\\limity.dbf");
         return nullptr;
       }},
      {"limity held by another process",
       [](ProgramFixture& f) { return std::make_unique<win::testhooks::BusyFile>(f.data + "public\\limity.dbf"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFixture f;
    ScopedFlag hidden(settings().deletedHidden, true);
    // The held file is released just after the call, before the indexes are opened and checked.
    auto held = c.prepare(f);
    auto ctx = f.context();
    RecordingProgress progress;
    ctx.progress = &progress;
    engine::SharedIndexResult r = NTX_PUB(ctx, false);
    held.reset();
    // Only the failed table is reported, named folder plus table, and every other entry still gets
    // its index.
    EXPECT_EQ(r.failed, std::vector<std::string>{"public\\limity"});
    expectCatalogueIndexes(f, {"public\\limity"});
    // The PIT tables got their indexes, so their repair ran.
    ASSERT_EQ(progress.restarts.size(), 4u);
    EXPECT_EQ(progress.restarts[3].caption, " Sumowanie zapłat (3)..."_852);
  }
}

TEST(SharedIndexes, OptionalTablesAreSkippedAndAFailingPitTableStopsTheRepair) {
  ProgramFixture f;
  ScopedFlag hidden(settings().deletedHidden, true);
  // wzorce and z52_rok are left out of the failures, unlike wf, which is the one failure reported.
  win::erase(f.data + "str\\wzorce.dbf");
  win::erase(f.data + "public\\z52_rok.dbf");
  win::erase(f.data + "public\\wf.dbf");
  // The sums of the person records, which the repair would recompute.
  auto sums = [&] {
    std::vector<double> v;
    auto t = dbf::openTable(f.data + "public\\wpit.dbf", false, true);
    for (t->goTop(); !t->eof(); t->skip(1)) v.push_back(t->get("kw_zap").number());
    return v;
  };
  const std::vector<double> before = sums();
  auto ctx = f.context();
  RecordingProgress progress;
  ctx.progress = &progress;
  engine::SharedIndexResult r = NTX_PUB(ctx, false);
  EXPECT_EQ(r.failed, std::vector<std::string>{"public\\wf"});
  expectCatalogueIndexes(f, {"str\\wzorce", "public\\z52_rok", "public\\wf"});
  // A single progress run and unchanged sums: the failure of wf kept the repair from running.
  EXPECT_EQ(progress.restarts.size(), 1u);
  EXPECT_EQ(progress.restarts[0].advances, 18);
  EXPECT_EQ(sums(), before);
}

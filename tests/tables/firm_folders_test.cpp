/*
 * Tests for SPRAWDZ_KATALOGI on a base folder holding install.dbf, public\firmy.dbf and firmaN
 * folders. The first test checks how each list record is renumbered and marked against the folder
 * of its record number. The second checks that lists which cannot be opened change nothing.
 * Progress is captured by RecordedProgress, which keeps each restart total, the last caption and
 * the number of advances.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"
#include "tables/firm_folders.h"
#include "tables/fixture.h"

using namespace tav::tables;
using namespace tav::test;
using namespace tav::literals;
using tav::dbf::Value;

namespace {

// Records each restart's total, keeps the last caption it was given and counts advance calls.
struct RecordedProgress : tav::library::Progress {
  void restart(double total, std::string_view caption) override {
    restarts.push_back(total);
    this->caption = caption;
  }
  void advance() override { ++advances; }
  std::vector<double> restarts;
  std::string caption;
  int advances = 0;
};

// Creates the folder with `tables` files t0.dbf, t1.dbf and so on. Each file holds only "x", so it
// is counted by name and is not a real table.
void fillFolder(const TempDrive& d, const std::string& rel, int tables) {
  d.makeDir(rel);
  for (int i = 0; i < tables; ++i) d.write(rel + "/t" + std::to_string(i) + ".dbf", "x");
}

// Firm list records: {nr, deleted}.
void writeList(const std::string& path, const std::vector<std::pair<int, bool>>& firms) {
  // Each firm's NAZWA is "firma " plus its number. The dumps use this name to show which record
  // moved.
  std::vector<Row> rows;
  for (auto [nr, del] : firms) rows.push_back(Row{del, {Value(nr), Value("firma " + std::to_string(nr))}});
  writeTable(path, {{"NR", 'N', 5, 0}, {"NAZWA", 'C', 20, 0}}, rows);
}

}  // namespace

TEST(FirmFolders, RenumbersAndMarksByTheFolderOfEachRecordNumber) {
  TempDrive d;
  d.makeDir("baza/public");
  fillFolder(d, "baza/firma1", 100);
  // firma2 holds a full set of 100 tables.
  fillFolder(d, "baza/firma2", 100);  // record 2 says nr 7 and is deleted
  fillFolder(d, "baza/firma7", 100);
  fillFolder(d, "baza/firma3", 99);
  d.write("baza/firma3/a.cdx", "x");
  d.write("baza/firma3/a.fpt", "x");
  // firma3 holds 99 .dbf files at its top level. The .cdx, the .fpt and the five files in sub are
  // its only other contents.
  fillFolder(d, "baza/firma3/sub", 5);
  // Record 4 has no folder; firmy.dbf is one record shorter.
  writeList(d.win("baza\\install.dbf"), {{1, false}, {7, true}, {3, false}, {4, false}});
  writeList(d.win("baza\\public\\firmy.dbf"), {{1, false}, {7, true}, {3, false}});
  // Deleted records are shown, so the dumps below carry their "*" marks.
  tav::settings().deletedHidden = false;
  RecordedProgress progress;
  ASSERT_TRUE(SPRAWDZ_KATALOGI(d.win("baza\\"), progress));
  // Each record takes its record number as NR. Record 2 (nr 7) becomes 2 and is undeleted because
  // firma2 exists. Record 3 is marked because of firma3, and record 4 because it has no folder.
  EXPECT_EQ(dumpTable(d.win("baza\\install.dbf")),
            (std::vector<std::string>{" |1|firma 1", " |2|firma 7", "*|3|firma 3", "*|4|firma 4"}));
  EXPECT_EQ(dumpTable(d.win("baza\\public\\firmy.dbf")),
            (std::vector<std::string>{" |1|firma 1", " |2|firma 7", "*|3|firma 3"}));
  EXPECT_TRUE(d.has("baza/firma1"));
  EXPECT_TRUE(d.has("baza/firma2"));
  EXPECT_TRUE(d.has("baza/firma7"));
  // firma3 is removed together with its sub folder, while firma7, which matches no record number,
  // is kept.
  EXPECT_FALSE(d.has("baza/firma3"));
  // There is one restart, whose total is the four records of install.dbf, and one advance per
  // record.
  EXPECT_EQ(progress.restarts, std::vector<double>{4});
  EXPECT_EQ(progress.caption, std::string("Sprawdzanie katalogów..."_852));
  EXPECT_EQ(progress.advances, 4);
  // The routine leaves deleted records hidden even though the test turned hiding off before the
  // call.
  EXPECT_TRUE(tav::settings().deletedHidden);
}

TEST(FirmFolders, ListsThatCannotBeOpenedChangeNothing) {
  TempDrive d;
  d.makeDir("baza/public");
  writeList(d.win("baza\\install.dbf"), {{1, false}});
  RecordedProgress progress;
  // firmy.dbf is missing.
  EXPECT_FALSE(SPRAWDZ_KATALOGI(d.win("baza\\"), progress));
  writeList(d.win("baza\\public\\firmy.dbf"), {{1, false}});
  {
    tav::win::testhooks::BusyFile busy(d.win("baza\\install.dbf"), false);
    EXPECT_FALSE(SPRAWDZ_KATALOGI(d.win("baza\\"), progress));
  }
  // Neither refused run starts the progress frame.
  EXPECT_TRUE(progress.restarts.empty());
  EXPECT_EQ(dumpTable(d.win("baza\\install.dbf")), std::vector<std::string>{" |1|firma 1"});
  // An empty list: the frame restarts with a total of 0.
  writeList(d.win("baza\\install.dbf"), {});
  // An empty install.dbf still succeeds, and firmy.dbf keeps its record unchanged.
  EXPECT_TRUE(SPRAWDZ_KATALOGI(d.win("baza\\"), progress));
  EXPECT_EQ(progress.restarts, std::vector<double>{0});
  EXPECT_EQ(progress.advances, 0);
  EXPECT_EQ(dumpTable(d.win("baza\\public\\firmy.dbf")), std::vector<std::string>{" |1|firma 1"});
}

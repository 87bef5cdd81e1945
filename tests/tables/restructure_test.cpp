#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/texts.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/fixture.h"
#include "tables/restructure.h"
#include "tables/table_swap.h"

using namespace tav::tables;
using namespace tav::test;

namespace {

// Widens or narrows the second field (NAZWA) of dump lines.
std::vector<std::string> withNameCut(std::vector<std::string> lines, std::size_t width) {
  for (auto& l : lines) {
    auto a = l.find('|', 2) + 1, b = l.find('|', a);
    const std::string name = tav::library::rtrim(l.substr(a, b - a).substr(0, width));
    l = l.substr(0, a) + name + l.substr(b);
  }
  return lines;
}

class Restructure : public ::testing::Test {
 protected:
  void SetUp() override {
    d.makeDir("f");
    writeTable(table(), invoiceStructure(), invoiceRows(2000));
    before = dumpTable(table());
  }
  std::string table() const { return d.win("f\\test.dbf"); }

  TempDrive d;
  tav::ScopedFlag restore{tav::settings().deletedHidden, true};
  std::vector<std::string> before;
};

const char* kOld = "NR N 8 0;NAZWA C 40 0;KWOTA N 12 2;DATA D 8 0;OK L 1 0;UWAGI M 10 0;ID C 10 0;";

}  // namespace

TEST_F(Restructure, DodajPolaKeepsEveryRecordWithItsMarkAndLeavesTheSavedCopy) {
  const Structure ptu = {{"ptu1", 'C', 2, 0}, {"PTU2", 'C', 3, 0}, {"Nazwa", 'C', 9, 0}};
  ASSERT_TRUE(DODAJ_POLA(d.win("f\\"), "test.dbf", ptu));
  EXPECT_EQ(structureText(table()), std::string(kOld) + "PTU1 C 2 0;PTU2 C 3 0;");
  const auto after = dumpTable(table());
  EXPECT_EQ(after, withFieldAppended(withFieldAppended(before, ""), ""));
  expectReadersAgree(d.host("f/test.dbf"), after);
  EXPECT_EQ(structureText(d.win("f\\stary.dbf")), kOld);
  EXPECT_EQ(dumpTable(d.win("f\\stary.dbf")), before);
  EXPECT_TRUE(tav::settings().deletedHidden);
  EXPECT_TRUE(workFiles(d.host("f")).empty());

  // A second call overwrites the saved copy; the table never depended on it.
  ASSERT_TRUE(DODAJ_POLA(d.win("f\\"), "test.dbf", {{"PTU3", 'C', 4, 0}}));
  EXPECT_EQ(dumpTable(table()), withFieldAppended(after, ""));
  EXPECT_EQ(dumpTable(d.win("f\\stary.dbf")), after);
}

TEST_F(Restructure, DodajPolaWithEveryFieldPresentStillSavesTheCopy) {
  tav::settings().deletedHidden = false;
  const std::string bytes = d.read("f/test.dbf");
  EXPECT_TRUE(DODAJ_POLA(d.win("f\\"), "test.dbf", {{"id", 'C', 10, 0}}));
  EXPECT_EQ(d.read("f/test.dbf"), bytes);
  EXPECT_EQ(dumpTable(d.win("f\\stary.dbf")), before);
  EXPECT_TRUE(tav::settings().deletedHidden);
  EXPECT_TRUE(DODAJ_POLA(d.win("f\\"), "brak.dbf", {{"X", 'C', 1, 0}}));
  EXPECT_FALSE(d.has("f/brak.dbf"));
}

TEST_F(Restructure, ZmienDlPolaChangesWidthsByPosition) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> widths;
    bool keepDel;
    std::string structure;
    std::vector<std::string> records;
  };
  const std::string widened = "NR N 8 0;NAZWA C 60 0;KWOTA N 12 2;DATA D 8 0;OK L 1 0;UWAGI M 10 0;ID C 10 0;";
  const std::string narrowed = "NR N 8 0;NAZWA C 12 0;KWOTA N 12 2;DATA D 8 0;OK L 1 0;UWAGI M 10 0;ID C 10 0;";
  const Case cases[] = {
      {"widened, deleted dropped", {{2, 60}}, false, widened, shownOnly(before)},
      {"widened, deleted kept", {{2, 60}, {9, 1}}, true, widened, before},
      {"narrowed", {{2, 12}}, true, narrowed, withNameCut(before, 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTable(table(), invoiceStructure(), invoiceRows(2000));
    ASSERT_TRUE(ZMIEN_DL_POLA(d.win("f\\"), "test.dbf", c.widths, c.keepDel));
    EXPECT_EQ(structureText(table()), c.structure);
    EXPECT_EQ(dumpTable(table()), c.records);
    EXPECT_TRUE(tav::settings().deletedHidden);
    EXPECT_TRUE(workFiles(d.host("f")).empty());
  }
  const std::string bytes = d.read("f/test.dbf");
  EXPECT_TRUE(ZMIEN_DL_POLA(d.win("f\\"), "test.dbf", {{2, 12}, {1, 8}}));
  EXPECT_EQ(d.read("f/test.dbf"), bytes);
}

TEST_F(Restructure, FailuresLeaveTheTableAndARerunCompletes) {
  const std::string dir = d.win("f\\");
  {
    tav::win::testhooks::BusyFile busy(table(), false);
    EXPECT_FALSE(DODAJ_POLA(dir, "test.dbf", {{"PTU1", 'C', 2, 0}}));
    EXPECT_FALSE(ZMIEN_DL_POLA(dir, "test.dbf", {{2, 60}}));
    EXPECT_FALSE(SA_POLA(dir, "test.dbf", {}));
  }
  {
    // The saved copy cannot be replaced: the table is not touched.
    d.write("f/stary.dbf", "x");
    tav::win::testhooks::BusyFile busy(d.win("f\\stary.dbf"), false);
    RecordingTime time;
    EXPECT_FALSE(DODAJ_POLA(dir, "test.dbf", {{"PTU1", 'C', 2, 0}}));
  }
  {
    // The new table cannot be written.
    d.makeDir("f/~n_test.fpt");
    EXPECT_FALSE(DODAJ_POLA(dir, "test.dbf", {{"PTU1", 'C', 2, 0}}));
    EXPECT_FALSE(ZMIEN_DL_POLA(dir, "test.dbf", {{2, 60}}));
    std::filesystem::remove(d.host("f/~n_test.fpt"));
  }
  EXPECT_EQ(structureText(table()), kOld);
  EXPECT_EQ(dumpTable(table()), before);
  // Stopped while the table's files were being exchanged (after the .dbf went to the
  // backup name): the next call puts the old table back and does its work.
  detail::stopCommitAfterMoves(1);
  EXPECT_THROW(ZMIEN_DL_POLA(dir, "test.dbf", {{2, 60}}, true), detail::StoppedForTest);
  detail::stopCommitAfterMoves(-1);
  EXPECT_FALSE(d.has("f/test.dbf"));
  ASSERT_TRUE(DODAJ_POLA(dir, "test.dbf", {{"PTU1", 'C', 2, 0}}));
  EXPECT_EQ(dumpTable(table()), withFieldAppended(before, ""));
  EXPECT_TRUE(workFiles(d.host("f")).empty());
}

TEST_F(Restructure, SaPolaLooksForNamesInAnyCase) {
  const std::string dir = d.win("f\\");
  EXPECT_TRUE(SA_POLA(dir, "test.dbf", {}));
  EXPECT_TRUE(SA_POLA(dir, "test.dbf", {"nazwa", "Uwagi", "ID"}));
  EXPECT_FALSE(SA_POLA(dir, "test.dbf", {"nazwa", "PTU1"}));
  EXPECT_TRUE(SA_POLA(dir, "brak.dbf", {"PTU1"}));
}

TEST_F(Restructure, PackujRetriesAndGivesUpSilently) {
  auto& ws = tav::dbf::workspace();
  {
    // Shared: the pack is refused six times.
    RecordingTime time;
    ws.use(table(), "t", false, false);
    PACKUJ();
    EXPECT_EQ(time.pauses, std::vector<int>(5, 20));
    ws.close(std::string_view("t"));
    EXPECT_EQ(dumpTable(table()), before);
  }
  ws.use(table(), "t", true, false);
  PACKUJ();
  ws.close(std::string_view("t"));
  EXPECT_EQ(dumpTable(table()), shownOnly(before));
}

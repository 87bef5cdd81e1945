#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/add_fields.h"
#include "tables/fixture.h"

using namespace tav::tables;
using namespace tav::test;
using tav::dbf::FieldDesc;
using tav::dbf::Value;

namespace {

class AddFields : public ::testing::Test {
 protected:
  void SetUp() override {
    d.makeDir("firma1");
    writeTable(d.win("firma1\\FAKTURY.DBF"), invoiceStructure(), invoiceRows(3000));
    before = dumpTable(d.win("firma1\\faktury.dbf"));
  }
  std::string table() const { return d.win("firma1\\faktury.dbf"); }

  TempDrive d;
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  std::vector<std::string> before;
};

}  // namespace

TEST_F(AddFields, AddsTheMissingFieldsKeepingEveryShownRecordAndItsMemo) {
  const Structure tp = {{"NR_KSEF", 'C', 36, 0}, {"nazwa", 'C', 40, 0}, {"STAWKA", 'N', 5, 2}};
  ASSERT_TRUE(DODAJ_POLE(tp, {Value(""), Value(), Value(3.0)}, d.win("firma1\\"), "FAKTURY.DBF"));
  EXPECT_EQ(structureText(table()),
            "NR N 8 0;NAZWA C 40 0;KWOTA N 12 2;DATA D 8 0;OK L 1 0;UWAGI M 10 0;ID C 10 0;"
            "NR_KSEF C 36 0;STAWKA N 5 2;");
  // The hidden deleted records are dropped, every other value is kept.
  const auto expected = withFieldAppended(withFieldAppended(shownOnly(before), ""), "3.00");
  const auto after = dumpTable(table());
  EXPECT_EQ(after, expected);
  expectReadersAgree(d.host("firma1/faktury.dbf"), after);
  // The table carries the lower-case name, and no work file is left.
  EXPECT_TRUE(d.has("firma1/faktury.dbf"));
  EXPECT_TRUE(d.has("firma1/faktury.fpt"));
  EXPECT_FALSE(d.has("firma1/FAKTURY.DBF"));
  EXPECT_TRUE(workFiles(d.host("firma1")).empty());
}

TEST_F(AddFields, ShownDeletedRecordsKeepTheirMarksAndWidthsApplyWithNewFields) {
  tav::ScopedFlag shown{tav::settings().deletedHidden, false};
  ASSERT_TRUE(DODAJ_POLE({{"X", 'N', 3, 0}}, {}, d.win("firma1\\"), "faktury.dbf", {{2, 60}, {99, 5}}));
  EXPECT_EQ(structureText(table()),
            "NR N 8 0;NAZWA C 60 0;KWOTA N 12 2;DATA D 8 0;OK L 1 0;UWAGI M 10 0;ID C 10 0;X N 3 0;");
  EXPECT_EQ(dumpTable(table()), withFieldAppended(before, "0"));
}

TEST_F(AddFields, NothingMissingWritesNothing) {
  const std::string bytes = d.read("firma1/FAKTURY.DBF");
  EXPECT_TRUE(DODAJ_POLE({{"id", 'C', 10, 0}, {"Kwota", 'N', 12, 2}}, {Value(1)}, d.win("firma1\\"),
                        "faktury.dbf", {{2, 80}}));
  EXPECT_EQ(d.read("firma1/FAKTURY.DBF"), bytes);
}

TEST_F(AddFields, FailuresLeaveTheTableAsItWas) {
  const Structure tp = {{"NR_KSEF", 'C', 36, 0}};
  const std::string dir = d.win("firma1\\");
  // A missing table: nothing is exported into a work copy.
  EXPECT_FALSE(DODAJ_POLE(tp, {}, dir, "brak.dbf"));
  {
    // Held by another workstation.
    tav::win::testhooks::BusyFile busy(table(), false);
    EXPECT_FALSE(DODAJ_POLE(tp, {}, dir, "faktury.dbf"));
  }
  {
    // The new table cannot be written (its memo file's name is taken by a folder).
    d.makeDir("firma1/~n_faktury.fpt");
    EXPECT_FALSE(DODAJ_POLE(tp, {}, dir, "faktury.dbf"));
    std::filesystem::remove(d.host("firma1/~n_faktury.fpt"));
  }
  // The copy fails after every record was written (an initial value of the wrong type).
  EXPECT_FALSE(DODAJ_POLE({{"STAWKA", 'N', 5, 2}}, {Value("abc")}, dir, "faktury.dbf"));
  {
    // A backup left by a stopped run that cannot be cleared stops the routine.
    d.write("firma1/~o_faktury.dbf", "x");
    tav::win::testhooks::BusyFile busy(d.win("firma1\\~o_faktury.dbf"), false);
    EXPECT_FALSE(DODAJ_POLE(tp, {}, dir, "faktury.dbf"));
  }
  EXPECT_EQ(dumpTable(table()), before);
  EXPECT_EQ(structureText(table()).find("NR_KSEF"), std::string::npos);
  // And then the same call completes.
  EXPECT_TRUE(DODAJ_POLE(tp, {}, dir, "faktury.dbf"));
  EXPECT_EQ(dumpTable(table()), withFieldAppended(shownOnly(before), ""));
  EXPECT_TRUE(workFiles(d.host("firma1")).empty());
}

TEST_F(AddFields, ARunStoppedWhileTheTableIsReplacedIsCompletedOrUndoneByTheRerun) {
  const Structure tp = {{"NR_KSEF", 'C', 36, 0}};
  const auto expected = withFieldAppended(shownOnly(before), "");
  // The replacement makes four moves: .fpt and .dbf out, then in.
  for (int stop = 1; stop <= 4; ++stop) {
    SCOPED_TRACE(stop);
    writeTable(d.win("firma1\\faktury.dbf"), invoiceStructure(), invoiceRows(3000));
    detail::stopCommitAfterMoves(stop - 1);
    EXPECT_THROW(DODAJ_POLE(tp, {}, d.win("firma1\\"), "faktury.dbf"), detail::StoppedForTest);
    detail::stopCommitAfterMoves(-1);
    ASSERT_TRUE(DODAJ_POLE(tp, {}, d.win("firma1\\"), "faktury.dbf"));
    EXPECT_EQ(dumpTable(table()), expected);
    EXPECT_TRUE(workFiles(d.host("firma1")).empty());
  }
}

TEST_F(AddFields, ExportujReplacesItsTargetOnlyWhenComplete) {
  auto& ws = tav::dbf::workspace();
  ws.use(table(), "robo", true, false);
  const std::string target = d.win("firma1\\kopia.dbf");
  d.write("firma1/kopia.dbf", "stara");
  d.write("firma1/kopia.fpt", "stare memo");
  tav::dbf::CopyScope scope;
  scope.fields = {"NR", "UWAGI"};
  scope.forCondition = [](tav::dbf::Table& t) { return t.get("NR").number() <= 20; };
  {
    // A target held by another program is not replaced, after 10 attempts.
    RecordingTime time;
    tav::win::testhooks::BusyFile busy(target, false);
    EXPECT_FALSE(EXPORTUJ(target, scope));
    EXPECT_EQ(d.read("firma1/kopia.dbf"), "stara");
    EXPECT_EQ(d.read("firma1/kopia.fpt"), "stare memo");
    EXPECT_EQ(time.pauses, std::vector<int>(10, 10));
  }
  ASSERT_TRUE(EXPORTUJ(target, scope));
  ws.close(std::string_view("robo"));
  const auto lines = dumpTable(target);
  ASSERT_EQ(lines.size(), 18u);  // 20 records, 7 and 14 hidden
  EXPECT_EQ(lines[4], " |5|uwaga 5");
  EXPECT_FALSE(EXPORTUJ(target));  // no work area selected
}

TEST(LbCreate, ReplacesAFileAndRefusesWhatCannotBeDeleted) {
  TempDrive d;
  const Structure s = {{"NAZWA", 'C', 80, 0}, {"OPIS", 'M', 10, 0}};
  d.write("t.dbf", "stary plik");
  ASSERT_TRUE(LBCREATE(d.win("t.dbf"), s));
  EXPECT_EQ(structureText(d.win("t.dbf")), "NAZWA C 80 0;OPIS M 10 0;");
  EXPECT_TRUE(d.has("t.fpt"));
  EXPECT_TRUE(dumpTable(d.win("t.dbf")).empty());
  RecordingTime time;
  tav::win::testhooks::BusyFile busy(d.win("t.dbf"), false);
  EXPECT_FALSE(LBCREATE(d.win("t.dbf"), {{"X", 'C', 1, 0}}));
  EXPECT_EQ(structureText(d.win("t.dbf")), "NAZWA C 80 0;OPIS M 10 0;");
}

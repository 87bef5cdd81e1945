/*
 * Tests the identifier conversions ZMIEN_ID and ID_PRZEPISZ, and the formatting helper idText, on
 * firma1\dok.dbf, which SetUp writes fresh from kIds for each test. A successful run must produce
 * the dump built by expectedLines, the same lines through the external readers, and no leftover
 * work files. A failed run, including one stopped while files are exchanged, must leave the table
 * recoverable to its earlier dump.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/fixture.h"
#include "tables/id_convert.h"
#include "tables/table_swap.h"

using namespace tav::tables;
using namespace tav::test;
using tav::dbf::Value;

namespace {

// The tests below list the expected text for each of these in this order. 0.0000005 gives "" after
// ZMIEN_ID but "0000000000" after ID_PRZEPISZ.
const std::vector<double> kIds = {123, 0, -1, 0.0000005, 2.5, 9999999999.4, 0.000002};

// lpp N(12,7) holds the identifiers; kod is an identifier field that already holds text.
void writeFixture(const std::string& path) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < kIds.size(); ++i)
    rows.push_back(Row{false, {Value(kIds[i]), Value("nazwa " + std::to_string(i)), Value(1.5 * double(i)),
                               Value("K" + std::to_string(i)), Value(i == 0 ? std::string(900, 'u') : "")}});
  // A deleted eighth record. With deletedHidden on, the conversions leave it out; with it off, it
  // stays with its mark.
  rows.push_back(Row{true, {Value(77), Value("usunięty"), Value(0), Value(""), Value("")}});
  writeTable(path, {{"LPP", 'N', 18, 7}, {"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 10, 2}, {"KOD", 'C', 12, 0},
                    {"UWAGI", 'M', 10, 0}},
             rows);
}

std::vector<std::string> expectedLines(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // KWOTA is rendered as dumpTable renders it, with leading blanks cut; for example, i = 3 gives
    // "4.50".
    std::string kwota = tav::dbf::formatNumber(1.5 * double(i), 10, 2);
    out.push_back(" |" + ids[i] + "|nazwa " + std::to_string(i) + "|" + kwota.substr(kwota.find_first_not_of(' ')) +
                  "|K" + std::to_string(i) + "|" + (i == 0 ? std::string(900, 'u') : ""));
  }
  return out;
}

class IdConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    d.makeDir("firma1");
    writeFixture(table());
  }
  std::string table() const { return d.win("firma1\\dok.dbf"); }
  TempDrive d;
  // Each test starts with deleted records hidden unless it turns this off itself.
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
};

}  // namespace

TEST(IdText, ThresholdsAndRounding) {
  // 2.5 rounds up to 3, and zero or negative values give "". 0.0000005 gives zeros or "" depending
  // on the second argument. 12345678901 has eleven digits, overflows the ten places and gives
  // asterisks.
  EXPECT_EQ(idText(123, 0.000001), "0000000123");
  EXPECT_EQ(idText(2.5, 0.000001), "0000000003");
  EXPECT_EQ(idText(0.0000005, 0.0000001), "0000000000");
  EXPECT_EQ(idText(0.0000005, 0.000001), "");
  EXPECT_EQ(idText(0, 0.000001), "");
  EXPECT_EQ(idText(-1, 0.000001), "");
  EXPECT_EQ(idText(12345678901.0, 0.000001), "**********");
}

TEST_F(IdConvert, ZmienIdTurnsIdentifierFieldsIntoText) {
  ASSERT_TRUE(ZMIEN_ID(d.win("firma1\\"), "dok.dbf", {"LPP", "KOD"}));
  // Both named fields become C 10, with KOD shrinking from C 12; the other fields keep their
  // definitions.
  EXPECT_EQ(structureText(table()), "LPP C 10 0;NAZWA C 20 0;KWOTA N 10 2;KOD C 10 0;UWAGI M 10 0;");
  const auto after = dumpTable(table());
  EXPECT_EQ(after, expectedLines({"0000000123", "", "", "", "0000000003", "9999999999", "0000000000"}));
  expectReadersAgree(d.host("firma1/dok.dbf"), after);
  EXPECT_TRUE(workFiles(d.host("firma1")).empty());
  // A missing table: nothing is done and nothing is written.
  EXPECT_TRUE(ZMIEN_ID(d.win("firma1\\"), "brak.dbf", {"LPP"}));
  EXPECT_FALSE(d.has("firma1/brak.dbf"));
}

TEST_F(IdConvert, ZmienIdKeepsTheMarksOfShownDeletedRecords) {
  tav::settings().deletedHidden = false;
  ASSERT_TRUE(ZMIEN_ID(d.win("firma1\\"), "dok.dbf", {"LPP", "KOD"}));
  auto expected = expectedLines({"0000000123", "", "", "", "0000000003", "9999999999", "0000000000"});
  // The shown deleted record keeps its mark, and its 77 becomes "0000000077".
  expected.push_back("*|0000000077|usunięty|0.00||");
  EXPECT_EQ(dumpTable(table()), expected);
}

TEST_F(IdConvert, IdPrzepiszFillsTheTemplateByPosition) {
  d.makeDir("kit");
  d.makeDir("tmp");
  // The template already has LPP as text, keeps KOD as C 12 and adds a field NOWE. After the run,
  // the table has exactly this structure.
  writeTable(d.win("kit\\dok.dbf"), {{"LPP", 'C', 10, 0}, {"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 10, 2},
                                     {"KOD", 'C', 12, 0}, {"UWAGI", 'M', 10, 0}, {"NOWE", 'C', 3, 0}},
             {});
  ASSERT_TRUE(ID_PRZEPISZ(d.win("kit\\"), d.win("firma1\\"), d.win("tmp\\"), "dok", {"LPP", "KOD"}));
  EXPECT_EQ(structureText(table()), "LPP C 10 0;NAZWA C 20 0;KWOTA N 10 2;KOD C 12 0;UWAGI M 10 0;NOWE C 3 0;");
  const auto after = dumpTable(table());
  // Values are copied by field position, so NOWE is the empty field appended at the end of each
  // line.
  EXPECT_EQ(after, withFieldAppended(expectedLines({"0000000123", "", "", "0000000000", "0000000003",
                                                    "9999999999", "0000000000"}),
                                     ""));
  expectReadersAgree(d.host("firma1/dok.dbf"), after);
  // The temporary folder is left empty.
  EXPECT_TRUE(std::filesystem::is_empty(d.host("tmp")));
  EXPECT_TRUE(workFiles(d.host("firma1")).empty());
}

TEST_F(IdConvert, FailuresLeaveTheTableAsItWas) {
  const auto before = dumpTable(table());
  RecordingTime time;
  d.makeDir("kit");
  // No template; then a template whose memo file is missing.
  EXPECT_FALSE(ID_PRZEPISZ(d.win("kit\\"), d.win("firma1\\"), d.win("tmp\\"), "dok", {"LPP"}));
  writeTable(d.win("kit\\dok.dbf"), {{"LPP", 'C', 10, 0}, {"UWAGI", 'M', 10, 0}}, {});
  std::filesystem::remove(d.host("kit/dok.fpt"));
  EXPECT_FALSE(ID_PRZEPISZ(d.win("kit\\"), d.win("firma1\\"), d.win("tmp\\"), "dok", {"LPP"}));
  {
    // While the table file is held busy the conversion fails; the hold ends with the block.
    tav::win::testhooks::BusyFile busy(table(), false);
    EXPECT_FALSE(ZMIEN_ID(d.win("firma1\\"), "dok.dbf", {"LPP"}));
  }
  // Stopped while the files were exchanged, then run again.
  detail::stopCommitAfterMoves(2);
  EXPECT_THROW(ZMIEN_ID(d.win("firma1\\"), "dok.dbf", {"LPP"}), detail::StoppedForTest);
  // -1 turns stopping off again so the runs below can complete.
  detail::stopCommitAfterMoves(-1);
  // The stopped exchange left no table under its name, and recoverTable brings back the old one
  // unchanged.
  EXPECT_FALSE(d.has("firma1/dok.dbf"));
  ASSERT_TRUE(recoverTable(tablePath(d.win("firma1\\"), "dok.dbf")));
  EXPECT_EQ(dumpTable(table()), before);
  EXPECT_TRUE(workFiles(d.host("firma1")).empty());
  ASSERT_TRUE(ZMIEN_ID(d.win("firma1\\"), "dok.dbf", {"LPP"}));
  // This run converts only LPP, so KOD stays C 12.
  EXPECT_EQ(structureText(table()), "LPP C 10 0;NAZWA C 20 0;KWOTA N 10 2;KOD C 12 0;UWAGI M 10 0;");
}

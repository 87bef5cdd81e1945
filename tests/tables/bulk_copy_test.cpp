/*
 * Tests for the bulk copy routines (APPENDFROM, PRZEPISZ_KLI, PRZEPISZ, APPENDALL and DBF_CREATE),
 * run against tables written to a temporary drive. Each test builds its tables with writeTable,
 * runs one routine and compares dumpTable lines with the expected ones. A dump line is the
 * deletion mark followed by the field values joined by '|'. The failure cases check that the
 * routine returns false, that the target keeps its old contents, and that no work files are left
 * in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/bulk_copy.h"
#include "tables/fixture.h"

using namespace tav::tables;
using namespace tav::test;
using namespace tav::literals;
using tav::dbf::Value;

namespace {

// Non-ASCII text in code page 852, used to check that values and memos keep every byte through a
// copy.
const std::string kPolish{"Łódź Żółć"_852};

// Builds a Row from its deletion mark and its values, given in field order.
Row row(bool deleted, std::vector<Value> values) { return Row{deleted, std::move(values)}; }

class BulkCopy : public ::testing::Test {
 protected:
  TempDrive d;
  // Deleted records are hidden while the fixture lives, so a copy skips the deleted source records
  // ("ukryty").
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
};

}  // namespace

TEST_F(BulkCopy, AppendFromMarksTheOldRecordsAndCopiesByPosition) {
  d.makeDir("a");
  const std::string dir = d.win("a\\");
  writeTable(dir + "cel.dbf", {{"NAZWA", 'C', 20, 0}, {"OPIS", 'M', 10, 0}, {"EXTRA", 'N', 3, 0}},
             {row(false, {Value("stary 1"), Value("memo 1"), Value(1)}),
              row(true, {Value("stary 2"), Value(""), Value(2)})});
  // Other names, same order: the values land by position.
  writeTable(dir + "zrodlo.dbf", {{"X", 'C', 10, 0}, {"Y", 'M', 10, 0}},
             {row(false, {Value(kPolish), Value(kPolish + " memo")}), row(true, {Value("ukryty"), Value("")}),
              row(false, {Value("drugi"), Value("")})});
  ASSERT_TRUE(APPENDFROM(dir, "cel.dbf", dir, "zrodlo.dbf"));
  // The target's two old records now both carry "*". Only the two live source records follow,
  // because "ukryty" is deleted and hidden. EXTRA has no counterpart in the two-field source, so
  // it comes out as 0.
  EXPECT_EQ(dumpTable(dir + "cel.dbf"),
            (std::vector<std::string>{"*|stary 1|memo 1|1", "*|stary 2||2",
                                      " |" + kPolish + "|" + kPolish + " memo|0", " |drugi||0"}));
  const auto before = dumpTable(dir + "cel.dbf");
  // A target with fewer fields than the source, or a missing source: nothing changes.
  writeTable(dir + "waski.dbf", {{"A", 'C', 5, 0}}, {row(false, {Value("a")})});
  // The target has one field and the source has two, so the call is refused.
  EXPECT_FALSE(APPENDFROM(dir, "waski.dbf", dir, "zrodlo.dbf"));
  EXPECT_EQ(dumpTable(dir + "waski.dbf"), std::vector<std::string>{" |a"});
  EXPECT_FALSE(APPENDFROM(dir, "cel.dbf", dir, "brak.dbf"));
  EXPECT_EQ(dumpTable(dir + "cel.dbf"), before);
  EXPECT_TRUE(workFiles(d.host("a")).empty());
}

TEST_F(BulkCopy, PrzepiszKliKeepsTheFirmsClientsInTheNewStructure) {
  d.makeDir("kit");
  d.makeDir("firma1/klient");
  const std::string kit = d.win("kit\\"), firm = d.win("firma1\\");
  writeTable(kit + "klient.dbf",
             {{"NAZWA", 'C', 60, 0}, {"UWAGI", 'M', 10, 0}, {"NIP", 'C', 13, 0}, {"KSEF", 'C', 1, 0}},
             {row(false, {Value("wzorzec"), Value("memo wzorca"), Value(""), Value("N")})});
  writeTable(firm + "klient\\klient.dbf", {{"NAZWA", 'C', 40, 0}, {"UWAGI", 'M', 10, 0}, {"NIP", 'C', 13, 0}},
             {row(false, {Value(kPolish), Value(std::string(700, 'm')), Value("1234563218")}),
              row(true, {Value("usunięty"_852), Value(""), Value("")}),
              row(false, {Value("drugi"), Value("krótko"_852), Value("")})});
  // A byte copy of the client table, so each refused run below can be checked byte for byte.
  const std::string clients = d.read("firma1/klient/klient.dbf");
  {
    // The template without its memo file: the client table is not touched.
    const std::string fpt = d.read("kit/klient.fpt");
    std::filesystem::remove(d.host("kit/klient.fpt"));
    RecordingTime time;
    EXPECT_FALSE(PRZEPISZ_KLI(kit, firm));
    EXPECT_EQ(d.read("firma1/klient/klient.dbf"), clients);
    d.write("kit/klient.fpt", fpt);
  }
  {
    RecordingTime time;
    tav::win::testhooks::BusyFile busy(firm + "klient\\klient.dbf", false);
    // The client table is held busy by another program, so the rewrite is refused.
    EXPECT_FALSE(PRZEPISZ_KLI(kit, firm));
    EXPECT_EQ(d.read("firma1/klient/klient.dbf"), clients);
  }
  ASSERT_TRUE(PRZEPISZ_KLI(kit, firm));
  // The client table now has the template's structure: NAZWA widened from 40 to 60 and KSEF added.
  EXPECT_EQ(structureText(firm + "klient\\klient.dbf"), "NAZWA C 60 0;UWAGI M 10 0;NIP C 13 0;KSEF C 1 0;");
  // Only the two live clients remain, in their order, with the 700-character memo intact and KSEF
  // blank. The deleted "usunięty" record is gone.
  const std::vector<std::string> expected = {" |" + kPolish + "|" + std::string(700, 'm') + "|1234563218|",
                                             " |drugi|" + std::string("krótko"_852) + "||"};
  const auto after = dumpTable(firm + "klient\\klient.dbf");
  EXPECT_EQ(after, expected);
  expectReadersAgree(d.host("firma1/klient/klient.dbf"), after);
  // The work copy stays: the template's record marked deleted, then the clients.
  EXPECT_EQ(dumpTable(firm + "bak\\klient.dbf").size(), 3u);
  EXPECT_TRUE(workFiles(d.host("firma1/klient")).empty());
}

TEST_F(BulkCopy, PrzepiszBringsATableIntoTheNewStructureWithItsMemo) {
  d.makeDir("new");
  d.makeDir("old");
  const std::string src = d.win("new\\"), dst = d.win("old\\");
  const std::vector<tav::dbf::FieldDesc> newer = {{"UWAGI", 'M', 10, 0}, {"NAZWA", 'C', 30, 0}, {"KOD", 'C', 2, 0}};
  writeTable(src + "slow.dbf", newer, {row(false, {Value("memo źródła"_852), Value("z kitu"), Value("K1")})});
  writeTable(dst + "slow.dbf", {{"NAZWA", 'C', 20, 0}, {"UWAGI", 'M', 10, 0}},
             {row(false, {Value("firmowy"), Value(std::string(2000, 'q'))}), row(true, {Value("ukryty"), Value("")})});
  // The new structure moves the memo field UWAGI to the front and adds KOD.
  ASSERT_TRUE(PRZEPISZ(src, dst, "slow.dbf"));
  EXPECT_EQ(structureText(dst + "slow.dbf"), "UWAGI M 10 0;NAZWA C 30 0;KOD C 2 0;");
  // The source's own record comes first. It is followed by the destination's live record, moved by
  // field name: its 2000-character memo goes to UWAGI, "firmowy" to NAZWA, and KOD is left blank.
  // The deleted "ukryty" record is dropped.
  EXPECT_EQ(dumpTable(dst + "slow.dbf"),
            (std::vector<std::string>{" |" + std::string("memo źródła"_852) + "|z kitu|K1",
                                      " |" + std::string(2000, 'q') + "|firmowy|"}));
  // An empty table becomes a copy of the source, memo file included.
  writeTable(dst + "pusty.dbf", {{"NAZWA", 'C', 20, 0}}, {row(true, {Value("ukryty")})});
  // The destination's only record is deleted, and so hidden, which leaves nothing of its own to
  // carry over.
  writeTable(src + "pusty.dbf", newer, {row(false, {Value("memo"), Value("x"), Value("")})});
  ASSERT_TRUE(PRZEPISZ(src, dst, "pusty.dbf"));
  EXPECT_EQ(dumpTable(dst + "pusty.dbf"), std::vector<std::string>{" |memo|x|"});
  // A source whose memo file is missing, or a missing table: nothing changes.
  const auto before = dumpTable(dst + "slow.dbf");
  std::filesystem::remove(d.host("new/slow.fpt"));
  EXPECT_FALSE(PRZEPISZ(src, dst, "slow.dbf"));
  EXPECT_EQ(dumpTable(dst + "slow.dbf"), before);
  EXPECT_FALSE(PRZEPISZ(src, dst, "brak.dbf"));
  // A missing table does not create an empty destination.
  EXPECT_FALSE(d.has("old/brak.dbf"));
  EXPECT_TRUE(workFiles(d.host("old")).empty());
}

TEST_F(BulkCopy, AppendAllImportsByNameIntoTheSelectedTable) {
  auto& ws = tav::dbf::workspace();
  ws.closeAll();
  const std::string src = d.win("zrodlo.dbf"), dst = d.win("cel.dbf");
  writeTable(src, {{"KWOTA", 'C', 5, 0}, {"NAZWA", 'C', 10, 0}},
             {row(false, {Value("x"), Value("pierwszy")}), row(false, {Value("y"), Value("drugi")})});
  writeTable(dst, {{"NAZWA", 'C', 10, 0}, {"KWOTA", 'N', 5, 0}}, {});
  // Every work area was closed just above, so there is no selected table to append to.
  EXPECT_FALSE(APPENDALL(src));  // no table selected
  ws.use(dst, "cel", true, false);
  EXPECT_FALSE(APPENDALL(d.win("brak.dbf")));
  // Copies NAZWA alone. Importing KWOTA from text into the numeric field is what fails further
  // down.
  tav::dbf::CopyScope names;
  names.fields = {"NAZWA"};
  EXPECT_TRUE(APPENDALL(src, names));
  // Both source records are appended, and the unlisted KWOTA stays 0.
  EXPECT_EQ(ws.table().lastRec(), 2u);
  {
    // Held exclusively by another program: the probe fails.
    tav::win::testhooks::BusyFile busy(src, true);
    EXPECT_FALSE(APPENDALL(src));
  }
  // A same-named field of another type (a text into a numeric field) fails the import
  // before any record is appended.
  EXPECT_FALSE(APPENDALL(src));
  EXPECT_EQ(ws.table().lastRec(), 2u);
  EXPECT_EQ(ws.alias(), "CEL");
  ws.closeAll();
  // After the refused runs the table still holds only the two records appended through the NAZWA
  // scope.
  EXPECT_EQ(dumpTable(dst), (std::vector<std::string>{" |pierwszy|0", " |drugi|0"}));
}

TEST_F(BulkCopy, DbfCreateReadsTheStructureText) {
  const std::string path = d.win("t.dbf");
  // A field record is name|type|length|decimals ended by \x04. Spaces around the parts are
  // ignored.
  ASSERT_TRUE(DBF_CREATE(path, "NAZWA|C|80|0\x04"));
  EXPECT_EQ(structureText(path), "NAZWA C 80 0;");
  ASSERT_TRUE(DBF_CREATE(path, "  NAZWA | C | 80 | 0 \x04 KWOTA|N|12|2\x04OPIS|M|10|0\x04 X|C|1|0"));
  // The last record, " X|C|1|0", has no closing \x04 and is not created. Only the three closed
  // records become fields.
  EXPECT_EQ(structureText(path), "NAZWA C 80 0;KWOTA N 12 2;OPIS M 10 0;");
  // The memo field OPIS brings a .fpt file with it.
  EXPECT_TRUE(d.has("t.fpt"));
  ASSERT_TRUE(DBF_CREATE(path, "NAZWA|C|80|0\x04"));
  // Creating the table again without a memo field removes the old .fpt.
  EXPECT_FALSE(d.has("t.fpt"));
  // A record without its three separators: nothing is deleted.
  EXPECT_FALSE(DBF_CREATE(path, "NAZWA|C|80|0\x04KWOTA|N\x04"));
  EXPECT_EQ(structureText(path), "NAZWA C 80 0;");
  // The unknown field type Q makes the call fail.
  EXPECT_FALSE(DBF_CREATE(path, "NAZWA|Q|80|0\x04"));
}

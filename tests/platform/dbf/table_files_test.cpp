/*
 * Checks how a table's companion files (memo, index) are named from its path and that a memo file
 * lands beside a table in a dotted folder. Only the file name's last dot starts the extension, and
 * the companion's case follows the table's own extension.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dbf/table.h"
#include "platform/dbf/table_files.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "support/temp_drive.h"

using namespace tav::dbf;

TEST(TableFiles, CompanionNames) {
  struct Case {
    const char* table;
    const char* ext;
    const char* expected;
  };
  // A table extension with a capital letter makes the companion extension capital ("Dbf" gives
  // "DBT"), while a lowercase or missing one keeps it as given.
  for (const Case& c : std::initializer_list<Case>{
           {"C:\\DANE\\FIRMA.DBF", ".fpt", "C:\\DANE\\FIRMA.FPT"},
           {"c:\\dane\\firma.dbf", ".cdx", "c:\\dane\\firma.cdx"},
           {"firma", ".fpt", "firma.fpt"},
           {"C:\\DANE.2026\\FIRMA", ".cdx", "C:\\DANE.2026\\FIRMA.cdx"},
           {"C:\\a.b.dbf", ".fpt", "C:\\a.b.fpt"},
           {"C:firma.Dbf", ".dbt", "C:firma.DBT"},
       }) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(companionPath(c.table, c.ext), c.expected);
  }
  // With no extension in the file name, the folder's dot is left alone and the whole path is the
  // base.
  EXPECT_EQ(tableBase("C:\\DANE.2026\\FIRMA"), "C:\\DANE.2026\\FIRMA");
  EXPECT_EQ(tableBase("C:\\DANE\\a.b.dbf"), "C:\\DANE\\a.b");
}

// A table in a folder whose name has a dot keeps its memo file beside it.
TEST(TableFiles, MemoFileOfATableInADottedFolder) {
  tav::test::TempDrive drive;
  ASSERT_EQ(tav::win::mkdir(drive.win("DANE.2026")), 0);
  const std::string path = drive.win("DANE.2026\\UWAGI.DBF");
  Table::create(path, {{"NR", 'N', 4, 0}, {"TRESC", 'M', 10, 0}});
  EXPECT_TRUE(std::filesystem::exists(drive.host("DANE.2026/UWAGI.FPT")));
  auto t = openTable(path, true, false);
  ASSERT_TRUE(t->appendBlank());
  t->put("TRESC", Value("notatka"));
  t->close();
  // Reopened after close as read-only, so the memo text is read back from the file.
  t = openTable(path, true, true);
  EXPECT_EQ(t->get("TRESC").text(), "notatka");
}

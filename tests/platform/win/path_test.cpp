#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/codepage.h"
#include "platform/win/path.h"
#include "support/temp_drive.h"

using namespace tav::win;
using tav::test::TempDrive;

TEST(WinPath, AbsolutePathFoldsAgainstTheCurrentFolder) {
  TempDrive t('T');
  setCurrentFolder("T:\\kit\\");
  struct Case {
    const char* in;
    const char* out;  // nullptr: malformed
  } cases[] = {
      {"c:\\Tav\\", "C:\\Tav\\"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:/a/b/", "C:\\a\\b\\"},
      {".\\error.log", "T:\\kit\\error.log"},
      {"str\\wk.dbf", "T:\\kit\\str\\wk.dbf"},
      {"..\\up", "T:\\up"},
      {"\\root.txt", "T:\\root.txt"},
      {"t:sub", "T:\\kit\\sub"},
      {"D:sub", "D:\\sub"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {"\\\\srv\\share\\..\\..\\x", "\\\\srv\\share\\x"},
      {"\\\\srv", "\\\\srv"},
      {"", nullptr},
      {"C:\\a*b", nullptr},
      {"C:\\a\\b:c", nullptr},
      {"1:\\x", nullptr},
      // Trailing blanks and dots of the last name go, as Windows drops them; a name before
      // a backslash loses one trailing dot.
      {"C:\\Tav\\wk.dbf  ", "C:\\Tav\\wk.dbf"},
      {"C:\\Tav\\wk.dbf.", "C:\\Tav\\wk.dbf"},
      {"C:\\Tav\\wk . .", "C:\\Tav\\wk"},
      {"C:\\Tav\\...", "C:\\Tav"},
      {"C:\\Tav.\\x.txt", "C:\\Tav\\x.txt"},
      {"C:\\Tav.\\", "C:\\Tav\\"},
      {"C:\\Tav \\", "C:\\Tav \\"},
      {"C:\\a.b\\.x", "C:\\a.b\\.x"},
  };
  for (const auto& c : cases) {
    auto r = absolutePath(c.in);
    if (c.out) {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      EXPECT_FALSE(r.has_value()) << c.in << " -> " << r.value_or("");
    }
  }
}

TEST(WinPath, HostPathFindsExistingComponentsCaseInsensitively) {
  TempDrive t('T');
  t.write("Tav/Str/WK.DBF", "x");
  // "Łódź" in CP1250 names a UTF-8 folder on the host.
  const std::string lodzAnsi = "\xA3\xF3\x64\x9F";
  t.makeDir("Tav/\xC5\x81\xC3\xB3\x64\xC5\xBA");
  EXPECT_EQ(hostPath("t:\\TAV\\str\\wk.dbf"), t.host("Tav/Str/WK.DBF"));
  EXPECT_EQ(hostPath("T:\\tav\\STR\\new\\File.txt"), t.host("Tav/Str/new/File.txt"));
  EXPECT_EQ(hostPath("T:\\tav.\\str\\WK.DBF. "), t.host("Tav/Str/WK.DBF"));
  EXPECT_EQ(hostPath("T:\\tav\\" + lodzAnsi), t.host("Tav/\xC5\x81\xC3\xB3\x64\xC5\xBA"));
  // Upper case of the Polish letters finds the same folder.
  EXPECT_EQ(hostPath("T:\\tav\\\xA3\xD3\x44\x8F"), t.host("Tav/\xC5\x81\xC3\xB3\x64\xC5\xBA"));
  EXPECT_EQ(hostPath("T:\\"), t.hostRoot());
  EXPECT_EQ(windowsPathOf(t.host("Tav/\xC5\x81\xC3\xB3\x64\xC5\xBA")), "T:\\Tav\\" + lodzAnsi);
  EXPECT_FALSE(hostPath("Q:\\x").has_value());
}

TEST(WinPath, ExactSpellingWinsOverOtherCases) {
  TempDrive t('T');
  t.write("a/Wk.dbf", "1");
  t.write("a/wk.dbf", "2");
  EXPECT_EQ(hostPath("T:\\a\\wk.dbf"), t.host("a/wk.dbf"));
  EXPECT_EQ(hostPath("T:\\a\\Wk.dbf"), t.host("a/Wk.dbf"));
  EXPECT_EQ(hostPath("T:\\a\\WK.DBF"), t.host("a/Wk.dbf"));  // first in byte order
}

TEST(WinPath, UncPathsNeedARoot) {
  TempDrive t('T');
  t.makeDir("unc/srv/share");
  setUncRoot("");
  EXPECT_FALSE(hostPath("\\\\srv\\share\\x").has_value());
  setUncRoot(t.host("unc"));
  EXPECT_EQ(hostPath("\\\\SRV\\Share\\x"), t.host("unc/srv/share/x"));
  EXPECT_EQ(windowsPathOf(t.host("unc/srv/share/x")), "\\\\srv\\share\\x");
  setUncRoot("");
}

TEST(WinPath, DriveMapFromTheEnvironment) {
  TempDrive t('T');
  ::setenv("TAV_DRIVE_K", t.host("k").c_str(), 1);
  ::setenv("TAV_DRIVE_Z", "", 1);
  ::setenv("XDG_DATA_HOME", t.host("xdg").c_str(), 1);
  reloadDriveMap();
  EXPECT_EQ(driveRoot('k'), t.host("k"));
  EXPECT_FALSE(driveRoot('Z').has_value());
  EXPECT_EQ(driveRoot('C'), t.host("xdg") + "/tav/c");
  EXPECT_TRUE(t.has("xdg/tav/c"));
  ::unsetenv("TAV_DRIVE_K");
  ::unsetenv("TAV_DRIVE_Z");
  ::unsetenv("XDG_DATA_HOME");
  reloadDriveMap();
  EXPECT_EQ(driveRoot('Z'), "/");
  EXPECT_FALSE(driveRoot('K').has_value());
  mapDrive('T', t.hostRoot());  // the fixture's drive again, for its clean-up
}

TEST(WinPath, CurrentFolderDefaultsToTheHostWorkingDirectory) {
  TempDrive t('T');
  setCurrentFolder("");
  std::string cwd = std::filesystem::current_path().string();
  std::string cur = currentFolder();
  ASSERT_GE(cur.size(), 3u);
  EXPECT_EQ(cur.back(), '\\');
  EXPECT_EQ(hostPath(".\\x"), (cwd == "/" ? "" : cwd) + "/x");
  setCurrentFolder("t:\\kit");
  EXPECT_EQ(currentFolder(), "T:\\kit\\");
}

TEST(WinPath, WindowsWildcardMasks) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "WK.DBF", true},       {"*.*", "README", true},      {"*.*", ".hidden", true},
      {"*.dbf", "wk.DBF", true},     {"*.dbf", "wk.dbf.bak", false}, {"*.cdx", "a.cdxx", false},
      {"rob*.*", "ROBOCZY.DBF", true}, {"rob*.*", "xrob.dbf", false}, {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},    {"*.", "README", true},       {"*.", "a.txt", false},
      {"wk.*", "WK", true},          {"*", "a.b.c", true},         {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},      {"*.dll", "x.DLL", true},
      {"\xB3*.txt", "\xA3\xF3\x64\x9F.txt", true},  // "ł*" matches "Łódź" (CP1250)
  };
  for (const auto& c : cases) EXPECT_EQ(matchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/win/fileops.h"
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

// A folder's trailing backslash: added once, removed once; "" is no folder and stays "".
TEST(WinPath, TrailingBackslashOfAFolder) {
  struct Case {
    const char* path;
    bool ends;
    const char* with;
    const char* without;
  } cases[] = {
      {"", false, "", ""},
      {"C:", false, "C:\\", "C:"},
      {"C:\\", true, "C:\\", "C:"},
      {"C:\\Tav", false, "C:\\Tav\\", "C:\\Tav"},
      {"C:\\Tav\\", true, "C:\\Tav\\", "C:\\Tav"},
      {"\\\\srv\\share\\\\", true, "\\\\srv\\share\\\\", "\\\\srv\\share\\"},  // only one goes
      {"\\", true, "\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(endsInBackslash(c.path), c.ends) << c.path;
    EXPECT_EQ(withBackslash(c.path), c.with) << c.path;
    EXPECT_EQ(withoutBackslash(c.path), c.without) << c.path;
  }
}

// The names a lookup keeps of a folder stay true: a change made behind the layer's back (as
// another process makes it) is seen by the very next lookup, whatever the case of the name.
TEST(WinPath, KeptNamesFollowChangesMadeBehindTheLayer) {
  namespace fs = std::filesystem;
  // More changes than one read of the folder's watch takes: the last of them counts too.
  const std::string longName(120, 'n');
  const std::string lastMade = "a/" + longName + "999.txt";
  const std::string lastMadeWin = "T:\\a\\" + std::string(120, 'N') + "999.TXT";
  struct Case {
    const char* name;
    std::vector<const char*> before;  // files written before the lookups (host paths)
    std::function<void(const TempDrive&)> change;
    std::vector<std::pair<const char*, const char*>> expect;  // Windows path -> host path or ""
  } cases[] = {
      {"a file made in another case", {"a/x.dbf"},
       [](const TempDrive& t) { t.write("a/Nowy.DBF", "n"); },
       {{"T:\\a\\NOWY.dbf", "a/Nowy.DBF"}, {"T:\\a\\x.dbf", "a/x.dbf"}}},
      {"a file deleted", {"a/x.dbf", "a/y.dbf"},
       [](const TempDrive& t) { fs::remove(t.host("a/x.dbf")); },
       {{"T:\\a\\X.DBF", ""}, {"T:\\a\\Y.DBF", "a/y.dbf"}}},
      {"a file renamed to another case", {"a/x.dbf"},
       [](const TempDrive& t) { fs::rename(t.host("a/x.dbf"), t.host("a/X.Dbf")); },
       {{"T:\\a\\x.dbf", "a/X.Dbf"}}},
      {"a folder renamed", {"a/b/x.dbf"},
       [](const TempDrive& t) { fs::rename(t.host("a/b"), t.host("a/C")); },
       {{"T:\\a\\b\\x.dbf", ""}, {"T:\\a\\b", ""}, {"T:\\a\\c\\X.DBF", "a/C/x.dbf"}}},
      {"a folder deleted and made again", {"a/b/x.dbf"},
       [](const TempDrive& t) {
         fs::remove_all(t.host("a/b"));
         t.write("a/B/Y.dbf", "y");
       },
       {{"T:\\a\\b\\x.dbf", ""}, {"T:\\a\\b\\y.dbf", "a/B/Y.dbf"}}},
      {"two names exchanged, one then removed", {"a/x.dbf", "a/b/kopia.tmp"},
       [](const TempDrive& t) {
         // A file system that cannot exchange names gets the plain rename the layer falls
         // back to.
         if (::renameat2(AT_FDCWD, t.host("a/b/kopia.tmp").c_str(), AT_FDCWD,
                         t.host("a/x.dbf").c_str(), RENAME_EXCHANGE) != 0) {
           ASSERT_TRUE(errno == EINVAL || errno == ENOSYS) << std::strerror(errno);
           fs::rename(t.host("a/b/kopia.tmp"), t.host("a/x.dbf"));
         }
         fs::remove(t.host("a/b/kopia.tmp"));
       },
       {{"T:\\a\\X.DBF", "a/x.dbf"}, {"T:\\a\\b\\kopia.tmp", ""}}},
      {"a folder moved in from elsewhere", {"a/x.dbf", "elsewhere/d/z.dbf"},
       [](const TempDrive& t) { fs::rename(t.host("elsewhere/d"), t.host("a/D")); },
       {{"T:\\a\\d\\Z.DBF", "a/D/z.dbf"}, {"T:\\elsewhere\\d\\z.dbf", ""}}},
      {"a thousand files made, then one deleted", {"a/x.dbf"},
       [&](const TempDrive& t) {
         for (int i = 0; i < 1000; ++i) t.write("a/" + longName + std::to_string(i) + ".txt", "");
         fs::remove(t.host("a/x.dbf"));
       },
       {{"T:\\a\\X.DBF", ""}, {lastMadeWin.c_str(), lastMade.c_str()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive t('T');
    for (const char* f : c.before) t.write(f, "0");
    // Every folder on the way is listed and its names kept.
    for (const auto& e : c.expect) tav::win::exists(e.first);
    for (const char* f : c.before) EXPECT_TRUE(tav::win::exists(std::string("T:\\") + f));
    c.change(t);
    // Looked up together, first after the change, the paths answer as each does alone.
    std::vector<std::string> wins;
    bool anyThere = false;
    for (const auto& [win, host] : c.expect) {
      wins.emplace_back(win);
      anyThere = anyThere || *host != '\0';
    }
    const auto together = detail::resolveAll(wins);
    ASSERT_EQ(together.size(), wins.size());
    for (std::size_t i = 0; i < wins.size(); ++i) {
      SCOPED_TRACE(wins[i]);
      ASSERT_TRUE(together[i].has_value());
      EXPECT_EQ(together[i]->found, *c.expect[i].second != '\0');
      if (together[i]->found) {
        EXPECT_EQ(together[i]->host, t.host(c.expect[i].second));
      }
    }
    EXPECT_EQ(existsAny(wins), anyThere);
    EXPECT_FALSE(existsAny(std::vector<std::string>{"T:\\a\\none.cdx", "T:\\none\\x.dbf"}));
    for (const auto& [win, host] : c.expect) {
      SCOPED_TRACE(win);
      EXPECT_EQ(tav::win::exists(win), *host != '\0');
      if (*host) {
        EXPECT_EQ(hostPath(win), t.host(host));
      }
    }
  }
}

// A forked child keeps names of its own: its lookups do not take the changes the parent is to
// be told of.
TEST(WinPath, AForkedChildLeavesTheParentsNamesTrue) {
  TempDrive t('T');
  t.write("a/x.dbf", "0");
  ASSERT_TRUE(tav::win::exists("T:\\a\\x.dbf"));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    t.write("a/Child.txt", "c");
    const bool ok = tav::win::exists("T:\\a\\CHILD.TXT") && !tav::win::exists("T:\\a\\missing") &&
                    tav::win::exists("T:\\a\\X.DBF");
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(hostPath("T:\\a\\child.TXT"), t.host("a/Child.txt"));
}

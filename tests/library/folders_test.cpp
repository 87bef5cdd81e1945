/*
 * Tests the folder helpers on a TempDrive that maps a Windows drive letter onto a host folder:
 * t.win gives the Windows path of a relative name, while t.host, t.has and t.read work on the host
 * side. The current folder and the UNC root are set through tav::win hooks, and every test that
 * sets the UNC root clears it again at its end so the next test starts without one. A
 * RecordingTime is constructed before each DEL_ALL_DIR or DEL_KAT call, and one test checks the
 * pauses it records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "library/fileops.h"
#include "library/folders.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"

using namespace tav::library;
using tav::test::RecordingTime;
using tav::test::TempDrive;

TEST(Makedir, CreatesEveryMissingLevel) {
  TempDrive t('T');
  // The current folder is set before kit exists; relative paths later resolve against it, so
  // "r\\s" must end up as kit/r/s.
  tav::win::setCurrentFolder(t.win("kit\\"));
  t.makeDir("kit");
  EXPECT_EQ(MAKEDIR(t.win("a\\b\\c\\")), 0);
  EXPECT_TRUE(t.has("a/b/c"));
  // Without a trailing backslash the same nested path gives a nonzero result and creates not even
  // its first level.
  EXPECT_NE(MAKEDIR(t.win("A\\B\\C")), 0);
  EXPECT_FALSE(t.has("A"));
  EXPECT_EQ(MAKEDIR("r\\s"), 0);
  EXPECT_TRUE(t.has("kit/r/s"));
  // Empty, blank or backslash-only paths give no result at all, which the test tells apart from
  // both 0 and a failure code.
  for (const char* p : {"", "   ", "\\", " \\ "}) EXPECT_EQ(MAKEDIR(p), std::nullopt) << p;
  // The drive root itself yields a value, but a nonzero one.
  auto root = MAKEDIR(t.win(""));
  ASSERT_TRUE(root.has_value());
  EXPECT_NE(*root, 0);
}

TEST(Makedir, UncServerAndShareAreNotCreated) {
  TempDrive t('T');
  t.makeDir("unc/srv/share");
  // The UNC root maps \\server\share onto host folders under unc; only srv/share exists there, so
  // a path under another server must fail rather than create that server and share.
  tav::win::setUncRoot(t.host("unc"));
  EXPECT_EQ(MAKEDIR("\\\\srv\\share\\dir\\sub\\"), 0);
  EXPECT_TRUE(t.has("unc/srv/share/dir/sub"));
  EXPECT_NE(MAKEDIR("\\\\other\\share\\dir"), 0);
  EXPECT_FALSE(t.has("unc/other"));
  tav::win::setUncRoot("");
}

TEST(DelAllDir, RemovesTheWholeTree) {
  TempDrive t('T');
  t.write("firma1/a.dbf", "x");
  t.write("firma1/ro.dbf", "x");
  t.write("firma1/.hidden", "x");
  t.write("firma1/sub/ro_dir/deep.txt", "x");
  // Read-only files, a read-only folder and a hidden file are all in the tree; the path is given
  // in upper case with a trailing backslash, and the lower-case host tree must still be gone.
  t.makeReadOnly("firma1/ro.dbf");
  t.makeReadOnly("firma1/sub/ro_dir/deep.txt");
  t.makeReadOnly("firma1/sub/ro_dir");
  RecordingTime time;
  DEL_ALL_DIR(t.win("FIRMA1\\"));
  EXPECT_FALSE(t.has("firma1"));
}

TEST(DelAllDir, AFileThatStaysKeepsItsFolders) {
  TempDrive t('T');
  t.write("f/a.txt", "x");
  t.write("f/s/busy.txt", "x");
  t.write("f/s/other.txt", "x");
  t.write("f/t/x.txt", "x");
  // BusyFile keeps busy.txt from being removed while it lives; its folder s must then stay, while
  // the other files and the folder t are removed.
  tav::win::testhooks::BusyFile busy(t.win("f\\s\\busy.txt"));
  RecordingTime time;
  DEL_ALL_DIR(t.win("f"));
  EXPECT_TRUE(t.has("f/s/busy.txt"));
  EXPECT_FALSE(t.has("f/s/other.txt"));
  EXPECT_FALSE(t.has("f/a.txt"));
  EXPECT_FALSE(t.has("f/t"));
  // The test pins the exact pause record: eleven pauses, each of 2.
  EXPECT_EQ(time.pauses, std::vector<int>(11, 2));
}

TEST(DelAllDir, RefusesRootsAndNeverFollowsLinks) {
  TempDrive t('T');
  TempDrive outside('U');
  t.write("kit/k.txt", "x");
  t.write("tree/a.txt", "x");
  t.makeDir("unc/srv/share");
  t.write("unc/srv/share/s.txt", "x");
  outside.write("data/precious.dbf", "x");
  std::filesystem::create_directory_symlink(outside.host("data"), t.host("tree/link"));
  std::filesystem::create_symlink(outside.host("data/precious.dbf"), t.host("tree/file_link"));
  std::filesystem::create_directory_symlink(outside.host("data"), t.host("top_link"));
  tav::win::setCurrentFolder(t.win("kit\\"));
  tav::win::setUncRoot(t.host("unc"));
  RecordingTime time;
  // These name an empty path, roots, paths that climb above the drive, a UNC share and a bare
  // server; none may remove anything, so the kit folder (the current folder) and the share's file
  // survive.
  for (const char* p : {"", "\\", "T:\\", "t:\\..", "..\\..", "\\\\srv\\share\\", "\\\\srv"})
    DEL_ALL_DIR(p);
  EXPECT_TRUE(t.has("kit/k.txt"));
  EXPECT_TRUE(t.has("unc/srv/share/s.txt"));
  // tree holds a folder link and a file link leading to drive U, and top_link is itself a link;
  // all three go, while the file they lead to keeps its content.
  DEL_ALL_DIR(t.win("tree"));
  DEL_ALL_DIR(t.win("top_link\\"));
  EXPECT_FALSE(t.has("tree"));
  EXPECT_FALSE(t.has("top_link"));
  EXPECT_EQ(outside.read("data/precious.dbf"), "x");
  tav::win::setUncRoot("");
}

TEST(DelAllDir, HostNamesHoldingABackslashStayInsideTheTree) {
  // A host file may be named "..\victim.txt"; as a Windows name it would lead out of its
  // folder.
  TempDrive t('T');
  t.write("a/victim.txt", "precious");
  t.write("a/tree/sub/x.txt", "x");
  // The first odd name sits in tree, the second in sub; read as Windows paths, both would climb to
  // a/victim.txt.
  const std::string odd = t.hostRoot() + "/a/tree/..\\victim.txt";
  std::ofstream(odd) << "x";
  std::ofstream(t.hostRoot() + "/a/tree/sub/x\\..\\..\\..\\victim.txt") << "x";
  RecordingTime time;
  DEL_KAT(t.win("a\\tree\\sub"));
  EXPECT_EQ(t.read("a/victim.txt"), "precious");
  EXPECT_FALSE(t.has("a/tree/sub/x.txt"));
  DEL_ALL_DIR(t.win("a\\tree"));
  EXPECT_EQ(t.read("a/victim.txt"), "precious");
  EXPECT_TRUE(std::filesystem::exists(odd));  // unreachable by a Windows path, so it stays
}

// Whether a folder holds nothing but files of given names: such a folder (a self-test's scratch
// folder, a firm runner's work folder) is the installer's to remove, any other stays.
TEST(FilesNamed, TellAFolderOfTheseNamesOnlyFromOneHoldingMore) {
  TempDrive t('T');
  const auto ours = [](std::string_view n) { return n == "a.dbf" || n == "b.cdx"; };
  // nothingElse is what both calls should report: true only when the folder holds no entry other
  // than files that ours accepts; a missing folder counts as true.
  struct Case {
    const char* folder;
    std::vector<std::string> files, folders;  // made in the folder
    std::vector<std::string> named;           // the files found of those names
    bool nothingElse;
  } cases[] = {
      {"only", {"a.dbf", "b.cdx"}, {}, {"a.dbf", "b.cdx"}, true},
      {"empty", {}, {}, {}, true},
      {"missing", {}, {}, {}, true},
      {"other", {"a.dbf", "notatki.txt"}, {}, {"a.dbf"}, false},
      {"case", {"A.DBF"}, {}, {}, false},  // names as listed: the test decides the case
      {"folder", {"a.dbf"}, {"b.cdx"}, {"a.dbf"}, false},
      {"emptysub", {}, {"x"}, {}, false},
      {"hidden", {"b.cdx", ".notatki"}, {}, {"b.cdx"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string rel = c.folder;
    // The missing case is never created, so both calls see a folder that does not exist.
    if (rel != "missing") t.makeDir(rel);
    for (const std::string& f : c.files) t.write(rel + "/" + f, "x");
    for (const std::string& d : c.folders) t.makeDir(rel + "/" + d);
    const std::string folder = t.win(rel + "\\");
    std::vector<std::string> expected;
    // Found files are expected as full Windows paths: the folder path with its trailing backslash,
    // followed by the name.
    for (const std::string& n : c.named) expected.push_back(folder + n);

    NamedFiles found = filesNamed(folder, ours);
    // Sorted so the comparison does not depend on the listing order.
    std::sort(found.files.begin(), found.files.end());
    EXPECT_EQ(found.files, expected);
    EXPECT_EQ(found.nothingElse, c.nothingElse);
    std::optional<std::vector<std::string>> only = onlyFilesNamed(folder, ours);
    // onlyFilesNamed gives a list only when filesNamed reports nothingElse, and then the same
    // files.
    EXPECT_EQ(only.has_value(), c.nothingElse);
    if (only && c.nothingElse) {
      std::sort(only->begin(), only->end());
      EXPECT_EQ(*only, expected);
    }
    // Asking removes nothing.
    for (const std::string& f : c.files) EXPECT_TRUE(t.has(rel + "/" + f)) << f;
    for (const std::string& d : c.folders) EXPECT_TRUE(t.has(rel + "/" + d)) << d;
  }
}

TEST(MakeUrl, WritesTheInternetShortcutByteForByte) {
  TempDrive t('T');
  MAKE_URL(t.win("tav.url"), "https://example.com/a?b=1");
  EXPECT_EQ(t.read("tav.url"), "[InternetShortcut]\r\nURL=https://example.com/a?b=1\r\n");
  // 18 for the section header, 2 for its CRLF, 4 for "URL=", 25 for the address and 2 for the
  // final CRLF: no byte-order mark and no further line.
  EXPECT_EQ(t.read("tav.url").size(), 18u + 2 + 4 + 25 + 2);
}

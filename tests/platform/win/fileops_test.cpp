#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/error.h"
#include "platform/win/fileops.h"
#include "platform/win/file.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

using namespace tav::win;
using tav::test::TempDrive;

namespace {

std::string listing(const std::vector<DirEntry>& entries) {
  std::string s;
  for (const auto& e : entries) s += e.name + ":" + e.attrs + " ";
  return s;
}

}  // namespace

TEST(WinFileOps, ListingWithMasksAndAttributeLetters) {
  TempDrive t('T');
  t.write("k/WK.DBF", "12345");
  t.write("k/a.cdx", "");
  t.write("k/README", "");
  t.write("k/.hidden", "");
  t.write("k/ro.txt", "");
  t.makeDir("k/Sub.dbf");
  t.makeDir("k/ro_dir");
  t.makeReadOnly("k/ro.txt");
  t.makeReadOnly("k/ro_dir");
  std::filesystem::create_directory_symlink("/", t.host("k/link"));

  EXPECT_EQ(listing(listFolder(t.win("K\\*.*"))), "a.cdx: README: ro.txt:R WK.DBF: ");
  EXPECT_EQ(listing(listFolder(t.win("k\\*.dbf"), "D")), "Sub.dbf:D WK.DBF: ");
  EXPECT_EQ(listing(listFolder(t.win("k\\*.*"), "DHS")),
            ".:D ..:D .hidden:H a.cdx: link:D README: ro.txt:R ro_dir:RD Sub.dbf:D WK.DBF: ");
  EXPECT_EQ(listing(listFolder(t.win("k\\*."), "D")), "link:D README: ro_dir:RD ");
  EXPECT_EQ(listing(listFolder(t.win("k\\"))), "a.cdx: README: ro.txt:R WK.DBF: ");
  EXPECT_TRUE(listFolder(t.win("missing\\*.*"), "D").empty());
  EXPECT_EQ(listing(listFolder(t.win("*.*"), "D")), "k:D ");  // a root lists no "." or ".."

  auto entries = listFolder(t.win("k\\w*.*"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 5u);
  auto links = listFolder(t.win("k\\link"), "D");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].link);
  EXPECT_EQ(attributes(t.win("k\\sub.DBF")), "D");
  EXPECT_EQ(attributes(t.win("k")), "D");
  EXPECT_FALSE(attributes(t.win("k\\none")).has_value());
}

TEST(WinFileOps, ListingNamesAreAnsi) {
  TempDrive t('T');
  t.write("p/\xC5\xBC\xC3\xB3\xC5\x82w.txt", "");  // "żółw.txt" on the host
  auto e = listFolder(t.win("p\\*.txt"));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].name, "\xBF\xF3\xB3w.txt");  // CP1250
  EXPECT_TRUE(exists(t.win("p\\") + e[0].name));
}

TEST(WinFileOps, ReadOnlyAttributeStopsEraseUntilCleared) {
  TempDrive t('T');
  t.write("f.txt", "x");
  EXPECT_EQ(setAttributes(t.win("F.TXT"), "+R"), 0);
  EXPECT_EQ(attributes(t.win("f.txt")), "R");
  EXPECT_EQ(erase(t.win("f.txt")), kErrAccessDenied);
  EXPECT_EQ(setAttributes(t.win("f.txt"), "-R-H-S"), 0);
  EXPECT_EQ(attributes(t.win("f.txt")), "");
  EXPECT_EQ(erase(t.win("f.txt")), 0);
  EXPECT_EQ(erase(t.win("f.txt")), kErrFileNotFound);
  EXPECT_EQ(erase(t.win("no\\f.txt")), kErrPathNotFound);
  EXPECT_EQ(setAttributes(t.win("f.txt"), "-R"), kErrFileNotFound);
}

TEST(WinFileOps, FolderCreationAndRemovalCodes) {
  TempDrive t('T');
  t.write("full/x", "");
  t.write("file", "");
  struct Case {
    int (*op)(std::string_view);
    std::string path;
    int code;
  } cases[] = {
      {mkdir, t.win("a\\"), 0},
      {mkdir, t.win("A"), kErrAlreadyExists},
      {mkdir, t.win("x\\y"), kErrPathNotFound},
      {mkdir, t.win(""), kErrAccessDenied},
      {mkdir, "Q:\\a", kErrPathNotFound},
      {rmdir, t.win("full"), kErrDirNotEmpty},
      {rmdir, t.win("file"), 267},
      {rmdir, t.win("none"), kErrFileNotFound},
      {rmdir, t.win("A\\"), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(c.path), c.code) << c.path;
  EXPECT_FALSE(t.has("a"));
  EXPECT_FALSE(t.has("x"));
}

TEST(WinFileOps, UncServersAndSharesAreNeverCreated) {
  TempDrive t('T');
  t.makeDir("unc/srv/share");
  setUncRoot(t.host("unc"));
  EXPECT_EQ(mkdir("\\\\srv"), kErrAlreadyExists);
  EXPECT_EQ(mkdir("\\\\srv\\share\\"), kErrAlreadyExists);
  EXPECT_NE(mkdir("\\\\other\\share"), 0);
  EXPECT_FALSE(t.has("unc/other"));
  EXPECT_EQ(mkdir("\\\\srv\\share\\tav"), 0);
  EXPECT_TRUE(t.has("unc/srv/share/tav"));
  setUncRoot("");
}

TEST(WinFileOps, CopyReplacesTargetOfAnySpelling) {
  TempDrive t('T');
  t.write("src/WK.DBF", "new data");
  t.write("dst/WK.DBF", "old");
  t.makeReadOnly("src/WK.DBF");
  copy(t.win("src\\WK.DBF"), t.win("dst\\wk.dbf"));
  EXPECT_EQ(t.read("dst/WK.DBF"), "new data");
  EXPECT_FALSE(t.has("dst/wk.dbf"));
  EXPECT_EQ(attributes(t.win("dst\\wk.dbf")), "R");  // the read-only attribute travels
  EXPECT_EQ(fileTime(t.win("dst\\wk.dbf")), fileTime(t.win("src\\wk.dbf")));
  EXPECT_EQ(fileSize(t.win("dst\\wk.dbf")), 8u);
  try {
    copy(t.win("src\\none.dbf"), t.win("dst\\none.dbf"));
    FAIL() << "copy of a missing file succeeded";
  } catch (const tav::RuntimeError& e) {
    EXPECT_EQ(e.osCode, kErrFileNotFound);
  }
  // A copy onto itself is refused without harm.
  ASSERT_EQ(setAttributes(t.win("src\\WK.DBF"), "-R"), 0);
  EXPECT_THROW(copy(t.win("src\\WK.DBF"), t.win("SRC\\wk.dbf")), tav::RuntimeError);
  EXPECT_EQ(t.read("src/WK.DBF"), "new data");
}

TEST(WinFileOps, RenameRules) {
  TempDrive t('T');
  t.write("d/WK.DBF", "1");
  t.write("d/other", "2");
  EXPECT_EQ(rename(t.win("d\\WK.DBF"), t.win("d\\OTHER")), kErrAlreadyExists);
  EXPECT_EQ(rename(t.win("d\\wk.dbf"), t.win("d\\wk.dbf")), 0);  // change of case
  EXPECT_TRUE(t.has("d/wk.dbf"));
  EXPECT_FALSE(t.has("d/WK.DBF"));
  EXPECT_EQ(rename(t.win("d\\wk.dbf"), t.win("d\\OTHER"), true), 0);
  EXPECT_EQ(t.read("d/other"), "1");
  EXPECT_EQ(rename(t.win("d\\none"), t.win("d\\x")), kErrFileNotFound);
  EXPECT_EQ(rename(t.win("d"), t.win("e")), 0);  // folders too
  EXPECT_TRUE(t.has("e/other"));
}

TEST(WinFileOps, DriveListHoldsTheMappedDrives) {
  TempDrive t('T');
  auto drives = driveList();
  auto it = std::find_if(drives.begin(), drives.end(), [](auto& d) { return d.letter == 'T'; });
  ASSERT_NE(it, drives.end());
  EXPECT_NE(it->type, kDriveNoRoot);
  EXPECT_NE(it->type, kDriveUnknown);
  EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end(),
                             [](auto& a, auto& b) { return a.letter < b.letter; }));
  mapDrive('U', t.host("u"));
  std::filesystem::remove(t.host("u"));
  EXPECT_EQ(driveType('U'), kDriveNoRoot);
  EXPECT_EQ(driveType('V'), kDriveNoRoot);
  mapDrive('U', "");
}

// The change counter of crash tests: a path counts the changes of that file or below that
// folder; a mask ("*" within a part) those of every file or folder it matches, and below.
TEST(WinChangeCounter, PathsAndMasks) {
  TempDrive t('T');
  t.makeDir("d");
  auto changeAll = [&] {
    mkdir(t.win("d\\Test~123456"));
    for (const char* f : {"d\\~tav1f_2.tmp", "d\\~tav2a_3.tmp", "d\\other.tmp", "d\\Test~123456\\x.dbf"}) {
      File::open(t.win(f), Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways).close();
    }
    rename(t.win("d\\~tav1f_2.tmp"), t.win("d\\target.dbf"));
  };
  struct Case {
    const char* path;
    long changes;
  } cases[] = {{"d\\target.dbf", 1},       {"d\\~tav*.tmp", 2}, {"d\\Test~*", 2},
               {"d\\Test~*\\x.dbf", 1},    {"d\\*\\x.dbf", 1},  {"d\\", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::filesystem::remove_all(t.host("d"));
    t.makeDir("d");
    tav::win::testhooks::ChangeCounter counter(t.win(c.path), 0, true);
    changeAll();
    EXPECT_EQ(counter.count(), c.changes);
  }
}

// Only names of the temporary-name scheme are work names: names that merely begin and end as
// they do (a user's "~tav_notatki.tmp") are not.
TEST(WinFileOps, TemporaryNamesAreThoseTheSchemeGives) {
  TempDrive t('T');
  for (int i = 0; i < 3; ++i) {
    const std::string p = temporaryNameIn(t.win(""));
    EXPECT_TRUE(isTemporaryName(p.substr(p.rfind('\\') + 1))) << p;
  }
  EXPECT_TRUE(isTemporaryName("~TAV1A2B_FF.TMP"));
  for (const char* user : {"~tav_notatki.tmp", "~tav1a2b.tmp", "~tav1a2b_.tmp", "~tav_1.tmp", "~tavx1_2.tmp",
                           "~tav1_2.tmp.txt", "tav1_2.tmp", "~tav1_2.dbf", ""})
    EXPECT_FALSE(isTemporaryName(user)) << user;
}

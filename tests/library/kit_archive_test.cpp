/*
 * Tests PAKUJ_DO_ZIPA, which packs the kit in the current folder into install\<version>.zip under
 * a database folder, and MAKEZIP and ZIPMETRYKA beneath it. RecordingProgress stands in for the
 * progress frame and counts its restarts, steps and busy calls, while the fixture writes a kit
 * whose files the masks only partly select. ZIPMETRYKA reads back the archive's comment, and when
 * the host has unzip and zipinfo, they check the entry names, order and content.
 */
#include "library/kit_archive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/command.h"
#include "support/temp_drive.h"

namespace tav::library {
namespace {

struct RecordingProgress : Progress {
  // restart resets the step count, so steps counts only the advances since the last restart.
  void restart(double total, std::string_view caption) override {
    ++restarts;
    this->total = total;
    this->caption = caption;
    steps = 0;
  }
  void advance() override { ++steps; }
  void busy() override { ++busies; }
  int restarts = 0;
  int busies = 0;
  double total = 0;
  std::string caption;
  int steps = 0;
};

// A kit in K:\kit (the current folder) and a database folder K:\baza\.
class KitArchive : public ::testing::Test {
 protected:
  KitArchive() {
    // Some files are decoys: inny.exe, inne/plik.txt, the str/xml and str/zest files and the linux
    // runtime must not appear in the archive.
    for (const char* f : {
             "wb.dbf", "WK.DBF", "tav.exe", "un_tav.exe", "inny.exe", "ot4xb.dll",
             "czytaj.to/czytaj.txt", "pirwand/pit37.txt", "pirwand/PIT11.TXT", "mask/a.msk",
             "public/pub_dat.dbf", "str/nazwy.dbf", "str/ue.dbf", "str/xml/wzor.xml",
             "str/zest/z.txt", "txt/list.txt", "w001/d.dek", "xml/a.xml", "ksef/tav.ksef.exe",
             "ksef/en/r.dll", "ksef/runtimes/win-x64/native/e_sqlite3.dll",
             "ksef/runtimes/linux/native/x.so", "inne/plik.txt"})
      drive_.write(std::string("kit/") + f, std::string("content of ") + f);
    drive_.makeDir("baza");
    win::setCurrentFolder(drive_.win("kit\\"));
  }

  // The entries the kit masks select, in mask order.
  static std::vector<std::string> expectedEntries() {
    // Folder names take the case of the masks, not of the folders on disk, so kit/pirwand becomes
    // PIRWAND while ksef keeps its case; PIT11.TXT precedes pit37.txt within its folder.
    return {"wb.dbf",           "WK.DBF",           "czytaj.to/czytaj.txt", "PIRWAND/PIT11.TXT",
            "PIRWAND/pit37.txt", "MASK/a.msk",      "ot4xb.dll",            "tav.exe",
            "un_tav.exe",       "PUBLIC/pub_dat.dbf", "STR/nazwy.dbf",      "STR/ue.dbf",
            "TXT/list.txt",     "W001/d.dek",       "XML/a.xml",            "ksef/tav.ksef.exe",
            "ksef/en/r.dll",    "ksef/runtimes/win-x64/native/e_sqlite3.dll"};
  }

  std::string zipHost() const { return drive_.host("baza/install/26.01.001.zip"); }

  test::TempDrive drive_{'K'};
  RecordingProgress progress_;
};

TEST_F(KitArchive, ArchivesExactlyWhatTheMasksSelectInMaskOrder) {
  drive_.write("baza/install/25.12.003.zip", "an older archive");
  drive_.write("baza/install/notatka.txt", "x");
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);

  // The older archive and the unrelated note are gone: the install folder keeps only the new
  // archive.
  EXPECT_EQ(drive_.names("baza/install"), std::vector<std::string>{"26.01.001.zip"});
  EXPECT_EQ(progress_.restarts, 1);
  EXPECT_EQ(progress_.caption, "Przygotowanie pliku ZIP...");
  // One restart whose total is the entry count, then one step per entry, 18 here.
  EXPECT_EQ(progress_.total, double(expectedEntries().size()));
  EXPECT_EQ(progress_.steps, int(expectedEntries().size()));
  EXPECT_GT(progress_.busies, 0);  // the window's events ran while the archive was written
  // ZIPMETRYKA reads the archive's comment; a missing file yields an empty string.
  EXPECT_EQ(ZIPMETRYKA(drive_.win("baza\\install\\26.01.001.zip")), "TAVQuendris");
  EXPECT_EQ(ZIPMETRYKA(drive_.win("baza\\install\\brak.zip")), "");

  if (!test::haveProgram("unzip") || !test::haveProgram("zipinfo")) GTEST_SKIP() << "unzip missing";
  std::vector<std::string> listed;
  std::string names = test::runCommand("zipinfo -1 '" + zipHost() + "'");
  // Only lines ended by a newline are kept; zipinfo -1 ends each name with one.
  for (std::size_t s = 0, e; (e = names.find('\n', s)) != std::string::npos; s = e + 1)
    listed.push_back(names.substr(s, e - s));
  EXPECT_EQ(listed, expectedEntries());
  EXPECT_NE(test::runCommand("unzip -l '" + zipHost() + "'").find("TAVQuendris"), std::string::npos);
  // The second line of the zipinfo -z output is the archive comment.
  EXPECT_EQ(test::runCommand("zipinfo -z '" + zipHost() + "' | sed -n 2p"), "TAVQuendris\n");
  EXPECT_NE(test::runCommand("unzip -t '" + zipHost() + "' 2>&1").find("No errors detected"),
            std::string::npos);
  EXPECT_EQ(test::runCommand("unzip -p '" + zipHost() + "' 'ksef/en/r.dll'"),
            "content of ksef/en/r.dll");
}

TEST_F(KitArchive, AnArchiveOfTheVersionIsLeftAsItIs) {
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);
  drive_.write("baza/install/inny.txt", "kept");
  struct stat before {};
  ASSERT_EQ(::stat(zipHost().c_str(), &before), 0);
  RecordingProgress second;
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", second);
  struct stat after {};
  ASSERT_EQ(::stat(zipHost().c_str(), &after), 0);
  // Same inode and modification time: the existing archive of this version is neither rewritten
  // nor replaced, the other file beside it stays, and the second progress sees no restart or step.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_TRUE(drive_.has("baza/install/inny.txt"));
  EXPECT_EQ(second.restarts + second.steps, 0);
}

TEST_F(KitArchive, AFileThatCannotBeAddedLeavesNoArchiveAndStopsTheAdds) {
  drive_.write("baza/install/25.12.003.zip", "an older archive");
  // pit37.txt is the fifth entry in mask order, so the run fails there after five steps.
  win::testhooks::BusyFile busy(drive_.win("kit\\PIRWAND\\pit37.txt"));
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);
  // The failed run also took away the older archive.
  EXPECT_TRUE(drive_.names("baza/install").empty()) << "no archive, no temporary file";
  EXPECT_EQ(progress_.steps, 5) << "the fifth file failed; none after it was tried";
  busy.release();
  // The next installation tries again.
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);
  EXPECT_EQ(ZIPMETRYKA(drive_.win("baza\\install\\26.01.001.zip")), "TAVQuendris");
}

TEST_F(KitArchive, AnArchiveThatCannotBeWrittenLeavesNoFileOfItsName) {
  // DiskSpace limits the space of the database folder so the archive cannot be written; every
  // entry is still stepped through, and no partial archive is left.
  win::testhooks::DiskSpace space(drive_.win("baza\\"), 300);
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);
  EXPECT_EQ(progress_.steps, int(expectedEntries().size()));
  EXPECT_TRUE(drive_.names("baza/install").empty());
}

TEST_F(KitArchive, NoMatchingFileGivesNoArchiveAndLeavesTheFrameAlone) {
  drive_.write("baza/install/25.12.003.zip", "an older archive");
  drive_.makeDir("pusty");
  win::setCurrentFolder(drive_.win("pusty\\"));
  // With nothing to pack no archive is made, the older one still goes, and the frame is never
  // restarted.
  PAKUJ_DO_ZIPA(drive_.win("baza\\"), "26.01.001", progress_);
  EXPECT_TRUE(drive_.names("baza/install").empty());
  EXPECT_EQ(progress_.restarts, 0);
  // MAKEZIP returns false and creates no file when its masks match nothing.
  EXPECT_FALSE(MAKEZIP(drive_.win("x.zip"), {".\\*.*"}, progress_));
  EXPECT_FALSE(drive_.has("x.zip"));
}

TEST_F(KitArchive, MakeZipTakesItsLabelAndOneFolderLevelPerMask) {
  // The label argument takes the place of the default text after TAV in the comment; each entry's
  // folder is spelled as in its mask, str in lower case and STR/XML in upper case, and the .dbf
  // mask takes no file from str's subfolders.
  ASSERT_TRUE(MAKEZIP(drive_.win("baza\\s.zip"), {".\\str\\*.dbf", ".\\STR\\XML\\*.*"}, progress_,
                      "Test"));
  EXPECT_EQ(ZIPMETRYKA(drive_.win("baza\\s.zip")), "TAVTest");
  if (!test::haveProgram("zipinfo")) return;
  EXPECT_EQ(test::runCommand("zipinfo -1 '" + drive_.host("baza/s.zip") + "'"),
            "str/nazwy.dbf\nstr/ue.dbf\nSTR/XML/wzor.xml\n");
}

}  // namespace
}  // namespace tav::library

/*
 * Tests the library's file routines on a temporary drive: deleting with retries, single and folder
 * copies, byte comparison, folder deletion and creation, failure reporting, and whole-file writes
 * and reads. Each test builds its files with TempDrive and makes some of them busy or read-only
 * through the platform test hooks. A RecordingTime records the pauses that retries take instead of
 * waiting, so their counts and lengths can be checked exactly. Paths reach the routines as Windows
 * paths from t.win, and results are read back on the host through names, read and has.
 */
#include <gtest/gtest.h>


#include <filesystem>
#include <functional>
#include <optional>

#include "library/fileops.h"
#include "platform/core/codepage.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"

using namespace tav::library;
using tav::test::RecordingTime;
using tav::test::TempDrive;
using tav::win::testhooks::BusyFile;

using Names = std::vector<std::string>;

// A missing file counts as deleted, and a name in other capitals still finds plain.txt. The
// read-only file takes two pauses of 2, and the busy one takes eleven pauses of 2 before the call
// gives up and returns false.
TEST(DelFile, RetriesWithCountedPauses) {
  TempDrive t('T');
  t.write("plain.txt", "x");
  t.write("ro.txt", "x");
  t.write("busy.txt", "x");
  t.makeReadOnly("ro.txt");
  struct Case {
    const char* name;
    bool result;
    std::vector<int> pauses;
  } cases[] = {
      {"missing.txt", true, {}},
      {"PLAIN.TXT", true, {}},
      {"ro.txt", true, {2, 2}},  // attribute cleared in pass 1, gone in pass 2
      {"busy.txt", false, std::vector<int>(11, 2)},
  };
  // The hold lasts the whole loop, so busy.txt is still held when its case runs and is the only
  // file left at the end.
  BusyFile busy(t.win("busy.txt"));
  for (const auto& c : cases) {
    // A fresh recorder for each case, so each expected list holds only the pauses of that one
    // call.
    RecordingTime time;
    EXPECT_EQ(DEL_FILE(t.win(c.name)), c.result) << c.name;
    EXPECT_EQ(time.pauses, c.pauses) << c.name;
  }
  EXPECT_EQ(t.names(""), Names{"busy.txt"});
}

// Every pass before the release fails, yet the call returns true because the file is gone by the
// end of its passes.
TEST(DelFile, FileReleasedDuringTheLastPassCountsAsDeleted) {
  TempDrive t('T');
  t.write("busy.txt", "x");
  BusyFile busy(t.win("busy.txt"));
  RecordingTime time;
  time.onPause = [&](int count) {
    if (count == 11) busy.release();  // before the erase of the tenth pass
  };
  EXPECT_TRUE(DEL_FILE(t.win("busy.txt")));
  EXPECT_FALSE(t.has("busy.txt"));
}

// A target ending in a backslash is a folder, and the copy takes the source's own name, c.txt. A
// relative source is resolved against the current folder. A copy that succeeds at once makes no
// pauses.
TEST(Fcopy, TargetFolderReceivesTheSourceName) {
  TempDrive t('T');
  t.write("kit/a/b/c.txt", "abc");
  t.makeDir("x");
  tav::win::setCurrentFolder(t.win("kit\\"));
  RecordingTime time;
  EXPECT_TRUE(FCOPY("a\\b\\c.txt", t.win("x\\")));
  EXPECT_EQ(t.read("x/c.txt"), "abc");
  tav::win::setCurrentFolder(t.win("kit\\a\\b\\"));
  EXPECT_TRUE(FCOPY("c.txt", t.win("y.txt")));
  EXPECT_EQ(t.read("y.txt"), "abc");
  EXPECT_TRUE(time.pauses.empty());
  EXPECT_EQ(t.names("x"), Names{"c.txt"});
}

// Three failures that must leave dst holding only the old file. A missing source gives ten pauses
// of 5.
TEST(Fcopy, FailedCopyKeepsTheOldTarget) {
  TempDrive t('T');
  t.write("src/new.dbf", "new");
  t.write("dst/old.dbf", "old");
  {
    RecordingTime time;
    EXPECT_FALSE(FCOPY(t.win("src\\missing.dbf"), t.win("dst\\old.dbf")));
    EXPECT_EQ(time.pauses, std::vector<int>(10, 5));
  }
  {
    BusyFile busy(t.win("dst\\old.dbf"));
    RecordingTime time;
    EXPECT_FALSE(FCOPY(t.win("src\\new.dbf"), t.win("dst\\old.dbf")));
    // Each of the ten attempts runs a full delete of the held target, eleven pauses of 2, and then
    // pauses 5: 10 × 27 = 270.
    EXPECT_EQ(time.total(), 10 * (11 * 2 + 5));  // each attempt tries to delete the target
  }
  {
    tav::win::testhooks::ReadOnlyFolder ro(t.win("dst"));
    RecordingTime time;
    EXPECT_FALSE(FCOPY(t.win("src\\new.dbf"), t.win("dst\\old.dbf")));
  }
  EXPECT_EQ(t.read("dst/old.dbf"), "old");
  EXPECT_EQ(t.names("dst"), Names{"old.dbf"});  // no temporary file left behind
}

// The target differs only in capitals, and in the second call it is the same file reached through
// its folder. Both calls are refused without a pause and without touching the file.
TEST(Fcopy, CopyOntoItselfIsRefused) {
  TempDrive t('T');
  t.write("d/WK.DBF", "data");
  RecordingTime time;
  EXPECT_FALSE(FCOPY(t.win("d\\WK.DBF"), t.win("D\\wk.dbf")));
  EXPECT_FALSE(FCOPY(t.win("d\\WK.DBF"), t.win("d\\")));
  EXPECT_EQ(t.read("d/WK.DBF"), "data");
  EXPECT_EQ(t.names("d"), Names{"WK.DBF"});
  EXPECT_TRUE(time.pauses.empty());
}

// The target is given as A.TXT, but the file keeps its existing spelling a.txt, and no second
// entry appears.
TEST(Fcopy, ReplacesAReadOnlyTarget) {
  TempDrive t('T');
  t.write("src/a.txt", "new");
  t.write("dst/a.txt", "old");
  t.makeReadOnly("dst/a.txt");
  RecordingTime time;
  EXPECT_TRUE(FCOPY(t.win("src\\a.txt"), t.win("dst\\A.TXT")));
  EXPECT_EQ(t.read("dst/a.txt"), "new");
  EXPECT_EQ(t.names("dst"), Names{"a.txt"});
}

// Files of several pieces, a difference in the last piece, sizes that differ by one byte.
TEST(SameBytes, ComparesWholeFilesPieceByPiece) {
  // big is two full pieces plus 10 bytes, so it is read as three pieces. c.bin differs only in its
  // last byte, d.bin is one byte longer, and e/f are empty. Each pair is checked in both orders,
  // and a missing file on either side is never the same.
  TempDrive t('T');
  const std::string big(2 * tav::win::kCopyPiece + 10, 'x');
  std::string lastDiffers = big;
  lastDiffers.back() = 'y';
  t.write("a.bin", big);
  t.write("b.bin", big);
  t.write("c.bin", lastDiffers);
  t.write("d.bin", big + "x");
  t.write("e.bin", "");
  t.write("f.bin", "");
  struct Progressing : Progress {
    void restart(double, std::string_view) override {}
    void advance() override {}
    void busy() override { ++busies; }
    int busies = 0;
  };
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"a.bin", "B.BIN", true}, {"a.bin", "c.bin", false}, {"c.bin", "a.bin", false},
      {"a.bin", "d.bin", false}, {"d.bin", "a.bin", false}, {"e.bin", "f.bin", true},
      {"e.bin", "a.bin", false}, {"a.bin", "missing.bin", false}, {"missing.bin", "a.bin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameBytes(t.win(c.a), t.win(c.b)), c.same) << c.a << " " << c.b;
    Progressing progress;
    EXPECT_EQ(sameBytes(t.win(c.a), t.win(c.b), &progress), c.same) << c.a << " " << c.b;
  }
  // Each piece compared tells the progress that work goes on.
  Progressing progress;
  EXPECT_TRUE(sameBytes(t.win("a.bin"), t.win("b.bin"), &progress));
  // Two full pieces and one 10-byte piece make three busy calls.
  EXPECT_EQ(progress.busies, 3);
}

// The pattern matches regardless of capitals, so B.CDX goes too. The folder sub.cdx matches the
// pattern but is neither removed nor entered.
TEST(DelKat, DeletesMatchingFilesOnly) {
  TempDrive t('T');
  for (const char* f : {"d/a.cdx", "d/B.CDX", "d/keep.dbf", "d/sub.cdx/x.cdx"}) t.write(f, "x");
  RecordingTime time;
  DEL_KAT(t.win("d"), "*.cdx");
  EXPECT_EQ(t.names("d"), (Names{"keep.dbf", "sub.cdx"}));
  EXPECT_TRUE(t.has("d/sub.cdx/x.cdx"));
}

// The exclusion list matches names only when given in capitals. Keep parts match anywhere in a
// name: "rs" is in wersja.dbf, and "a.d" is in all three names.
TEST(DelKat, ExclusionsAndKeepParts) {
  TempDrive t('T');
  struct Case {
    const char* excl;
    std::vector<std::string> keep;
    Names left;
  } cases[] = {
      {"WERSJA.DBF,BAZA.DBF", {}, {"baza.dbf", "wersja.dbf"}},  // a.dbf is not BAZA.DBF
      {"wersja.dbf,baza.dbf", {}, {}},                          // names are given in capitals
      {"\\", {"rs"}, {"wersja.dbf"}},
      {"\\", {"baza", "zzz"}, {"baza.dbf"}},
      {"\\", {"a.d"}, {"a.dbf", "baza.dbf", "wersja.dbf"}},
  };
  for (const auto& c : cases) {
    for (const char* f : {"d/wersja.dbf", "d/baza.dbf", "d/a.dbf"}) t.write(f, "x");
    DEL_KAT(t.win("d\\"), "*.*", c.excl, c.keep);
    EXPECT_EQ(t.names("d"), c.left) << c.excl;
    // The folder is removed between cases so that each case starts from the same three files.
    std::filesystem::remove_all(t.host("d"));
  }
}

// New target names are written in small letters, while WK.DBF, already in the target, is
// overwritten under its existing spelling. The sub-folder is not copied.
TEST(CopyKat, LowerCasesTargetNamesAndOverwritesAnySpelling) {
  TempDrive t('T');
  t.write("kit/str/WK.DBF", "new wk");
  t.write("kit/str/Nazwy.CDX", "cdx");
  t.write("kit/str/sub/deep.dbf", "x");
  t.write("db/str/WK.DBF", "old wk");
  tav::win::setCurrentFolder(t.win("kit\\"));
  RecordingTime time;
  COPY_KAT(".\\str\\", t.win("DB\\STR\\"));
  EXPECT_EQ(t.names("db/str"), (Names{"WK.DBF", "nazwy.cdx"}));
  EXPECT_EQ(t.read("db/str/WK.DBF"), "new wk");
  COPY_KAT(".\\str\\", t.win("new\\"));  // a missing target folder: nothing copied
  EXPECT_FALSE(t.has("new"));
  // With WK.DBF gone from the target, the same source file now arrives as wk.dbf.
  std::filesystem::remove(t.host("db/str/WK.DBF"));
  COPY_KAT(".\\str\\", t.win("db\\str\\"), "*.dbf");
  EXPECT_EQ(t.names("db/str"), (Names{"nazwy.cdx", "wk.dbf"}));
}

TEST(CopyKat, TargetNamesKeepCharactersWithoutASmallForm) {
  // "ŁÓDŹ–1.TXT": Polish capitals become small, the dash (no CP852 character) stays.
  TempDrive t('T');
  t.write("s/\xC5\x81\xC3\x93" "D\xC5\xB9\xE2\x80\x93" "1.TXT", "x");
  t.makeDir("d");
  RecordingTime time;
  COPY_KAT(t.win("s\\"), t.win("d\\"));
  EXPECT_EQ(t.names("d"), Names{"\xC5\x82\xC3\xB3" "d\xC5\xBA\xE2\x80\x93" "1.txt"});
  EXPECT_TRUE(time.pauses.empty());
}

// A target folder that is not there makes the call return nullopt and create nothing. The same
// name is excluded when written between commas but copied when written bare. resetCopyKatResult
// runs at both ends so that a kept result does not pass to other tests.
TEST(CopyKat, ExclusionListAndResultValue) {
  TempDrive t('T');
  t.write("s/WERSJA.DBF", "x");
  t.write("s/a.dbf", "x");
  RecordingTime time;
  resetCopyKatResult();
  EXPECT_EQ(COPY_KAT(t.win("s\\"), t.win("t1\\"), "*.*", ",wersja.dbf,"), std::nullopt);
  t.makeDir("t1");
  t.makeDir("t2");
  COPY_KAT(t.win("s\\"), t.win("t1\\"), "*.*", ",wersja.dbf,");
  COPY_KAT(t.win("s\\"), t.win("t2\\"), "*.*", "wersja.dbf");
  EXPECT_EQ(t.names("t1"), Names{"a.dbf"});
  EXPECT_EQ(t.names("t2"), (Names{"a.dbf", "wersja.dbf"}));
  // With no arguments, or with no target, the call returns 0 here.
  EXPECT_EQ(COPY_KAT(), 0);
  EXPECT_EQ(COPY_KAT(t.win("s\\"), std::nullopt), 0);
  resetCopyKatResult();
}

// The trailing backslash and the capitals do not matter. A missing parent makes the call fail
// without creating the parent.
TEST(Mkdir, OneLevelWithWindowsCodes) {
  TempDrive t('T');
  EXPECT_EQ(tav::library::MKDIR(t.win("x\\")), 0);
  EXPECT_EQ(tav::library::MKDIR(t.win("X")), tav::win::kErrAlreadyExists);
  EXPECT_NE(tav::library::MKDIR(t.win("a\\b\\")), 0);
  EXPECT_FALSE(t.has("a"));
}

// The whole tree is copied with its capitals kept and p\ksef created level by level. The empty
// folder is copied too, and the read-only one is entered like any other folder.
TEST(CopyAlesKat, CopiesTheTreeKeepingCaseAndCreatingLevels) {
  TempDrive t('T');
  t.write("kit/ksef/WK.DBF", "wk");
  t.write("kit/ksef/Conf/App.config", "cfg");
  t.write("kit/ksef/ro/inner/x.txt", "x");
  t.makeDir("kit/ksef/empty");
  t.makeReadOnly("kit/ksef/ro");  // reported "RD", a folder all the same
  tav::win::setCurrentFolder(t.win("kit\\"));
  RecordingTime time;
  EXPECT_TRUE(COPY_ALES_KAT(".\\ksef\\", t.win("p\\ksef\\"), "*.*"));
  EXPECT_EQ(t.names("p"), Names{"ksef"});
  EXPECT_EQ(t.names("p/ksef"), (Names{"Conf", "WK.DBF", "empty", "ro"}));
  EXPECT_EQ(t.read("p/ksef/Conf/App.config"), "cfg");
  EXPECT_EQ(t.read("p/ksef/ro/inner/x.txt"), "x");
  EXPECT_TRUE(time.pauses.empty());
}

// The busy file costs ten pauses of 5, and its failure does not stop the other file or the
// sub-folder from being copied.
TEST(CopyAlesKat, ReportsFailuresAndCopiesTheRest) {
  TempDrive t('T');
  t.write("s/a.txt", "a");
  t.write("s/busy.txt", "b");
  t.write("s/z/z.txt", "z");
  BusyFile busy(t.win("s\\busy.txt"));
  RecordingTime time;
  EXPECT_FALSE(COPY_ALES_KAT(t.win("s\\"), t.win("d\\"), "*.*"));
  EXPECT_EQ(t.names("d"), (Names{"a.txt", "z"}));
  EXPECT_EQ(t.read("d/z/z.txt"), "z");
  EXPECT_EQ(time.pauses, std::vector<int>(10, 5));
}

// The copy routines go on past a file or folder that they cannot make, and tell the caller the
// first of them: a source that cannot be read, a folder that cannot be made, a tree's folder.
TEST(CopyFailures, TheFirstFileOrFolderNotMadeIsNamedAndTheRestIsCopied) {
  // The cases share one drive, so d and d2 collect the files of several cases. "?.txt" matches
  // only one-character names, which leaves out the busy file. A folder that already exists is not
  // a failure, and in the last case the later busy file does not replace the first failure noted.
  TempDrive t('T');
  t.write("s/A.TXT", "a");
  t.write("s/BUSY.TXT", "b");
  t.write("s/c.txt", "c");
  t.write("tree/x.txt", "x");
  t.write("tree/sub/y.txt", "y");
  t.makeDir("d");
  t.makeDir("locked");
  t.makeDir("tree2");
  BusyFile busy(t.win("s\\BUSY.TXT"));
  tav::win::testhooks::ReadOnlyFolder locked(t.win("locked"));
  tav::win::testhooks::ReadOnlyFolder treeSub(t.win("tree2\\sub"));
  RecordingTime time;
  struct Case {
    const char* what;
    std::function<void(CopyFailures&)> copy;
    std::string first;  // "" when every target was made
    bool folder;
  } cases[] = {
      {"COPY_KAT, an unreadable file", [&](CopyFailures& f) { COPY_KAT(t.win("s\\"), t.win("d\\"), f); },
       t.win("s\\BUSY.TXT"), false},
      {"COPY_KAT, every file copied", [&](CopyFailures& f) { COPY_KAT(t.win("s\\"), t.win("d\\"), f, "?.txt"); },
       "", false},
      {"COPY_KAT, a target folder that is not there",
       [&](CopyFailures& f) { COPY_KAT(t.win("s\\"), t.win("none\\"), f); }, t.win("none\\"), true},
      {"MKDIR, a folder that cannot be made", [&](CopyFailures& f) { MKDIR(t.win("locked\\new\\"), f); },
       t.win("locked\\new\\"), true},
      {"MKDIR, a folder that is there", [&](CopyFailures& f) { MKDIR(t.win("d"), f); }, "", false},
      {"COPY_ALES_KAT, a sub-folder that cannot be made",
       [&](CopyFailures& f) { COPY_ALES_KAT(t.win("tree\\"), t.win("tree2\\"), "*.*", &f); },
       t.win("tree2\\sub\\"), true},
      {"COPY_ALES_KAT, an unreadable file",
       [&](CopyFailures& f) { COPY_ALES_KAT(t.win("s\\"), t.win("d2\\"), "*.*", &f); },
       t.win("s\\BUSY.TXT"), false},
      {"the first of two failures",
       [&](CopyFailures& f) {
         MKDIR(t.win("locked\\new\\"), f);
         COPY_KAT(t.win("s\\"), t.win("d\\"), f);
       },
       t.win("locked\\new\\"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFailures f;
    c.copy(f);
    EXPECT_EQ(f.first, c.first);
    EXPECT_EQ(f.any(), !c.first.empty());
    if (f.any()) {
      EXPECT_EQ(f.firstIsFolder, c.folder);
    }
  }
  // COPY_KAT lowers A.TXT to a.txt, while COPY_ALES_KAT keeps A.TXT. tree2 gets only x.txt because
  // its sub-folder cannot be made.
  EXPECT_EQ(t.names("d"), (Names{"a.txt", "c.txt"}));
  EXPECT_EQ(t.names("tree2"), Names{"x.txt"});
  EXPECT_EQ(t.names("d2"), (Names{"A.TXT", "c.txt"}));

  // text() gives a file failure and a folder failure different wording, each followed by the path
  // noted.
  CopyFailures file, folder;
  file.noteFile(t.win("d\\busy.txt"));
  folder.noteFolder(t.win("locked\\new\\"));
  using namespace tav::literals;
  EXPECT_EQ(file.text(), std::string("Nie można skopiować pliku "_852) + t.win("d\\busy.txt"));
  EXPECT_EQ(folder.text(), std::string("Nie można założyć katalogu "_852) + t.win("locked\\new\\"));
}

// A copy that fails names the file at fault: the source when it cannot be read, spelled in
// full when it was given relative to the current folder; the target when it cannot be
// written. A source that cannot be read is named whatever the target.
TEST(CopyFailures, AFailedCopyNamesTheSourceThatCannotBeReadElseTheTarget) {
  // Relative sources are given against kit\, so the name noted is the full path under kit. A busy
  // source is named even when the target folder also cannot be written.
  TempDrive t('T');
  t.write("kit/busy.txt", "b");
  t.write("kit/ok.txt", "o");
  t.write("kit/held.txt", "new");
  t.write("d/held.txt", "old");
  t.makeDir("ro");
  BusyFile busy(t.win("kit\\busy.txt"));
  BusyFile held(t.win("d\\held.txt"));
  tav::win::testhooks::ReadOnlyFolder readOnly(t.win("ro"));
  tav::win::setCurrentFolder(t.win("kit\\"));
  RecordingTime time;
  struct Case {
    const char* what;
    std::function<void(CopyFailures&)> copy;
    std::string named;
  } cases[] = {
      {"COPY_KAT, a busy source", [&](CopyFailures& f) { COPY_KAT(".\\", t.win("d\\"), f, "busy.txt"); },
       t.win("kit\\busy.txt")},
      {"COPY_KAT, a target folder that cannot be written",
       [&](CopyFailures& f) { COPY_KAT(".\\", t.win("ro\\"), f, "ok.txt"); }, t.win("ro\\ok.txt")},
      {"COPY_KAT, a busy target", [&](CopyFailures& f) { COPY_KAT(".\\", t.win("d\\"), f, "held.txt"); },
       t.win("d\\held.txt")},
      {"COPY_KAT, a busy source and a target folder that cannot be written",
       [&](CopyFailures& f) { COPY_KAT(".\\", t.win("ro\\"), f, "busy.txt"); }, t.win("kit\\busy.txt")},
      {"COPY_ALES_KAT, a busy source",
       [&](CopyFailures& f) { COPY_ALES_KAT(t.win("kit\\"), t.win("d2\\"), "busy.txt", &f); },
       t.win("kit\\busy.txt")},
      {"COPY_ALES_KAT, a target folder that cannot be written",
       [&](CopyFailures& f) { COPY_ALES_KAT(t.win("kit\\"), t.win("ro\\"), "ok.txt", &f); },
       t.win("ro\\ok.txt")},
      {"FCOPY into a folder, a missing source",
       [&](CopyFailures& f) {
         if (!FCOPY(".\\none.txt", t.win("d\\"))) f.noteCopy(".\\none.txt", t.win("d\\"));
       },
       t.win("kit\\none.txt")},
      {"FCOPY into a folder that cannot be written",
       [&](CopyFailures& f) {
         if (!FCOPY(".\\ok.txt", t.win("ro\\"))) f.noteCopy(".\\ok.txt", t.win("ro\\"));
       },
       t.win("ro\\ok.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFailures f;
    c.copy(f);
    EXPECT_EQ(f.first, c.named);
    EXPECT_FALSE(f.firstIsFolder);
  }
  // None of the failed copies left anything behind: d keeps its old held.txt, and ro stays empty.
  EXPECT_EQ(t.names("d"), Names{"held.txt"});
  EXPECT_EQ(t.read("d/held.txt"), "old");
  EXPECT_EQ(t.names("ro"), Names{});
}

// The read without a flag drops the \x1A byte, and the read with true returns all four bytes. A
// write into a missing folder fails, and while the file is held both reading and writing fail.
TEST(WriteAndReadFile, WholeFiles) {
  TempDrive t('T');
  EXPECT_TRUE(WRITEFILE(t.win("w.txt"), std::string("ab\x1A" "c", 4)));
  EXPECT_EQ(READ_FILE(t.win("W.TXT")), "abc");
  EXPECT_EQ(READ_FILE(t.win("w.txt"), true), std::string("ab\x1A" "c", 4));
  EXPECT_TRUE(WRITEFILE(t.win("w.txt"), "x"));  // an existing file is emptied first
  EXPECT_EQ(t.read("w.txt"), "x");
  EXPECT_TRUE(WRITEFILE(t.win("empty.txt"), ""));
  EXPECT_EQ(READ_FILE(t.win("empty.txt")), "");
  EXPECT_EQ(READ_FILE(t.win("missing.txt")), std::nullopt);
  EXPECT_FALSE(WRITEFILE(t.win("nodir\\x.txt"), ""));  // not created: not a success
  BusyFile busy(t.win("w.txt"));
  EXPECT_EQ(READ_FILE(t.win("w.txt")), std::nullopt);
  EXPECT_FALSE(WRITEFILE(t.win("w.txt"), "y"));
}

// Each string of the list is removed from the content, so "a-b+c-" is written as "abc". The file
// keeps its existing spelling f.txt. When the file is busy or the folder read-only, the write
// fails and the old content stays, with no other file left beside it.
TEST(WriteAndReadFile, WriteFileReplacesOrKeepsTheOldFile) {
  TempDrive t('T');
  t.write("d/f.txt", "old");
  RecordingTime time;
  EXPECT_TRUE(WRITE_FILE(t.win("d\\F.TXT"), "a-b+c-", {"-", "+"}));
  EXPECT_EQ(t.names("d"), Names{"f.txt"});
  EXPECT_EQ(t.read("d/f.txt"), "abc");
  {
    BusyFile busy(t.win("d\\f.txt"));
    EXPECT_FALSE(WRITE_FILE(t.win("d\\f.txt"), "new"));
  }
  {
    tav::win::testhooks::ReadOnlyFolder ro(t.win("d"));
    EXPECT_FALSE(WRITE_FILE(t.win("d\\f.txt"), "new"));
  }
  EXPECT_EQ(t.read("d/f.txt"), "abc");
  EXPECT_EQ(t.names("d"), Names{"f.txt"});
}

/*
 * Tests the zip archive writer and reader. They cover entry-name normalization, the codes addFile
 * returns for refused entries, and the rule that nothing reaches disk until save. They also check
 * that archives read back through both ZipArchive and unzip. Later tests follow the cancel
 * callback during the writing and the flush, and show that any failure, or a close without save,
 * leaves the target folder as it was. The order of calls is open with kCreate, then the addFile
 * calls, then save with the comment; after save the archive is no longer open.
 */
#include "platform/zip/zip_archive.h"


#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/core/codepage.h"
#include "platform/win/testhooks.h"
#include "support/command.h"
#include "support/temp_drive.h"

namespace tav::zip {
namespace {

TEST(ZipArchive, EntryNamesAreRelativeWithSlashes) {
  struct Case {
    const char* path;
    const char* entry;
  } cases[] = {
      {".\\STR\\nazwy.dbf", "STR/nazwy.dbf"},
      {".\\wb.dbf", "wb.dbf"},
      {"wb.dbf", "wb.dbf"},
      {"C:\\Kit\\ksef\\en\\a.dll", "Kit/ksef/en/a.dll"},
      {"C:kit\\a", "kit/a"},
      {"\\\\serwer\\dane\\Kit\\a.txt", "Kit/a.txt"},
      {"\\Kit\\.\\a.txt", "Kit/a.txt"},
      {".\\a\\..\\..\\etc\\passwd", ""},
      {"..\\a", ""},
      {".\\", ""},
  };
  // Drive letters, a bare drive prefix, and the server and share of a network path are dropped.
  // "." segments vanish and backslashes become slashes. A path that climbs out with "..", or that
  // names no file, gives an empty entry name.
  for (const Case& c : cases) EXPECT_EQ(entryNameOf(c.path), c.entry) << c.path;
}

TEST(ZipArchive, WrittenArchivesReadBackWithUnzip) {
  test::TempDrive drive('X');
  const std::string polish = cp::utf8ToCp1250("zażółć.txt");
  drive.write("a.txt", "first file\n");
  drive.write(cp::cp1250ToUtf8(polish), std::string(100000, 'x'));
  ZipArchive zip;
  ASSERT_TRUE(zip.open(drive.win("out.zip"), ZipArchive::kCreate));
  EXPECT_EQ(zip.addFile(drive.win("a.txt"), "dir/a.txt"), 0);
  EXPECT_EQ(zip.addFile(drive.win(polish), polish), 0);
  // Refused adds: the archive goes on without them.
  EXPECT_EQ(zip.addFile(drive.win("missing.txt"), "missing.txt"), -3);
  EXPECT_EQ(zip.addFile(drive.win("a.txt"), "../a.txt"), -6);
  EXPECT_EQ(zip.addFile(drive.win("a.txt"), "/a.txt"), -6);
  EXPECT_EQ(zip.addFile(drive.win("a.txt"), ""), -6);
  EXPECT_EQ(zip.addFile(drive.win("a.txt"), "dir/a.txt"), -7);
  EXPECT_FALSE(drive.has("out.zip")) << "nothing is written before the save";
  ASSERT_TRUE(zip.save("TAVQuendris"));
  EXPECT_FALSE(zip.isOpen());
  // Only the archive appears beside the sources, with no temporary file left behind.
  EXPECT_EQ(drive.names(), (std::vector<std::string>{"a.txt", "out.zip", "zażółć.txt"}));

  ZipArchive back;
  ASSERT_TRUE(back.open(drive.win("OUT.ZIP"), ZipArchive::kRead));
  EXPECT_EQ(back.comment(), "TAVQuendris");
  // The cp1250 entry name comes back as the same bytes, and the entries come back in the order
  // they were added.
  EXPECT_EQ(back.entryNames(), (std::vector<std::string>{"dir/a.txt", polish}));
  // An archive opened for reading refuses adds with -1 and cannot be saved.
  EXPECT_EQ(back.addFile(drive.win("a.txt"), "b.txt"), -1);
  EXPECT_FALSE(back.save("x"));

  if (!test::haveProgram("unzip")) GTEST_SKIP() << "unzip missing";
  const std::string host = drive.host("out.zip");
  EXPECT_NE(test::runCommand("unzip -t '" + host + "' 2>&1").find("No errors detected"),
            std::string::npos);
  EXPECT_EQ(test::runCommand("unzip -p '" + host + "' dir/a.txt"), "first file\n");
  // With -z, zipinfo prints the archive comment on the second line of its listing.
  EXPECT_EQ(test::runCommand("unzip -Z -z '" + host + "' | sed -n 2p"), "TAVQuendris\n");
}

TEST(ZipArchive, TheCancelCallbackFollowsTheWritingAndCanGiveItUp) {
  test::TempDrive drive('X');
  drive.write("a.txt", std::string(300000, 'a'));
  drive.write("b.txt", std::string(300000, 'b'));
  for (bool giveUp : {false, true}) {
    SCOPED_TRACE(giveUp);
    int asked = 0;
    ZipArchive zip;
    zip.setCancel([&] {
      ++asked;
      return giveUp;
    });
    const std::string name = giveUp ? "given_up.zip" : "out.zip";
    ASSERT_TRUE(zip.open(drive.win(name), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    ASSERT_EQ(zip.addFile(drive.win("b.txt"), "b.txt"), 0);
    EXPECT_EQ(asked, 0) << "nothing is written before the save";
    EXPECT_EQ(zip.save("c"), !giveUp);
    EXPECT_EQ(drive.has(name), !giveUp);
    // Asked along the writing (within each entry of 300000 bytes), or once when given up.
    if (giveUp) EXPECT_EQ(asked, 1);
    else EXPECT_GT(asked, 2);
  }
  // The writing given up left nothing beside the files.
  EXPECT_EQ(drive.names(), (std::vector<std::string>{"a.txt", "b.txt", "out.zip"}));
}

// The flush of the written archive waits for the disk; meanwhile the callback is asked on, so
// that the window's events run (here the flush goes on until it has been asked three times).
TEST(ZipArchive, TheCancelCallbackIsAskedWhileTheArchiveIsFlushed) {
  test::TempDrive drive('X');
  drive.write("a.txt", std::string(300000, 'a'));
  std::mutex m;
  std::condition_variable cv;
  bool flushing = false;
  int askedThen = 0, flushes = 0;
  win::testhooks::FlushWatch slowDisk(drive.win(""), [&](const std::string&) {
    std::unique_lock lock(m);
    ++flushes;
    flushing = true;
    // The flush is held until the callback has been asked three times while flushing. The
    // 10-second limit keeps the test from hanging if it never is, and returning false lets the
    // flush succeed.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return askedThen >= 3; });
    flushing = false;
    return false;
  });
  ZipArchive zip;
  zip.setCancel([&] {
    std::lock_guard lock(m);
    if (flushing) ++askedThen;
    cv.notify_all();
    return false;
  });
  ASSERT_TRUE(zip.open(drive.win("out.zip"), ZipArchive::kCreate));
  ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
  EXPECT_TRUE(zip.save("c"));
  EXPECT_EQ(flushes, 1);
  EXPECT_GE(askedThen, 3);
  EXPECT_EQ(drive.names(), (std::vector<std::string>{"a.txt", "out.zip"}));
}

TEST(ZipArchive, AnArchiveThatCannotBeWrittenLeavesNothingOfItsName) {
  test::TempDrive drive('X');
  drive.write("a.txt", std::string(5000, 'a'));
  drive.makeDir("out");
  drive.write("out/old.zip", "the archive that was there");

  {
    SCOPED_TRACE("a read-only folder");
    win::testhooks::ReadOnlyFolder ro(drive.win("out"));
    ZipArchive zip;
    ASSERT_TRUE(zip.open(drive.win("out\\old.zip"), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    EXPECT_FALSE(zip.save("c"));
  }
  {
    SCOPED_TRACE("a full disk");
    win::testhooks::DiskSpace space(drive.win("out"), 60);  // the archive takes about 120
    ZipArchive zip;
    ASSERT_TRUE(zip.open(drive.win("out\\old.zip"), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    EXPECT_FALSE(zip.save("c"));
  }
  {
    SCOPED_TRACE("a file that cannot be read at the save");
    ZipArchive zip;
    ASSERT_TRUE(zip.open(drive.win("out\\old.zip"), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    // The file is made busy only after addFile, so the read fails during the save.
    win::testhooks::BusyFile busy(drive.win("a.txt"));
    EXPECT_FALSE(zip.save("c"));
  }
  {
    SCOPED_TRACE("a flush that fails");
    // Returning true makes the flush fail.
    win::testhooks::FlushWatch flushes(drive.win("out"), [](const std::string&) { return true; });
    ZipArchive zip;
    zip.setCancel([] { return false; });
    ASSERT_TRUE(zip.open(drive.win("out\\old.zip"), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    EXPECT_FALSE(zip.save("c"));
  }
  {
    SCOPED_TRACE("closed without a save");
    ZipArchive zip;
    ASSERT_TRUE(zip.open(drive.win("out\\old.zip"), ZipArchive::kCreate));
    ASSERT_EQ(zip.addFile(drive.win("a.txt"), "a.txt"), 0);
    zip.close();
  }
  // After every failed or abandoned writing, the old archive keeps its name and bytes, and no
  // other file appears beside it.
  EXPECT_EQ(drive.names("out"), std::vector<std::string>{"old.zip"});
  EXPECT_EQ(drive.read("out/old.zip"), "the archive that was there");
  ZipArchive notAnArchive;
  // The old file holds plain text rather than a zip, so reading it fails, as reading a file that
  // does not exist does.
  EXPECT_FALSE(notAnArchive.open(drive.win("out\\old.zip"), ZipArchive::kRead));
  EXPECT_FALSE(notAnArchive.open(drive.win("out\\none.zip"), ZipArchive::kRead));
}

}  // namespace
}  // namespace tav::zip

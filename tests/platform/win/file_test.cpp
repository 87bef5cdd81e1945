#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

using namespace tav::win;
using tav::RuntimeError;
using tav::test::TempDrive;
using tav::win::testhooks::BusyFile;

namespace {

// The Windows code of a failed open, 0 when it succeeded.
int openCode(std::string_view path, Access access, Share share,
             Disposition disp = Disposition::OpenExisting) {
  try {
    File f = File::open(path, access, share, disp);
    return 0;
  } catch (const RuntimeError& e) {
    return e.osCode;
  }
}

}  // namespace

TEST(WinFile, ExclusiveHoldInAnotherProcessRefusesOpenDeleteAndRename) {
  TempDrive t('T');
  t.write("data/WK.DBF", "payload");
  {
    BusyFile busy(t.win("DATA\\wk.dbf"));
    EXPECT_TRUE(isFileHeld(t.win("data\\wk.dbf")));
    EXPECT_EQ(openCode(t.win("data\\wk.dbf"), Access::Read, Share::Shared), kErrSharingViolation);
    EXPECT_EQ(openCode(t.win("data\\wk.dbf"), Access::ReadWrite, Share::Exclusive),
              kErrSharingViolation);
    EXPECT_EQ(openCode(t.win("data\\wk.dbf"), Access::ReadWrite, Share::Exclusive,
                       Disposition::CreateAlways),
              kErrSharingViolation);
    EXPECT_EQ(erase(t.win("data\\wk.dbf")), kErrSharingViolation);
    EXPECT_EQ(rename(t.win("data\\wk.dbf"), t.win("data\\other.dbf")), kErrSharingViolation);
    EXPECT_THROW(copy(t.win("data\\wk.dbf"), t.win("data\\copy.dbf")), RuntimeError);
    EXPECT_EQ(t.read("data/WK.DBF"), "payload");  // the refused create emptied nothing
  }
  EXPECT_FALSE(isFileHeld(t.win("data\\wk.dbf")));
  EXPECT_EQ(openCode(t.win("data\\wk.dbf"), Access::ReadWrite, Share::Exclusive), 0);
  EXPECT_EQ(rename(t.win("data\\wk.dbf"), t.win("data\\other.dbf")), 0);
  EXPECT_EQ(erase(t.win("data\\other.dbf")), 0);
  EXPECT_FALSE(t.has("data/WK.DBF"));
}

TEST(WinFile, SharedHoldsAdmitSharedOpensOnly) {
  TempDrive t('T');
  t.write("a.dbf", "x");
  BusyFile busy(t.win("a.dbf"), /*exclusive=*/false);
  EXPECT_EQ(openCode(t.win("a.dbf"), Access::ReadWrite, Share::Shared), 0);
  EXPECT_EQ(openCode(t.win("a.dbf"), Access::Read, Share::Exclusive), kErrSharingViolation);
  EXPECT_EQ(erase(t.win("a.dbf")), kErrSharingViolation);
  // Within one process two opens exclude each other the same way.
  File shared = File::open(t.win("a.dbf"), Access::Read, Share::Shared);
  EXPECT_EQ(openCode(t.win("a.dbf"), Access::Read, Share::Shared), 0);
  busy.release();
  EXPECT_EQ(openCode(t.win("a.dbf"), Access::ReadWrite, Share::Exclusive), kErrSharingViolation);
  shared.close();
  EXPECT_EQ(openCode(t.win("a.dbf"), Access::ReadWrite, Share::Exclusive), 0);
}

TEST(WinFile, OpenErrorsCarryWindowsCodes) {
  TempDrive t('T');
  t.write("ro.txt", "r");
  t.makeDir("dir");
  ASSERT_EQ(setAttributes(t.win("ro.txt"), "+R"), 0);
  struct Case {
    std::string path;
    Access access;
    Disposition disp;
    int code;
  } cases[] = {
      {t.win("missing.txt"), Access::Read, Disposition::OpenExisting, kErrFileNotFound},
      {t.win("nodir\\x.txt"), Access::Read, Disposition::OpenExisting, kErrPathNotFound},
      {t.win("nodir\\x.txt"), Access::ReadWrite, Disposition::CreateAlways, kErrPathNotFound},
      {t.win("dir"), Access::Read, Disposition::OpenExisting, kErrAccessDenied},
      {t.win("ro.txt"), Access::ReadWrite, Disposition::OpenExisting, kErrAccessDenied},
      {t.win("ro.txt"), Access::Read, Disposition::OpenExisting, 0},
      {t.win("RO.TXT"), Access::ReadWrite, Disposition::CreateNew, kErrFileExists},
      {"Q:\\x.txt", Access::Read, Disposition::OpenExisting, kErrPathNotFound},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openCode(c.path, c.access, Share::Shared, c.disp), c.code) << c.path;
}

TEST(WinFile, CreateOverwritesAnotherSpellingOfTheSameName) {
  TempDrive t('T');
  t.write("str/WK.DBF", "old contents");
  {
    File f = File::open(t.win("STR\\wk.dbf"), Access::ReadWrite, Share::Exclusive,
                        Disposition::CreateAlways);
    f.writeAt(0, "new", 3);
    EXPECT_EQ(f.size(), 3u);
  }
  EXPECT_EQ(t.read("str/WK.DBF"), "new");
  EXPECT_FALSE(t.has("str/wk.dbf"));
}

TEST(WinFile, PositionalIoAndByteRangeLocks) {
  TempDrive t('T');
  File a = File::open(t.win("t.dbf"), Access::ReadWrite, Share::Shared, Disposition::CreateNew);
  a.writeAt(10, "abc", 3);
  EXPECT_EQ(a.size(), 13u);
  char buf[8] = {};
  EXPECT_EQ(a.readAt(10, buf, 8), 3u);  // short at the end
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(a.readAt(0, buf, 1), 1u);
  EXPECT_EQ(buf[0], '\0');

  File b = File::open(t.win("T.DBF"), Access::ReadWrite, Share::Shared);
  EXPECT_TRUE(a.tryLock(100, 10, true));
  EXPECT_FALSE(b.tryLock(105, 1, true));
  EXPECT_FALSE(b.tryLock(109, 1, false));
  EXPECT_TRUE(b.tryLock(110, 5, true));   // adjacent
  EXPECT_TRUE(a.tryLock(200, 1, false));  // shared locks coexist
  EXPECT_TRUE(b.tryLock(200, 1, false));
  a.unlock(100, 10);
  EXPECT_TRUE(b.tryLock(105, 1, true));
  EXPECT_THROW(a.tryLock(File::kShareLockOffset, 1, true), RuntimeError);

  File r = File::open(t.win("t.dbf"), Access::Read, Share::Shared);
  EXPECT_THROW(r.writeAt(0, "x", 1), RuntimeError);
}

TEST(WinFile, ReadOnlyFolderHookRefusesWrites) {
  TempDrive t('T');
  t.write("ro/old.txt", "x");
  {
    testhooks::ReadOnlyFolder ro(t.win("RO"));
    EXPECT_EQ(openCode(t.win("ro\\new.txt"), Access::ReadWrite, Share::Shared,
                       Disposition::CreateAlways),
              kErrAccessDenied);
    EXPECT_EQ(openCode(t.win("ro\\old.txt"), Access::ReadWrite, Share::Shared), kErrAccessDenied);
    EXPECT_EQ(openCode(t.win("ro\\old.txt"), Access::Read, Share::Shared), 0);
    EXPECT_EQ(erase(t.win("ro\\old.txt")), kErrAccessDenied);
    EXPECT_EQ(mkdir(t.win("ro\\sub")), kErrAccessDenied);
    EXPECT_THROW(copy(t.win("ro\\old.txt"), t.win("ro\\copy.txt")), RuntimeError);
  }
  EXPECT_EQ(erase(t.win("ro\\old.txt")), 0);
}

TEST(WinFile, DiskSpaceHookFillsUpLikeADisk) {
  TempDrive t('T');
  t.write("full/old.txt", "0123456789");
  t.write("full/spare.txt", std::string(20, 's'));
  t.write("other/x.txt", "");
  // The Windows code of a failed write, 0 when it succeeded.
  auto writeCode = [](File& f, std::uint64_t at, std::string_view bytes) {
    try {
      f.writeAt(at, bytes.data(), bytes.size());
      return 0;
    } catch (const RuntimeError& e) {
      return e.osCode;
    }
  };
  {
    testhooks::DiskSpace disk(t.win("FULL"), 8);
    File f = File::open(t.win("full\\old.txt"), Access::ReadWrite, Share::Exclusive);
    EXPECT_EQ(writeCode(f, 0, "abcdefghij"), 0);  // rewriting its own bytes takes nothing
    EXPECT_EQ(writeCode(f, 8, "KLMNO"), 0);       // three bytes longer
    // Five bytes left: a write of eight writes five and fails.
    EXPECT_EQ(writeCode(f, 13, "PQRSTUVW"), kErrDiskFull);
    EXPECT_EQ(t.read("full/old.txt"), "abcdefghKLMNOPQRST");
    EXPECT_EQ(disk.refusals(), 1);
    EXPECT_EQ(disk.firstRefused(), t.host("full/old.txt"));
    EXPECT_EQ(writeCode(f, 0, "A"), 0);
    EXPECT_EQ(writeCode(f, 18, "x"), kErrDiskFull);
    EXPECT_THROW(f.truncate(19), RuntimeError);
    // Shortening a file gives its bytes back.
    f.truncate(16);
    EXPECT_EQ(writeCode(f, 16, "xyz"), kErrDiskFull);
    EXPECT_EQ(t.read("full/old.txt"), "AbcdefghKLMNOPQRxy");
    f.close();
    // A copy into the folder fails as a write; deleting a file there makes room for it.
    try {
      copy(t.win("other\\..\\full\\old.txt"), t.win("full\\copy.txt"));
      ADD_FAILURE() << "copy into a full folder succeeded";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.osCode, kErrDiskFull);
    }
    EXPECT_EQ(erase(t.win("full\\spare.txt")), kErrNone);
    EXPECT_EQ(erase(t.win("full\\copy.txt")), kErrNone);
    copy(t.win("full\\old.txt"), t.win("full\\copy.txt"));
    EXPECT_EQ(t.read("full/copy.txt"), "AbcdefghKLMNOPQRxy");
    // Replacing a file by another gives the replaced one's bytes back.
    EXPECT_EQ(rename(t.win("full\\copy.txt"), t.win("full\\old.txt"), true), kErrNone);
    File g = File::open(t.win("full\\new.txt"), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew);
    EXPECT_EQ(writeCode(g, 0, std::string(20, 'n')), 0);
    EXPECT_EQ(writeCode(g, 20, "n"), kErrDiskFull);
    g.close();
    EXPECT_EQ(disk.peak(), 8u);
    // Other folders are not limited.
    File o = File::open(t.win("other\\x.txt"), Access::ReadWrite, Share::Exclusive);
    EXPECT_EQ(writeCode(o, 0, "free"), 0);
    EXPECT_EQ(disk.refusals(), 6);
    {
      // Nested limits all apply: the drive's, then the folder's.
      testhooks::DiskSpace drive(t.win(), 2);
      EXPECT_EQ(writeCode(o, 4, "abc"), kErrDiskFull);
      EXPECT_EQ(t.read("other/x.txt"), "freeab");
    }
    EXPECT_EQ(writeCode(o, 6, "cdef"), 0);
  }
  File f = File::open(t.win("full\\old.txt"), Access::ReadWrite, Share::Exclusive);
  EXPECT_EQ(writeCode(f, 4, "no limit"), 0);
  f.close();
  copy(t.win("full\\old.txt"), t.win("full\\copy.txt"));
  EXPECT_EQ(t.read("full/copy.txt"), "Abcdno limitOPQRxy");
}

// A copy goes the same way whether the disk-space hook limits the folder or not: the hook only
// takes the bytes the copy adds from the space it leaves. With room, the copy is whole and
// recorded alike; without, the bytes that fit are written and the copy fails as on a full
// disk, and deleting the file gives them back.
TEST(WinFile, ACopyUnderTheDiskSpaceHookGoesAsWithoutIt) {
  TempDrive t('T');
  std::string data(3u << 20, ' ');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i * 7919 % 26);
  t.write("src.bin", data);
  t.makeDir("d");
  auto copyRecorded = [&](std::optional<std::uint64_t> room) {
    std::optional<testhooks::DiskSpace> disk;
    if (room) disk.emplace(t.win("d"), *room);
    testhooks::FileEvents recorder;
    copy(t.win("src.bin"), t.win("d\\c.bin"));
    std::vector<std::string> kinds;
    for (const auto& e : recorder.events())
      if (e.host == t.host("d/c.bin")) kinds.push_back(e.kind);
    EXPECT_EQ(t.read("d/c.bin"), data);
    if (disk) {
      EXPECT_EQ(disk->peak(), data.size());
    }
    EXPECT_EQ(erase(t.win("d\\c.bin")), kErrNone);
    return kinds;
  };
  const std::vector<std::string> free = copyRecorded(std::nullopt);
  EXPECT_EQ(free, std::vector<std::string>{"write"});
  EXPECT_EQ(copyRecorded(std::uint64_t(1) << 30), free);

  testhooks::DiskSpace disk(t.win("d"), 1000);
  try {
    copy(t.win("src.bin"), t.win("d\\c.bin"));
    ADD_FAILURE() << "the copy did not fit and succeeded";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.osCode, kErrDiskFull);
  }
  EXPECT_EQ(t.read("d/c.bin"), data.substr(0, 1000));
  EXPECT_EQ(disk.refusals(), 1);
  EXPECT_EQ(disk.peak(), 1000u);
  EXPECT_EQ(erase(t.win("d\\c.bin")), kErrNone);
  File f = File::open(t.win("d\\x.bin"), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew);
  f.writeAt(0, data.data(), 1000);
  EXPECT_EQ(disk.refusals(), 1);
}

// The two ways of keeping a file under a second name while it changes: the copy takes the
// name (an open that holds the file alone goes over to it), or the copy replaces the second
// name (the file stays the one every open holds).
TEST(WinFile, CopyTakesTheNameOrReplacesTheSecondName) {
  TempDrive t('T');
  t.write("data/a.dat", "original");
  t.makeDir("journal");
  const std::string file = t.win("data\\a.dat"), saved = t.win("journal\\a.dat");
  const std::string scratch = t.win("journal\\scratch.tmp");
  {
    ASSERT_EQ(link(file, saved), kErrNone);
    File h = File::open(file, Access::ReadWrite, Share::Exclusive);
    const FileId before = h.id();
    EXPECT_EQ(fileIdOf(saved), before);
    ASSERT_TRUE(h.giveNameToCopy(scratch, true));
    EXPECT_NE(h.id(), before);
    h.writeAt(0, "X", 1);
    EXPECT_EQ(t.read("data/a.dat"), "Xriginal");
    EXPECT_EQ(t.read("journal/a.dat"), "original");
    EXPECT_FALSE(t.has("journal/scratch.tmp"));
    // The hold went over with the open.
    EXPECT_THROW(File::open(file, Access::Read, Share::Shared), RuntimeError);
    // Without the data: the name's new file is empty.
    ASSERT_TRUE(h.giveNameToCopy(scratch, false));
    EXPECT_EQ(h.size(), 0u);
    EXPECT_EQ(t.read("journal/a.dat"), "original");
  }
  t.write("data/b.dat", "original");
  const std::string other = t.win("data\\b.dat"), savedOther = t.win("journal\\b.dat");
  ASSERT_EQ(link(other, savedOther), kErrNone);
  {
    // Shared, or with a byte-range lock: the name stays; the copy replaces the second name.
    File s = File::open(other, Access::ReadWrite, Share::Shared);
    EXPECT_FALSE(s.giveNameToCopy(scratch, true));
    File x = File::open(t.win("data\\a.dat"), Access::ReadWrite, Share::Exclusive);
    ASSERT_TRUE(x.tryLock(0, 1, true));
    EXPECT_FALSE(x.giveNameToCopy(scratch, true));
    s.copyToName(scratch, savedOther);
    EXPECT_FALSE(isSameFile(other, savedOther));
    s.writeAt(0, "S", 1);
    EXPECT_EQ(t.read("data/b.dat"), "Sriginal");
    EXPECT_EQ(t.read("journal/b.dat"), "original");
    EXPECT_FALSE(t.has("journal/scratch.tmp"));
  }
  // A copy that finds no room fails with nothing changed.
  ASSERT_EQ(eraseName(savedOther), kErrNone);
  ASSERT_EQ(link(other, savedOther), kErrNone);
  File h = File::open(other, Access::ReadWrite, Share::Exclusive);
  {
    testhooks::DiskSpace disk(t.win("journal"), 4);
    try {
      h.giveNameToCopy(scratch, true);
      ADD_FAILURE() << "a copy without room";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.osCode, kErrDiskFull);
    }
  }
  EXPECT_TRUE(isSameFile(other, savedOther));
  EXPECT_TRUE(h.giveNameToCopy(scratch, true));
}

// The change watch: its hook sees each change of a file under the folder before it happens,
// once per open for writes, and the flushes under the folder wait for its end.
namespace {
std::vector<std::string>* gSeen = nullptr;
std::string gSeenRoot;

void recordChange(const std::string& host, bool present, Change kind, File* open) {
  static const char* const names[] = {"write", "empty", "create", "erase", "rename", "link", "attributes"};
  std::string what = std::string(names[int(kind)]) + " " + host.substr(gSeenRoot.size()) + (present ? " present" : "");
  // What the file holds when the hook runs: the change has not happened yet.
  if (present) {
    std::string bytes(16, '\0');
    const int fd = ::open(host.c_str(), O_RDONLY);
    bytes.resize(fd < 0 ? 0 : std::size_t(std::max<ssize_t>(0, ::pread(fd, bytes.data(), bytes.size(), 0))));
    if (fd >= 0) ::close(fd);
    what += " [" + bytes + "]";
  }
  if (open) what += " open";
  gSeen->push_back(what);
}
}  // namespace

TEST(WinFile, ChangeWatchSeesEachChangeBeforeItAndHoldsTheFlushes) {
  TempDrive t('T');
  t.write("data/a.dat", "aaaa");
  t.write("data/b.dat", "bbbb");
  t.write("data/keep/k.dat", "kkkk");
  t.write("out.dat", "oooo");
  std::vector<std::string> seen;
  gSeen = &seen;
  gSeenRoot = t.host("data");
  File early = File::open(t.win("data\\b.dat"), Access::ReadWrite, Share::Shared);  // before the watch
  watchChanges(t.win("data"), t.win("data\\keep"), &recordChange);
  {
    File h = File::open(t.win("data\\a.dat"), Access::ReadWrite, Share::Exclusive);
    h.writeAt(0, "A", 1);
    h.writeAt(1, "A", 1);
    h.truncate(3);
    h.flush();
  }
  early.writeAt(0, "B", 1);
  early.writeAt(1, "B", 1);
  early.close();
  File::open(t.win("data\\a.dat"), Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
  File::open(t.win("data\\c.dat"), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew).writeAt(0, "c", 1);
  ASSERT_EQ(rename(t.win("data\\c.dat"), t.win("data\\b.dat"), true), kErrNone);
  ASSERT_EQ(link(t.win("data\\b.dat"), t.win("data\\d.dat")), kErrNone);
  ASSERT_EQ(setAttributes(t.win("data\\d.dat"), "+R"), kErrNone);
  ASSERT_EQ(setAttributes(t.win("data\\d.dat"), "-R"), kErrNone);
  ASSERT_EQ(erase(t.win("data\\d.dat")), kErrNone);
  // Outside the folder, or under its exception: not seen, flushed at once.
  File::open(t.win("data\\keep\\k.dat"), Access::ReadWrite, Share::Exclusive).writeAt(0, "K", 1);
  File::open(t.win("out.dat"), Access::ReadWrite, Share::Exclusive).writeAt(0, "O", 1);
  flushPath(t.win("data\\keep\\k.dat"));
  flushPath(t.win("out.dat"));
  flushPath(t.win("data\\b.dat"));
  flushPath(t.win("data"));
  const std::vector<std::string> held = endWatch();
  // The watch is over.
  File::open(t.win("data\\b.dat"), Access::ReadWrite, Share::Exclusive).writeAt(0, "x", 1);
  gSeen = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "write /a.dat present [aaaa] open",
                      "write /b.dat present [bbbb] open",
                      "empty /a.dat present [AAa] open",
                      "create /c.dat",
                      "rename /c.dat present [c]",
                      "rename /b.dat present [BBbb]",
                      "link /d.dat",
                      "attributes /d.dat present [c]",
                      "attributes /d.dat present [c]",
                      "erase /d.dat present [c]",
                  }));
  EXPECT_EQ(held, (std::vector<std::string>{t.win("data\\a.dat"), t.win("data\\b.dat"), t.win("data")}));
}

namespace {
void refuseChange(const std::string&, bool, Change, File*) {
  throw RuntimeError("refused", "TEST", "", 0, kErrAccessDenied);
}
}  // namespace

// The name of a file an open holds alone goes while the open holds it: the open keeps the file,
// and the name is free for a new file at once. Nothing is done when the open does not hold the
// file alone, when the name names another file by now, or when the change is refused.
TEST(WinFile, RemoveNameTakesTheNameOfTheFileTheOpenHoldsAlone) {
  struct Case {
    const char* name;
    Share share;
    std::function<void(const TempDrive&)> before;  // after the open
    int code;
    std::vector<std::string> seen;  // by the change watch over the folder
  } cases[] = {
      {"held alone", Share::Exclusive, nullptr, kErrNone, {"erase /a.dat present [aaaa]"}},
      {"held shared", Share::Shared, nullptr, kErrSharingViolation, {}},
      {"the name moved to another file", Share::Exclusive,
       [](const TempDrive& t) {
         ASSERT_EQ(::rename(t.host("data/a.dat").c_str(), t.host("data/moved.dat").c_str()), 0);
         t.write("data/a.dat", "other");
       },
       kErrFileNotFound, {}},
      {"the name gone", Share::Exclusive,
       [](const TempDrive& t) { ASSERT_EQ(::unlink(t.host("data/a.dat").c_str()), 0); }, kErrFileNotFound, {}},
      {"a read-only folder", Share::Exclusive,
       [](const TempDrive& t) { testhooks::setFolderReadOnly(t.win("data"), true); }, kErrAccessDenied, {}},
      {"refused by the change watch", Share::Exclusive,
       [](const TempDrive& t) { watchChanges(t.win("data"), "", &refuseChange); }, kErrAccessDenied, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive t('T');
    t.write("data/a.dat", "aaaa");
    std::vector<std::string> seen;
    gSeen = &seen;
    gSeenRoot = t.host("data");
    watchChanges(t.win("data"), "", &recordChange);
    File f = File::open(t.win("data\\a.dat"), Access::ReadWrite, c.share);
    const FileId id = f.id();
    if (c.before) c.before(t);
    const std::optional<FileId> named = fileIdOf(t.win("data\\a.dat"));
    EXPECT_EQ(f.removeName(), c.code);
    endWatch();
    gSeen = nullptr;
    testhooks::clearReadOnlyFolders();
    EXPECT_EQ(seen, c.seen);
    char data[4] = {};
    EXPECT_EQ(f.readAt(0, data, 4), 4u);
    EXPECT_EQ(std::string(data, 4), "aaaa");
    if (c.code != kErrNone) {
      EXPECT_EQ(fileIdOf(t.win("data\\a.dat")), named);
      continue;
    }
    EXPECT_FALSE(t.has("data/a.dat"));
    EXPECT_FALSE(isFileHeld(t.win("data\\a.dat")));
    // A new file takes the name while the first is still held, and both are held apart.
    File next = File::open(t.win("data\\A.DAT"), Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
    EXPECT_NE(next.id(), id);
    EXPECT_EQ(next.size(), 0u);
    f.writeAt(0, "b", 1);
    EXPECT_EQ(t.read("data/a.dat"), "");
    EXPECT_EQ(f.removeName(), kErrFileNotFound);  // the name is the new file's now
    EXPECT_EQ(fileIdOf(t.win("data\\a.dat")), next.id());
  }
}

// A test hook acts at a step of the file layer's work on one file: with the file open in
// File::open before its share lock is taken, and right after File::removeName.
TEST(WinFile, AtFileStepActsAtItsStepOfItsFileOnly) {
  TempDrive t('T');
  t.write("a.dat", "aaaa");
  t.write("b.dat", "bbbb");
  std::vector<std::string> acts;
  {
    std::optional<testhooks::BusyFile> other;
    testhooks::AtFileStep at(t.win("a.dat"), testhooks::FileStep::Opened, [&] {
      // The file is not held yet: another process takes it first, and this open is refused.
      acts.push_back(isFileHeld(t.win("a.dat")) ? "opened, held" : "opened");
      if (!other) other.emplace(t.win("a.dat"));
    });
    File::open(t.win("b.dat"), Access::ReadWrite, Share::Exclusive);
    EXPECT_EQ(openCode(t.win("A.DAT"), Access::Read, Share::Shared), kErrSharingViolation);
  }
  {
    File a = File::open(t.win("a.dat"), Access::ReadWrite, Share::Exclusive);
    File b = File::open(t.win("b.dat"), Access::ReadWrite, Share::Exclusive);
    testhooks::AtFileStep at(t.win("a.dat"), testhooks::FileStep::NameRemoved, [&] {
      acts.push_back(std::string("name removed") + (t.has("a.dat") ? ", named" : "") +
                     (isFileHeld(t.win("a.dat")) ? ", held" : "") + (a.isOpen() ? ", open" : ""));
    });
    ASSERT_EQ(b.removeName(), kErrNone);
    ASSERT_EQ(a.removeName(), kErrNone);
  }
  EXPECT_EQ(acts, (std::vector<std::string>{"opened", "name removed, open"}));
}


TEST(WinFile, FlushesSideBySideFlushEveryPathAndReportAFailureAfterTheRest) {
  TempDrive t('T');
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    t.write("d/f" + std::to_string(i) + ".dbf", "x");
    paths.push_back(t.win("D\\F" + std::to_string(i) + ".DBF"));
  }
  paths.push_back(t.win("d"));
  {
    testhooks::FileEvents recorder;
    flushPaths(paths);
    std::set<std::string> synced;
    for (const auto& e : recorder.events())
      if (e.kind == "sync") synced.insert(e.host);
    EXPECT_EQ(synced.size(), paths.size());
    EXPECT_TRUE(synced.count(t.host("d")));
    EXPECT_TRUE(synced.count(t.host("d/f19.dbf")));
  }
  // A path that cannot be flushed: the others are flushed all the same, then the error.
  paths.insert(paths.begin() + 3, t.win("d\\missing.dbf"));
  testhooks::FileEvents recorder;
  try {
    flushPaths(paths);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.osCode, kErrFileNotFound);
  }
  std::size_t synced = 0;
  for (const auto& e : recorder.events()) synced += e.kind == "sync";
  EXPECT_EQ(synced, paths.size() - 1);
}

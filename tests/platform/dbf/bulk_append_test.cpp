// Bulk appends of an exclusive open: the records collect in a window of the store and are
// written, after the memos they point to, when the next window starts, at a commit, a read
// elsewhere in the table, a zap and the close. A write that fails there (a full disk, a copy
// on write that finds no room) fails that call and leaves the table sound: its counted records
// whole, each with its memo, and appends taken again once there is room. A process killed at
// any moment of a bulk append leaves the same.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/testhooks.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::TempDrive;
using tav::win::testhooks::DiskSpace;

namespace {

// Records of 16 bytes (ID N 7, TXT C 8): a window of the store (256 KB) holds this many.
constexpr std::uint32_t kWindow = (256u << 10) / 16;
// Records of 26 bytes (the same and NOTE M 10).
constexpr std::uint32_t kMemoRecordLength = 26;
constexpr std::uint32_t kMemoWindow = (256u << 10) / kMemoRecordLength;

void create(const std::string& path) { Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}}); }

void createWithMemo(const std::string& path) {
  Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}, {"NOTE", 'M', 10, 0}});
}

std::string textOf(std::uint32_t i) {
  std::string txt = "r" + std::to_string(i);
  txt.resize(8, ' ');
  return txt;
}

// The memo of record `i` in a table of memos of one 64-byte block each.
std::string blockMemo(std::uint32_t i) {
  std::string t = "memo " + std::to_string(i) + " ";
  t.resize(40, static_cast<char>('a' + i % 26));
  return t;
}

// The memo of record `i` in a table of memos of many lengths (one to several blocks): none
// for every seventh record, and with `every` > 1 only for every `every`th.
std::string mixedMemo(std::uint32_t i, std::uint32_t every) {
  if (i % 7 == 0 || i % every != 0) return {};
  return "m" + std::to_string(i) + std::string(i % 151, static_cast<char>('a' + i % 26));
}

void append(Table& tb, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i <= to; ++i) {
    tb.appendBlank();
    tb.put(1, Value(static_cast<double>(i)));
    tb.put(2, Value("r" + std::to_string(i)));
  }
}

void appendWithMemo(Table& tb, std::uint32_t from, std::uint32_t to, std::uint32_t every = 0) {
  for (std::uint32_t i = from; i <= to; ++i) {
    tb.appendBlank();
    tb.put(1, Value(static_cast<double>(i)));
    tb.put(2, Value("r" + std::to_string(i)));
    tb.put(3, Value(every == 0 ? blockMemo(i) : mixedMemo(i, every)));
  }
}

std::uint32_t headerCount(const std::string& bytes) {
  if (bytes.size() < 8) return 0;
  const auto u8 = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
  return u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
}

// The table opens (read-only: records past the count may be there) and its counted records
// are records 1..count as the appends above write them, memos included (`every`: as
// appendWithMemo takes it; none for a table without memos); returns the count.
std::uint32_t expectWholeRecords(const std::string& path, std::optional<std::uint32_t> every) {
  auto tb = openTable(path, true, true);
  const std::uint32_t n = tb->lastRec();
  std::uint32_t r = 0;
  try {
    for (tb->goTop(); !tb->eof(); tb->skip()) {
      ++r;
      const std::string memo = !every ? std::string() : *every == 0 ? blockMemo(r) : mixedMemo(r, *every);
      const std::string read = every ? tb->get(3).text() : std::string();
      if (tb->get(1).number() != r || tb->get(2).text() != textOf(r) || read != memo) {
        ADD_FAILURE() << "record " << r << " of " << n << " reads back " << tb->get(1).number() << " '"
                      << tb->get(2).text() << "' with a memo of " << read.size() << " bytes";
        break;
      }
    }
    EXPECT_EQ(r, n);
  } catch (const tav::RuntimeError& e) {
    ADD_FAILURE() << "record " << r << " of " << n << ": " << e.what();
  }
  tb->close();
  return n;
}

// The table holds exactly records 1..n: its header counts them, the file ends right after
// them with the end-of-file marker, and each reads back whole.
void expectTable(const TempDrive& t, const std::string& name, std::uint32_t n, std::uint32_t recordLength,
                 std::optional<std::uint32_t> every) {
  const std::string bytes = t.read(name);
  ASSERT_GE(bytes.size(), 32u);
  const auto u8 = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
  const std::uint32_t headerLength = u8(8) | u8(9) << 8;
  EXPECT_EQ(headerCount(bytes), n);
  ASSERT_EQ(bytes.size(), headerLength + std::size_t(n) * recordLength + 1);
  EXPECT_EQ(bytes.back(), '\x1a');
  EXPECT_EQ(expectWholeRecords(t.win(name), every), n);
}

// A table of the failure tests: how it is made, appended to and checked, its window, and the
// room the disk has for its growth.
struct Shape {
  const char* name;
  std::uint32_t window;
  std::uint32_t recordLength;
  void (*create)(const std::string& path);
  void (*append)(Table& tb, std::uint32_t from, std::uint32_t to);
  std::optional<std::uint32_t> every;  // memos, as expectWholeRecords takes it
  std::uint64_t room;
};

struct FailureCase {
  const char* name;
  std::uint32_t appended;            // before the call that meets the failure
  std::function<void(Table&)> meet;  // the call that writes the window and fails
  bool roomAfter;                    // the disk has room again before the table closes
  std::uint32_t expected;            // records the table holds in the end
};

// Appends on a disk with `s.room` bytes free until `c.meet` fails as on a full disk, closes,
// checks what the table holds, and then that it takes appends again after those.
void meetFailure(const Shape& s, const FailureCase& c) {
  SCOPED_TRACE(c.name);
  TempDrive t;
  const std::string file = std::string(s.name) + ".dbf";
  const std::string path = t.win(file);
  s.create(path);
  {
    std::optional<DiskSpace> disk(std::in_place, t.win(), s.room);
    auto tb = openTable(path, true, false);
    s.append(*tb, 1, c.appended);
    EXPECT_EQ(disk->refusals(), 0) << "the disk filled up before the call";
    try {
      c.meet(*tb);
      ADD_FAILURE() << "the call wrote the window";
    } catch (const tav::RuntimeError& e) {
      EXPECT_EQ(e.osCode, tav::win::kErrDiskFull) << e.what();
    }
    if (c.roomAfter) {
      disk.reset();
      if (tb->isOpen()) tb->close();
    } else if (tb->isOpen()) {
      EXPECT_THROW(tb->close(), tav::RuntimeError);
    }
  }
  expectTable(t, file, c.expected, s.recordLength, s.every);
  {
    auto tb = openTable(path, true, false);
    s.append(*tb, c.expected + 1, c.expected + s.window + 1);
    tb->close();
  }
  expectTable(t, file, c.expected + s.window + 1, s.recordLength, s.every);
}

// The cases of a disk with room for a window and a half of records (and memos): the second
// window's write fails half way, written when the third starts or, three quarters full, by
// a call that writes it.
std::vector<FailureCase> failureCases(const Shape& s, void (*appendOne)(Table&, std::uint32_t)) {
  const std::uint32_t w = s.window, part = w + 3 * w / 4;
  return {
      {"next window", 2 * w, [=](Table& tb) { appendOne(tb, 2 * w + 1); }, false, w},
      {"next window, then room", 2 * w, [=](Table& tb) { appendOne(tb, 2 * w + 1); }, true, 2 * w},
      {"read of a written record", part, [](Table& tb) { tb.goTo(5); }, true, part},
      {"commit", part, [](Table& tb) { tb.commit(); }, false, w},
      {"commit, then room", part, [](Table& tb) { tb.commit(); }, true, part},
      {"close", part, [](Table& tb) { tb.close(); }, false, w},
      {"close, then room", part, [](Table& tb) { tb.close(); }, true, w},
  };
}

}  // namespace

TEST(DbfBulkAppend, AFailedWindowWriteFailsItsCallAndLeavesTheTableSound) {
  const Shape plain{"t", kWindow, 16, create, append, std::nullopt, std::uint64_t(kWindow) * 16 * 3 / 2};
  for (const FailureCase& c : failureCases(plain, [](Table& tb, std::uint32_t i) { append(tb, i, i); }))
    meetFailure(plain, c);
}

TEST(DbfBulkAppend, AFailedMemoWriteLeavesNoRecordPointingPastTheMemoFile) {
  // Memos of one block (64 bytes) grow their file faster than the records theirs: the disk
  // has room for the first window's memos and records and half the second window's memos.
  // Neither the second window's records nor its memos count; the first window does, with
  // its memos.
  const Shape withMemo{"m",
                       kMemoWindow,
                       kMemoRecordLength,
                       createWithMemo,
                       [](Table& tb, std::uint32_t from, std::uint32_t to) { appendWithMemo(tb, from, to); },
                       0,
                       std::uint64_t(kMemoWindow) * (64 + kMemoRecordLength + 32)};
  for (const FailureCase& c :
       failureCases(withMemo, [](Table& tb, std::uint32_t i) { appendWithMemo(tb, i, i); }))
    meetFailure(withMemo, c);
}

// A zap that cannot write the buffered records fails and leaves the table as it was, the
// memos of its records included (the memo file is emptied only once the records are gone).
TEST(DbfBulkAppend, AZapThatCannotWriteTheWindowLeavesTheRecordsWithTheirMemos) {
  TempDrive t;
  const std::string path = t.win("z.dbf");
  createWithMemo(path);
  constexpr std::uint32_t n = kMemoWindow + 3 * kMemoWindow / 4, every = 500;
  {
    // Room for the first window and half the second.
    std::optional<DiskSpace> disk(std::in_place, t.win(), std::uint64_t(kMemoWindow) * kMemoRecordLength * 3 / 2);
    auto tb = openTable(path, true, false);
    appendWithMemo(*tb, 1, n, every);
    EXPECT_EQ(disk->refusals(), 0);
    EXPECT_THROW(tb->zap(), tav::RuntimeError);
    EXPECT_EQ(disk->refusals(), 1);
    disk.reset();
    tb->close();
  }
  EXPECT_EQ(expectWholeRecords(path, every), n);
}

// A keeper of a second name, as a journal keeps it: before the file's first change the copy
// takes the file's name, or replaces the second name.
namespace {
struct KeptFile {
  std::string saved, scratch;
  tav::win::FileId id;
  bool separated = false;
};
KeptFile gKept;
void keepSaved(const std::string&, bool, tav::win::Change kind, tav::win::File* open) {
  if (gKept.separated || !open || kind != tav::win::Change::Write || open->id() != gKept.id) return;
  if (!open->giveNameToCopy(gKept.scratch, true)) open->copyToName(gKept.scratch, gKept.saved);
  gKept.separated = true;
}
}  // namespace

// The copy that keeps a second name (the journal's, before a step's first change of the table
// or its memo file) finds no room when a window is written: the append fails, the window's
// memos stay with the table, and the records written later (once the copy could be made)
// find them.
TEST(DbfBulkAppend, ACopyOnWriteThatFindsNoRoomAtAWindowLosesNoMemo) {
  constexpr std::uint32_t every = 10;
  for (const char* marked : {"c.dbf", "c.fpt"}) {
    SCOPED_TRACE(marked);
    TempDrive t;
    t.makeDir("journal");
    const std::string path = t.win("c.dbf");
    createWithMemo(path);
    auto tb = openTable(path, true, false);
    appendWithMemo(*tb, 1, 3 * kMemoWindow, every);
    tb->commit();
    ASSERT_EQ(tav::win::link(t.win(marked), t.win("journal\\saved")), tav::win::kErrNone);
    gKept = KeptFile{t.win("journal\\saved"), t.win("journal\\scratch.tmp"), *tav::win::fileIdOf(t.win(marked))};
    tav::win::watchChanges(t.win(), t.win("journal"), &keepSaved);
    {
      // Room for the fourth window's memos and records, not for a copy of three windows'.
      DiskSpace disk(t.win(), 200u << 10);
      appendWithMemo(*tb, 3 * kMemoWindow + 1, 4 * kMemoWindow, every);
      EXPECT_THROW(appendWithMemo(*tb, 4 * kMemoWindow + 1, 4 * kMemoWindow + 1, every), tav::RuntimeError);
      EXPECT_EQ(disk.firstRefused(), t.host("journal/scratch.tmp"));
    }
    tb->close();
    tav::win::endWatch();
    EXPECT_EQ(expectWholeRecords(path, every), 4 * kMemoWindow);
  }
}

namespace {

// A child that appends records 1..n with memos to `path` and closes it. Once its first
// window is written it writes a byte to `fd`.
[[noreturn]] void appendInChild(const std::string& path, std::uint32_t n, int fd) {
  ::alarm(60);  // a child that hangs fails the test
  int status = 1;
  try {
    auto tb = openTable(path, true, false);
    appendWithMemo(*tb, 1, kMemoWindow + 1, 1);
    const char c = 'W';
    if (::write(fd, &c, 1) != 1) ::_exit(3);
    appendWithMemo(*tb, kMemoWindow + 2, n, 1);
    tb->close();
    status = 0;
  } catch (...) {
  }
  ::_exit(status);
}

// Starts a child appending; returns its id once its first window is written (-1: none).
pid_t startAppending(const std::string& path, std::uint32_t n) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    appendInChild(path, n, fds[1]);
  }
  ::close(fds[1]);
  char said = 0;
  if (pid > 0 && ::read(fds[0], &said, 1) != 1) ADD_FAILURE() << "the child wrote no window";
  ::close(fds[0]);
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

// A bulk append of many windows with memos, killed at moments spread over the writes of its
// first windows: the header counts only whole records, and each counted record's memo is on
// the disk.
TEST(DbfBulkAppend, KilledAtAnyMomentLeavesWholeCountedRecordsWithTheirMemos) {
  TempDrive t;
  const std::string path = t.win("k.dbf");

  // One append of eight windows to its end: how long it takes once the first window is
  // written.
  constexpr std::uint32_t n = 8 * kMemoWindow + 123;
  createWithMemo(path);
  const pid_t whole = startAppending(path, n);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(whole, 0);
  const int status = waitFor(whole);
  const auto run = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(expectWholeRecords(path, 1), n);

  // Appends several times as long, killed within that time.
  constexpr int kKills = 40;
  int counted = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    createWithMemo(path);
    const pid_t c = startAppending(path, 8 * n);
    ASSERT_GT(c, 0);
    std::this_thread::sleep_for(run * k / kKills);
    ::kill(c, SIGKILL);
    const int st = waitFor(c);
    // A child that was quicker than the kill (a loaded machine slowed the timed run down)
    // ends with every record.
    const bool ended = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    EXPECT_TRUE(ended || (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)) << st;
    const std::uint32_t count = expectWholeRecords(path, 1);
    EXPECT_EQ(count, headerCount(t.read("k.dbf")));
    if (ended) {
      EXPECT_EQ(count, 8 * n);
    }
    counted += count > 0;
    if (::testing::Test::HasFailure()) break;
  }
  // Most kills fell after windows had been counted.
  EXPECT_GE(counted, kKills / 2);
}

// Bulk appends whose windows the writer thread writes behind: a process killed at any moment
// of one leaves a table whose counted records are whole and point to memos on the disk; a
// fork while other threads of the process wait for the writes leaves a child that writes its
// own tables; a zap that meets a window whose write failed leaves the memos of the records;
// tables appended in turn on one or several threads end whole; a copy on write that fails as
// a window is handed over loses none of its memos.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/error.h"
#include "platform/dbf/record_store.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "support/file_size_limit.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::FileSizeLimit;
using tav::test::TempDrive;

namespace {

// Records of 26 bytes (ID N 7, TXT C 8, NOTE M 10): a window of the store (256 KB) holds
// this many.
constexpr std::uint32_t kRecordLength = 26;
constexpr std::uint32_t kWindow = (256u << 10) / kRecordLength;

void create(const std::string& path) {
  Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}, {"NOTE", 'M', 10, 0}});
}

// The memo of record `i`: of many lengths (one to several blocks), none for every seventh
// record, and with `every` > 1 only for every `every`th.
std::string memoOf(std::uint32_t i, std::uint32_t every = 1) {
  if (i % 7 == 0 || i % every != 0) return {};
  return "m" + std::to_string(i) + std::string(i % 151, static_cast<char>('a' + i % 26));
}

std::string textOf(std::uint32_t i) {
  std::string txt = "r" + std::to_string(i);
  txt.resize(8, ' ');
  return txt;
}

void append(Table& tb, std::uint32_t from, std::uint32_t to, std::uint32_t every = 1) {
  for (std::uint32_t i = from; i <= to; ++i) {
    tb.appendBlank();
    tb.put(1, Value(static_cast<double>(i)));
    tb.put(2, Value("r" + std::to_string(i)));
    tb.put(3, Value(memoOf(i, every)));
  }
}

std::uint32_t headerCount(const TempDrive& t, const std::string& name) {
  const std::string bytes = t.read(name);
  if (bytes.size() < 8) return 0;
  const auto u8 = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
  return u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
}

// The table opens (read-only: records past the count may be there) and its counted records
// are records 1..count as `append` writes them, memos included; returns the count.
std::uint32_t expectWholeRecords(const std::string& path, std::uint32_t every = 1) {
  auto tb = openTable(path, true, true);
  const std::uint32_t n = tb->lastRec();
  std::uint32_t r = 0;
  try {
    for (tb->goTop(); !tb->eof(); tb->skip()) {
      ++r;
      if (tb->get(1).number() != r || tb->get(2).text() != textOf(r) || tb->get(3).text() != memoOf(r, every)) {
        ADD_FAILURE() << "record " << r << " of " << n << " reads back " << tb->get(1).number() << " '"
                      << tb->get(2).text() << "' with a memo of " << tb->get(3).text().size() << " bytes";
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

int threadsOfThisProcess() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A child that appends records 1..n to `path` and closes it. Once the first window is
// handed over it writes to `fd` 'W' when the process has a thread more for it (the window
// is written behind), 'I' when not.
[[noreturn]] void appendInChild(const std::string& path, std::uint32_t n, int fd) {
  ::alarm(60);  // a child that hangs fails the test
  int status = 1;
  try {
    const int before = threadsOfThisProcess();
    auto tb = openTable(path, true, false);
    append(*tb, 1, kWindow + 1);
    const char c = threadsOfThisProcess() > before ? 'W' : 'I';
    if (::write(fd, &c, 1) != 1) ::_exit(3);
    append(*tb, kWindow + 2, n);
    tb->close();
    status = 0;
  } catch (...) {
  }
  ::_exit(status);
}

struct Child {
  pid_t pid = -1;
  char said = 0;  // what it wrote once its first window was handed over (0: nothing)
};

Child startAppending(const std::string& path, std::uint32_t n) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    appendInChild(path, n, fds[1]);
  }
  ::close(fds[1]);
  Child c{pid, 0};
  if (pid > 0 && ::read(fds[0], &c.said, 1) != 1) c.said = 0;
  ::close(fds[0]);
  return c;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

// A bulk append of many windows with memos, killed at moments spread over the writes of its
// first windows: whatever the writer thread had written, the header counts only whole
// records, and each counted record's memo is on the disk.
TEST(DbfWriteBehindCrash, KilledAtAnyMomentOfABulkAppendLeavesWholeCountedRecordsWithTheirMemos) {
  if (!RecordStore::writesBehind()) GTEST_SKIP() << "one CPU: the windows are written in line";
  TempDrive t;
  const std::string path = t.win("k.dbf");

  // One append of eight windows to its end: how long it takes once the first window is
  // handed over.
  constexpr std::uint32_t n = 8 * kWindow + 123;
  create(path);
  const Child whole = startAppending(path, n);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_GT(whole.pid, 0);
  ASSERT_EQ(whole.said, 'W') << "the windows were not written behind";
  const int status = waitFor(whole.pid);
  const auto run = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(expectWholeRecords(path), n);

  // Appends several times as long, killed within that time.
  constexpr int kKills = 40;
  int counted = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    create(path);
    const Child c = startAppending(path, 8 * n);
    ASSERT_GT(c.pid, 0);
    std::this_thread::sleep_for(run * k / kKills);
    ::kill(c.pid, SIGKILL);
    const int st = waitFor(c.pid);
    // A child that was quicker than the kill (a loaded machine slowed the timed run down)
    // ends with every record.
    const bool ended = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    EXPECT_TRUE(ended || (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)) << st;
    EXPECT_EQ(c.said, 'W');
    const std::uint32_t count = expectWholeRecords(path);
    EXPECT_EQ(count, headerCount(t, "k.dbf"));
    if (ended) {
      EXPECT_EQ(count, 8 * n);
    }
    counted += count > 0;
    if (::testing::Test::HasFailure()) break;
  }
  // Most kills fell after windows had been counted.
  EXPECT_GE(counted, kKills / 2);
}

// A fork while another thread of the process sleeps until the windows are written: the
// child starts with a writer of its own, and no wait or lock of the parent's threads holds it.
TEST(DbfWriteBehindCrash, AForkWhileAnotherThreadWaitsForTheWritesLeavesTheChildWriting) {
  TempDrive t;
  // Records of 50001 bytes: a window is five records, and a round over the tables hands the
  // writer more windows than it writes before another thread stops looking and sleeps.
  std::vector<FieldDesc> wide;
  for (int i = 0; i < 200; ++i) wide.push_back({"F" + std::to_string(i), 'C', 250, 0});
  constexpr int kTables = 12;
  std::vector<std::unique_ptr<Table>> tables;
  for (int i = 0; i < kTables; ++i) {
    const std::string p = t.win("w" + std::to_string(i) + ".dbf");
    Table::create(p, wide);
    tables.push_back(openTable(p, true, false));
  }
  // Threads that wait for the writes over and over: woken one after the other, some of
  // them are still on their way out of the wait when the fork comes.
  std::atomic<bool> stop{false};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      while (!stop.load()) tav::win::waitBackgroundWrites();
    });
  const std::string child = t.win("c.dbf");
  for (int round = 0; round < 60; ++round) {
    for (auto& tb : tables)
      for (int r = 0; r < 5; ++r) tb->appendBlank();
    create(child);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);  // a child that hangs fails the test
      int st = 1;
      try {
        auto c = openTable(child, true, false);
        append(*c, 1, 3 * kWindow + 5);
        c->close();
        st = 0;
      } catch (...) {
      }
      ::_exit(st);
    }
    ASSERT_GT(pid, 0);
    const int st = waitFor(pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "round " << round << ": status " << st;
    if (::testing::Test::HasFailure()) break;
    EXPECT_EQ(expectWholeRecords(child), 3 * kWindow + 5);
  }
  stop = true;
  for (auto& w : waiters) w.join();
  for (auto& tb : tables) tb->close();
}

// A window whose write failed on the writer thread shows first at a zap: the zap fails and
// leaves the table as it was, the memos of its records included (the memo file is emptied
// only once the records are gone).
TEST(DbfWriteBehindCrash, AZapThatMeetsAFailedWindowLeavesTheRecordsWithTheirMemos) {
  if (!RecordStore::writesBehind()) GTEST_SKIP() << "one CPU: the windows are written in line";
  TempDrive t;
  const std::string path = t.win("z.dbf");
  create(path);
  const std::uint64_t headerLength = std::filesystem::file_size(t.host("z.dbf")) - 1;
  constexpr std::uint32_t n = 2 * kWindow + 10, every = 500;
  {
    // The second window's write fails half way.
    FileSizeLimit limit(headerLength + kWindow * kRecordLength + kWindow * kRecordLength / 2);
    auto tb = openTable(path, true, false);
    append(*tb, 1, n, every);
    EXPECT_THROW(tb->zap(), tav::RuntimeError);
    limit.lift();
    tb->close();
  }
  EXPECT_EQ(expectWholeRecords(path, every), n);
}

// Tables appended in turn, on one thread or on several, while another thread renames a file
// of the same folder over and over (each rename waits for the windows under way): every
// window reaches its own table.
TEST(DbfWriteBehindCrash, TablesAppendedInTurnOnOneOrSeveralThreadsEndWhole) {
  struct Case {
    const char* name;
    int threads;
    int tablesPerThread;
  };
  const Case cases[] = {{"one thread, three tables", 1, 3}, {"two threads, a table each", 2, 1},
                        {"three threads, two tables each", 3, 2}};
  constexpr std::uint32_t n = 4 * kWindow + 77;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDrive t;
    t.write("a.txt", "x");
    std::atomic<bool> stop{false};
    std::atomic<int> renames{0};
    std::thread renamer([&] {
      while (!stop.load()) {
        tav::win::rename(t.win("a.txt"), t.win("b.txt"), true);
        tav::win::rename(t.win("b.txt"), t.win("a.txt"), true);
        ++renames;
      }
    });
    std::vector<std::string> paths;
    std::vector<std::thread> appenders;
    std::atomic<int> failures{0};
    for (int th = 0; th < c.threads; ++th) {
      std::vector<std::string> mine;
      for (int i = 0; i < c.tablesPerThread; ++i) {
        paths.push_back(t.win("t" + std::to_string(th) + "_" + std::to_string(i) + ".dbf"));
        create(paths.back());
        mine.push_back(paths.back());
      }
      appenders.emplace_back([&failures, mine] {
        try {
          std::vector<std::unique_ptr<Table>> tables;
          for (const std::string& p : mine) tables.push_back(openTable(p, true, false));
          for (std::uint32_t i = 1; i <= n; ++i)
            for (auto& tb : tables) append(*tb, i, i);
          for (auto& tb : tables) tb->close();
        } catch (...) {
          ++failures;
        }
      });
    }
    for (auto& a : appenders) a.join();
    stop = true;
    renamer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(renames.load(), 0);
    for (const std::string& p : paths) EXPECT_EQ(expectWholeRecords(p), n) << p;
  }
}

// The copy that a copy-on-write mark asks for (the journal's, before a step's first change)
// fails as a window is handed over: the append fails, and the window's memos stay with the
// table, so that the records written later (once the copy could be made) find them.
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

TEST(DbfWriteBehindCrash, ACopyOnWriteThatFailsAtAHandoverLosesNoMemo) {
  if (!RecordStore::writesBehind()) GTEST_SKIP() << "one CPU: the windows are written in line";
  constexpr std::uint32_t every = 10;
  for (const char* marked : {"c.dbf", "c.fpt"}) {
    SCOPED_TRACE(marked);
    TempDrive t;
    t.makeDir("journal");
    const std::string path = t.win("c.dbf");
    create(path);
    auto tb = openTable(path, true, false);
    append(*tb, 1, 3 * kWindow, every);
    tb->commit();
    ASSERT_EQ(tav::win::link(t.win(marked), t.win("journal\\saved")), tav::win::kErrNone);
    gKept = KeptFile{t.win("journal\\saved"), t.win("journal\\scratch.tmp"), *tav::win::fileIdOf(t.win(marked))};
    tav::win::watchChanges(t.win(), t.win("journal"), &keepSaved);
    {
      // No room for the copy.
      FileSizeLimit limit(64u << 10);
      append(*tb, 3 * kWindow + 1, 4 * kWindow, every);
      EXPECT_THROW(append(*tb, 4 * kWindow + 1, 4 * kWindow + 1, every), tav::RuntimeError);
    }
    tb->close();
    tav::win::endWatch();
    EXPECT_EQ(expectWholeRecords(path, every), 4 * kWindow);
  }
}

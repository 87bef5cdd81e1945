// Bulk appends of an exclusive open write their full windows of records behind, on a writer
// thread: a write that fails there shows at the next call that touches the file, and the table
// ends as after a failed write made in line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/error.h"
#include "platform/dbf/record_store.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/file_size_limit.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::FileSizeLimit;
using tav::test::TempDrive;

namespace {

// Records of 16 bytes: a window of the store (256 KB) holds this many.
constexpr std::uint32_t kWindow = (256u << 10) / 16;

void create(const std::string& path) { Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}}); }

void append(Table& tb, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i <= to; ++i) {
    tb.appendBlank();
    tb.put(1, Value(static_cast<double>(i)));
    tb.put(2, Value("r" + std::to_string(i)));
  }
}

// The table holds records 1..n as `append` writes them, its header counts n and the file ends
// right after them with the end-of-file marker.
void expectTable(const TempDrive& t, const std::string& name, std::uint32_t n) {
  const std::string bytes = t.read(name);
  ASSERT_GE(bytes.size(), 32u);
  const auto u8 = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
  const std::uint32_t count = u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24;
  const std::uint32_t headerLength = u8(8) | u8(9) << 8;
  EXPECT_EQ(count, n);
  ASSERT_EQ(bytes.size(), headerLength + std::size_t(n) * 16 + 1);
  EXPECT_EQ(bytes.back(), '\x1a');
  auto tb = openTable(t.win(name), true, false);
  std::uint32_t r = 0;
  for (tb->goTop(); !tb->eof(); tb->skip()) {
    ++r;
    std::string txt = "r" + std::to_string(r);
    txt.resize(8, ' ');
    if (tb->get(1).number() != r || tb->get(2).text() != txt) {
      ADD_FAILURE() << "record " << r << " reads back " << tb->get(1).number();
      break;
    }
  }
  EXPECT_EQ(r, n);
  tb->close();
}



// A table with memos: records of 26 bytes, each with a memo of one 64-byte block, so that
// the memo file grows faster than the table and its writes fail first.
constexpr std::uint32_t kMemoWindow = (256u << 10) / 26;

std::string memoText(std::uint32_t i) {
  std::string t = "memo " + std::to_string(i) + " ";
  t.resize(40, static_cast<char>('a' + i % 26));
  return t;
}

void createWithMemo(const std::string& path) {
  Table::create(path, {{"ID", 'N', 7, 0}, {"TXT", 'C', 8, 0}, {"NOTE", 'M', 10, 0}});
}

void appendWithMemo(Table& tb, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i <= to; ++i) {
    tb.appendBlank();
    tb.put(1, Value(static_cast<double>(i)));
    tb.put(2, Value("r" + std::to_string(i)));
    tb.put(3, Value(memoText(i)));
  }
}

// Records 1..n as appendWithMemo writes them, each reading back its memo.
void expectTableWithMemo(const TempDrive& t, const std::string& name, std::uint32_t n) {
  const std::string bytes = t.read(name);
  ASSERT_GE(bytes.size(), 32u);
  const auto u8 = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[i])); };
  const std::uint32_t headerLength = u8(8) | u8(9) << 8;
  EXPECT_EQ(u8(4) | u8(5) << 8 | u8(6) << 16 | u8(7) << 24, n);
  ASSERT_EQ(bytes.size(), headerLength + std::size_t(n) * 26 + 1);
  auto tb = openTable(t.win(name), true, false);
  std::uint32_t r = 0;
  for (tb->goTop(); !tb->eof(); tb->skip()) {
    ++r;
    if (tb->get(1).number() != r || tb->get(3).text() != memoText(r)) {
      ADD_FAILURE() << "record " << r << " reads back " << tb->get(1).number() << " / " << tb->get(3).text();
      break;
    }
  }
  EXPECT_EQ(r, n);
  tb->close();
}



// A table of the failure tests: how it is made, appended to and checked, its window, and the
// size its files may reach (from the length of its header).
struct Shape {
  const char* name;
  std::uint32_t window;
  void (*create)(const std::string& path);
  void (*append)(Table& tb, std::uint32_t from, std::uint32_t to);
  void (*expect)(const TempDrive& t, const std::string& name, std::uint32_t n);
  std::uint64_t (*limit)(std::uint64_t headerLength);
};

struct FailureCase {
  const char* name;
  std::uint32_t appended;            // before the call that meets the failure
  std::function<void(Table&)> meet;  // throws the failure of the window's write
  bool lifted;                       // space is had again before the table closes
  std::uint32_t expected;            // records the table holds in the end
};

// Appends under the size limit until `c.meet` throws, closes, checks what the table holds,
// and then that it takes appends again after those.
void meetFailure(const Shape& s, const FailureCase& c) {
  SCOPED_TRACE(c.name);
  TempDrive t;
  const std::string file = std::string(s.name) + ".dbf";
  const std::string path = t.win(file);
  s.create(path);
  const std::uint64_t headerLength = std::filesystem::file_size(t.host(file)) - 1;
  {
    FileSizeLimit limit(s.limit(headerLength));
    auto tb = openTable(path, true, false);
    s.append(*tb, 1, c.appended);
    EXPECT_THROW(c.meet(*tb), tav::RuntimeError);
    if (c.lifted) {
      limit.lift();
      if (tb->isOpen()) tb->close();
    } else if (tb->isOpen()) {
      EXPECT_THROW(tb->close(), tav::RuntimeError);
    }
  }
  s.expect(t, file, c.expected);
  {
    auto tb = openTable(path, true, false);
    s.append(*tb, c.expected + 1, c.expected + s.window + 1);
    tb->close();
  }
  s.expect(t, file, c.expected + s.window + 1);
}

}  // namespace

TEST(DbfWriteBehind, AFailedWindowWriteShowsLaterAndLeavesWhatAFailedWriteLeaves) {
  if (!RecordStore::writesBehind()) GTEST_SKIP() << "one CPU: the windows are written in line";
  // The second window's write fails half way; the records of the first are on the disk.
  const Shape plain{"t", kWindow, create, append, expectTable,
                    [](std::uint64_t headerLength) { return headerLength + kWindow * 16 + kWindow * 8; }};
  const FailureCase cases[] = {
      {"next window", 3 * kWindow, [](Table& tb) { append(tb, 3 * kWindow + 1, 3 * kWindow + 1); }, false, kWindow},
      {"next window, then space", 3 * kWindow, [](Table& tb) { append(tb, 3 * kWindow + 1, 3 * kWindow + 1); }, true,
       3 * kWindow},
      {"read of a written record", 2 * kWindow + 10, [](Table& tb) { tb.goTo(5); }, true, 2 * kWindow + 10},
      {"commit", 2 * kWindow + 10, [](Table& tb) { tb.commit(); }, false, kWindow},
      {"commit, then space", 2 * kWindow + 10, [](Table& tb) { tb.commit(); }, true, 2 * kWindow + 10},
      {"close", 2 * kWindow + 10, [](Table& tb) { tb.close(); }, false, kWindow},
  };
  for (const FailureCase& c : cases) meetFailure(plain, c);
}

// A fork while windows are being written: the child starts with no writer thread and no
// lock held, writes its own tables behind as the parent does, and the parent goes on.
TEST(DbfWriteBehind, ForksWhileWindowsAreWrittenLeaveBothProcessesWriting) {
  TempDrive t;
  create(t.win("p.dbf"));
  auto tb = openTable(t.win("p.dbf"), true, false);
  std::uint32_t n = 0;
  for (int round = 0; round < 6; ++round) {
    // A window handed over right before the fork.
    append(*tb, n + 1, n + kWindow + round * 97);
    n += kWindow + round * 97;
    const std::string child = "c" + std::to_string(round) + ".dbf";
    create(t.win(child));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(30);  // a child that hangs fails the test
      int status = 1;
      try {
        auto c = openTable(t.win(child), true, false);
        append(*c, 1, 3 * kWindow + 5);
        c->close();
        status = 0;
      } catch (...) {
      }
      ::_exit(status);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child of round " << round << " did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectTable(t, child, 3 * kWindow + 5);
  }
  tb->close();
  expectTable(t, "p.dbf", n);
}


TEST(DbfWriteBehind, MemosGoWithTheirWindowAndAFailedMemoWriteLeavesNoRecordPointingPastTheFile) {
  if (!RecordStore::writesBehind()) GTEST_SKIP() << "one CPU: the windows are written in line";
  // The memo file reaches its limit while the second window's memos are written: neither
  // they nor the window's records are on the disk; the first window is, with its memos.
  const Shape withMemo{"m", kMemoWindow, createWithMemo, appendWithMemo, expectTableWithMemo,
                       [](std::uint64_t) { return 512 + std::uint64_t(64) * (kMemoWindow + kMemoWindow / 2); }};
  const FailureCase cases[] = {
      {"next window", 3 * kMemoWindow,
       [](Table& tb) { appendWithMemo(tb, 3 * kMemoWindow + 1, 3 * kMemoWindow + 1); }, false, kMemoWindow},
      {"next window, then space", 3 * kMemoWindow,
       [](Table& tb) { appendWithMemo(tb, 3 * kMemoWindow + 1, 3 * kMemoWindow + 1); }, true, 3 * kMemoWindow},
      {"read of an earlier record", 2 * kMemoWindow + 10, [](Table& tb) { tb.goTo(7); }, true, 2 * kMemoWindow + 10},
      {"commit", 2 * kMemoWindow + 10, [](Table& tb) { tb.commit(); }, false, kMemoWindow},
      {"close", 2 * kMemoWindow + 10, [](Table& tb) { tb.close(); }, false, kMemoWindow},
      {"close, then space", 2 * kMemoWindow + 10, [](Table& tb) { tb.close(); }, true, kMemoWindow},
  };
  for (const FailureCase& c : cases) meetFailure(withMemo, c);
}

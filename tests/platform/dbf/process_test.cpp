// Opens and locks seen by another process, as another workstation sees them.
#include <gtest/gtest.h>

#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/child_process.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::test::ChildHolding;
using tav::test::TempDrive;

namespace {

// Three records with ID 1 to 3. The table is closed at the end, so the tests start with nobody
// holding the file.
void makeTable(const std::string& path) {
  Table::create(path, {{"ID", 'N', 3, 0}});
  auto tb = openTable(path, true, false);
  for (int i = 1; i <= 3; ++i) {
    tb->appendBlank();
    tb->put(1, Value(i));
  }
  tb->close();
}

// Returns 0 when the open succeeds, and otherwise the OS code carried by the error, after checking
// that its generic code is kErrOpen. The opened table is discarded at once.
int openCode(const std::string& path, bool exclusive) {
  try {
    openTable(path, exclusive, false);
  } catch (const tav::RuntimeError& e) {
    EXPECT_EQ(e.genCode, kErrOpen);
    return e.osCode;
  }
  return 0;
}

}  // namespace

TEST(DbfProcesses, OpensExcludeEachOtherAcrossProcesses) {
  TempDrive t;
  const std::string path = t.win("p.dbf");
  makeTable(path);
  {
    std::unique_ptr<Table> held;
    ChildHolding other([&] {
      held = openTable(path, false, false);
      return true;
    });
    ASSERT_TRUE(other.ok());
    // A shared open held elsewhere refuses an exclusive open but allows another shared one.
    EXPECT_EQ(openCode(path, true), 32);
    EXPECT_EQ(openCode(path, false), 0);
  }
  {
    std::unique_ptr<Table> held;
    ChildHolding other([&] {
      held = openTable(path, true, false);
      return true;
    });
    ASSERT_TRUE(other.ok());
    // An exclusive open held elsewhere refuses both kinds, with the same code.
    EXPECT_EQ(openCode(path, false), 32);
    EXPECT_EQ(openCode(path, true), 32);
  }
  // Once the other side's block has ended, an exclusive open succeeds again.
  EXPECT_EQ(openCode(path, true), 0);
}

TEST(DbfProcesses, RecordAndFileLocksHeldByAnotherProcess) {
  TempDrive t;
  const std::string path = t.win("p.dbf");
  makeTable(path);
  auto mine = openTable(path, false, false);
  {
    std::unique_ptr<Table> held;
    ChildHolding other([&] {
      held = openTable(path, false, false);
      held->goTo(2);
      return held->rlock();
    });
    ASSERT_TRUE(other.ok());
    mine->goTo(2);
    // Record 2 is locked elsewhere, record 1 is free. The file lock is refused while another
    // process holds a record lock.
    EXPECT_FALSE(mine->rlock());
    mine->goTo(1);
    EXPECT_TRUE(mine->rlock());
    EXPECT_FALSE(mine->lockFile());
    EXPECT_TRUE(mine->appendBlank());  // record locks do not stop an append
    mine->unlock();
  }
  mine->goTo(2);
  EXPECT_TRUE(mine->rlock());
  mine->unlock();
  {
    std::unique_ptr<Table> held;
    ChildHolding other([&] {
      held = openTable(path, false, false);
      return held->lockFile();
    });
    ASSERT_TRUE(other.ok());
    // A file lock held elsewhere makes the append fail, sets netErr and refuses record locks.
    EXPECT_FALSE(mine->appendBlank());
    EXPECT_TRUE(mine->netErr());
    EXPECT_FALSE(mine->rlock());
  }
  EXPECT_TRUE(mine->appendBlank());
  // Three records plus the two successful appends give 5.
  EXPECT_EQ(mine->lastRec(), 5u);
}

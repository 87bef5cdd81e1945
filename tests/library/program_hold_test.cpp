#include "library/program_hold.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"
#include "support/temp_drive.h"

using namespace tav::library;
using tav::test::TempDrive;

// The hold's file tells a hold whether an installer was stopped in the program folder: one
// that ends removes it, one that is killed leaves it with the trace it wrote, which the next
// hold reads back. A hold whose file is made new reads nothing, whatever a stopped installer
// wrote elsewhere.
TEST(ProgramFolderHold, TellsWhetherItsFileWasLeftAndReadsBackTheTraceInIt) {
  TempDrive t{'T'};
  const std::string hold = "temp/" + std::string(kProgramHoldName);
  {
    ProgramFolderHold first(t.win(""));
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(first.left());
    EXPECT_EQ(first.leftTrace(), "");
    EXPECT_TRUE(first.writeTrace("new database D:\\DANE\\\r\n"));
  }
  EXPECT_FALSE(t.has(hold));  // ended: its file removed, with the trace
  {
    ProgramFolderHold next(t.win(""));
    ASSERT_TRUE(next.held());
    EXPECT_FALSE(next.left());
    EXPECT_EQ(next.leftTrace(), "");
  }

  // Killed holding it, after a longer trace and then a shorter one written over it.
  tav::test::ChildHolding killed([&] {
    auto* h = new ProgramFolderHold(t.win(""));
    if (!h->held() || !h->writeTrace("kit archive D:\\DANE_STARA\\\r\n") || !h->writeTrace("x\r\n")) return false;
    ::_exit(0);
  });
  killed.release();
  ASSERT_TRUE(t.has(hold));
  {
    ProgramFolderHold retry(t.win(""));
    ASSERT_TRUE(retry.held());
    EXPECT_TRUE(retry.left());
    EXPECT_EQ(retry.leftTrace(), "x\r\n");
    // The file stays as it was until the retry writes its own trace.
    EXPECT_EQ(t.read(hold), "x\r\n");
    EXPECT_TRUE(retry.writeTrace("new database E:\\\r\n"));
    EXPECT_EQ(t.read(hold), "new database E:\\\r\n");
    // A second hold of this process is nested: it reads and writes nothing.
    ProgramFolderHold nested(t.win(""));
    EXPECT_TRUE(nested.held());
    EXPECT_FALSE(nested.left());
    EXPECT_FALSE(nested.writeTrace("y"));
    EXPECT_EQ(t.read(hold), "new database E:\\\r\n");
  }
  EXPECT_FALSE(t.has(hold));

  // A hold's file that another installer holds is not taken, and is not read as left.
  tav::test::ChildHolding other([&] { return (new ProgramFolderHold(t.win("")))->held(); });
  ASSERT_TRUE(other.ok());
  {
    ProgramFolderHold refused(t.win(""));
    EXPECT_EQ(refused.state(), ProgramFolderHold::State::Busy);
    EXPECT_FALSE(refused.left());
    EXPECT_FALSE(refused.writeTrace("z"));
  }
  other.release();  // as an installer killed holding it
  ProgramFolderHold after(t.win(""));
  ASSERT_TRUE(after.held());
  EXPECT_TRUE(after.left());
  EXPECT_EQ(after.leftTrace(), "");
}

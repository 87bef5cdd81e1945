/*
 * Tests the successor functions for ten-character LPP identifiers, and the wrappers that issue
 * them from counter tables. NEXT_LPP steps once, and SKOK_LPP either jumps a block or takes
 * several single steps. An empty result means the range is exhausted. The first tests are
 * table-driven over plain strings. The LppCounters fixture opens four counter tables under aliases
 * and checks that TAV_LPP, PUB_LPP, PLC_LPP and GET_LPP store what they issue and keep the current
 * alias.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "tables/lpp.h"

using namespace tav::tables;
using namespace tav::literals;

namespace {

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
// Byte 0xFF is the highest code of a position, and stepping past it carries into the position to
// its left.
const char k255 = '\xFF';

// Which entry point a case calls: NEXT_LPP, SKOK_LPP with no step, or SKOK_LPP with an explicit
// step.
enum class Call { Next, SkokAbsent, Skok };
struct StepCase {
  const char* what;
  std::string in;
  Call call;
  int skok;
  std::string out;
};

TEST(LppIdentifiers, WorkedTable) {
  const std::string E{"Ę"_852};  // the letter before "F"
  // By the table, a step of 0 (or none) jumps to the next hundred: "0000000123" becomes
  // "0000000200". A negative step jumps to the next thousand, "0000001000". A positive n takes n
  // single steps, and a single step that produces a leading F turns it into G.
  const StepCase cases[] = {
      {"plain step", "0000000123", Call::Next, 0, "0000000124"},
      {"':' follows '9'", "0000000129", Call::Next, 0, "000000012:"},
      {"'A' follows the code 64", rep('0', 9) + "@", Call::Next, 0, rep('0', 9) + "A"},
      {"F becomes G", "F000000000", Call::Next, 0, "G000000001"},
      {"code 255 carries", rep('0', 9) + k255, Call::Next, 0, "000000001\x01"},
      {"code 0 becomes 1 without carry", rep('0', 9) + '\0', Call::Next, 0, rep('0', 9) + '\x01'},
      {"carry into position 1 skips F", E + rep(k255, 9), Call::Next, 0, "G" + rep('\x01', 9)},
      {"all positions carry", rep(k255, 10), Call::Next, 0, ""},
      {"block, absent", "0000000123", Call::SkokAbsent, 0, "0000000200"},
      {"block, 0", "0000000123", Call::Skok, 0, "0000000200"},
      {"block at 899", "0000000899", Call::Skok, 0, "0000000900"},
      {"block carries", "0000001" + std::string(1, k255) + "45", Call::Skok, 0, "0000002\x01" "00"},
      {"block range exhausted", rep(k255, 8) + "12", Call::Skok, 0, ""},
      {"super-block, -1", "0000000123", Call::Skok, -1, "0000001000"},
      {"super-block, -50", "0000000123", Call::Skok, -50, "0000001000"},
      {"super-block exhausted", rep(k255, 7) + "123", Call::Skok, -1, ""},
      {"jumps keep F", E + rep(k255, 7) + "77", Call::Skok, 0, "F" + rep('\x01', 7) + "00"},
      {"three single steps", "0000000123", Call::Skok, 3, "0000000126"},
      {"single steps apply the F rule", "F000000000", Call::Skok, 1, "G000000001"},
      {"single steps stop when exhausted", rep(k255, 9) + '\xFE', Call::Skok, 2, ""},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The absent-argument and explicit-0 cases are listed separately to show they give the same
    // block jump.
    std::string got = c.call == Call::Next         ? NEXT_LPP(c.in)
                      : c.call == Call::SkokAbsent ? SKOK_LPP(c.in)
                                                   : SKOK_LPP(c.in, c.skok);
    EXPECT_EQ(got, c.out);
  }
}

TEST(LppIdentifiers, SuccessorsRiseInTheCollationAndNeverBeginWithF) {
  // Walk across carries of the last two wheels: every identifier must sort after its
  // predecessor in the run's collation.
  std::string id = rep('0', 8) + "\xFE\xF0";
  for (int k = 0; k < 1000; ++k) {
    std::string next = NEXT_LPP(id);
    ASSERT_EQ(next.size(), 10u);
    // Each successor must sort after its predecessor in the run's collation, not only by byte
    // value.
    ASSERT_GT(tav::collation::compare(next, id), 0) << k;
    ASSERT_NE(next[0], 'F');
    id = next;
  }
  const std::string last = std::string("Ę"_852) + rep(k255, 9);
  // The carry reaches position 1 from the letter before F, so the F rule moves it on to G.
  EXPECT_EQ(NEXT_LPP(last), "G" + rep('\x01', 9));
  EXPECT_GT(tav::collation::compare(NEXT_LPP(last), last), 0);
}

// genNum treats each position as codes 1..127: code 127 or above carries and restarts at 1, NUL
// becomes 1 without a carry, a leading F is kept, and all positions at 127 give "".
TEST(LppIdentifiers, CodeSuccessorOverCodes1To127) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"000000000A", "000000000B"},
      {"000000000\x7F", "000000001\x01"},
      {"000000000\xC8", "000000001\x01"},  // 127 or above carries
      {rep('\0', 10), rep('\0', 9) + "\x01"},
      {"F00000000~", "F00000000\x7F"},      // no "F" rule
      {rep('\x7F', 10), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::genNum(c.in), c.out);
}

}  // namespace

#include "platform/core/error.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"
#include "tables/fixture.h"

namespace {

using tav::dbf::Value;

class LppCounters : public ::testing::Test {
 protected:
  // Four tables: klic with one identifier, plic with three, lic with numeric counters 1 and 41,
  // and an empty inny. inny is opened last, so it is the selected alias when each test starts.
  void SetUp() override {
    auto& ws = tav::dbf::workspace();
    ws.closeAll();
    const std::vector<tav::dbf::FieldDesc> lpp = {{"LPP", 'C', 10, 0}};
    tav::test::writeTable(d.win("klic.dbf"), lpp, {{false, {Value("0000000123")}}});
    tav::test::writeTable(d.win("plic.dbf"), lpp,
                          {{false, {Value("0000000010")}}, {false, {Value("0000000020")}},
                           {false, {Value("0000000899")}}});
    tav::test::writeTable(d.win("lic.dbf"), {{"NR", 'N', 10, 0}}, {{false, {Value(1)}}, {false, {Value(41)}}});
    tav::test::writeTable(d.win("inny.dbf"), lpp, {});
    // The caller holds the counters (here: exclusively).
    ws.use(d.win("klic.dbf"), "klic", true, false);
    ws.use(d.win("plic.dbf"), "plic", true, false);
    ws.use(d.win("lic.dbf"), "lic", true, false);
    ws.use(d.win("inny.dbf"), "inny", true, false);
  }
  void TearDown() override { tav::dbf::workspace().closeAll(); }

  tav::test::TempDrive d;
};

}  // namespace

TEST_F(LppCounters, IssueFromTheirRecordsAndKeepTheSelection) {
  auto& ws = tav::dbf::workspace();
  // Each TAV_LPP call starts from what the previous one stored: 123 steps to 124, jumps to 200,
  // then two single steps give 202.
  EXPECT_EQ(TAV_LPP(), "0000000124");
  EXPECT_EQ(TAV_LPP(0), "0000000200");  // 0 is a block jump, not a single step
  EXPECT_EQ(TAV_LPP(2), "0000000202");
  ws.find("plic")->goTo(3);
  // PUB_LPP works on plic's current record 3 and leaves it current, while PLC_LPP returns 11, the
  // successor of record 1's 10, and leaves plic at record 1.
  EXPECT_EQ(PUB_LPP(0), "0000000900");
  EXPECT_EQ(ws.find("plic")->recNo(), 3u);
  EXPECT_EQ(PLC_LPP(), "0000000011");
  EXPECT_EQ(ws.find("plic")->recNo(), 1u);
  // GET_LPP(2) yields 42, and only the second lic record changes, to 42.
  EXPECT_EQ(GET_LPP(2), 42);
  EXPECT_EQ(ws.alias(), "INNY");
  ws.closeAll();
  // The identifiers were committed; the numeric counter is written when its table closes.
  EXPECT_EQ(tav::test::dumpTable(d.win("klic.dbf")), std::vector<std::string>{" |0000000202"});
  EXPECT_EQ(tav::test::dumpTable(d.win("plic.dbf")),
            (std::vector<std::string>{" |0000000011", " |0000000020", " |0000000900"}));
  EXPECT_EQ(tav::test::dumpTable(d.win("lic.dbf")), (std::vector<std::string>{" |1", " |42"}));
}

TEST_F(LppCounters, AnExhaustedRangeWritesNothingAndAMissingAliasIsAnError) {
  auto& ws = tav::dbf::workspace();
  // Every position at 0xFF means the range is exhausted, so TAV_LPP returns "" and leaves the
  // stored value alone.
  ws.find("klic")->put("lpp", Value(std::string(10, '\xFF')));
  EXPECT_EQ(TAV_LPP(), "");
  EXPECT_EQ(ws.find("klic")->get("lpp").text(), std::string(10, '\xFF'));
  ws.close(std::string_view("lic"));
  // With the lic alias closed, GET_LPP must throw rather than return a value.
  EXPECT_THROW(GET_LPP(1), tav::RuntimeError);
}

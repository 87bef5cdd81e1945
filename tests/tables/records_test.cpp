/*
 * Tests WEZ_REK, WEZ_REKORD, PUT_REK and PUT_REKORD, which read and write the current record as an
 * array of values in field order. The fixture creates r.dbf with ten fields of every type and
 * opens it with OTWORZ. It appends four records with REK_ADD and PUT_REK, then deletes the fourth.
 * filled, padded and empties build the arrays a read is expected to return.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/settings.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"
#include "tables/records.h"
#include "tables/table_access.h"

using namespace tav;
using namespace tav::tables;
using dbf::Date;
using dbf::Table;
using dbf::Value;
using tav::test::TempDrive;

namespace {

// Ten fields of every type: C5 C5 N5.1 D L M C2 C2 C2 C2.
std::vector<dbf::FieldDesc> tenFields(int secondWidth = 5) {
  // F2's width is the only one that varies, so a record can be carried into a table whose second
  // field is wider.
  return {{"F1", 'C', 5, 0}, {"F2", 'C', secondWidth, 0}, {"F3", 'N', 5, 1}, {"F4", 'D', 8, 0},
          {"F5", 'L', 1, 0}, {"F6", 'M', 10, 0},          {"F7", 'C', 2, 0}, {"F8", 'C', 2, 0},
          {"F9", 'C', 2, 0}, {"F10", 'C', 2, 0}};
}

RecordValues filled(int n) {
  // Record n is dated on day n of January 2026, so n must stay between 1 and 31.
  RecordValues v = {Value("a" + std::to_string(n)), Value("b" + std::to_string(n)), Value(n + 0.5),
                    Value(Date::fromYmd(2026, 1, n)), Value::logical(true), Value("memo " + std::to_string(n)),
                    Value("g"), Value("h"), Value("i"), Value("j")};
  return v;
}

RecordValues empties() {
  // The blank record: character fields as spaces to their width, 0, an empty date, false, and an
  // empty memo.
  return {Value("     "), Value("     "), Value(0.0), Value(Date{}), Value::logical(false),
          Value(""),      Value("  "),    Value("  "), Value("  "),  Value("  ")};
}

RecordValues padded(const RecordValues& v) {
  RecordValues out = v;
  // Character fields read back padded to width: "a3" becomes "a3   " in F1 and "g" becomes "g " in
  // F7..F10; this assumes F2 has width 5.
  for (std::size_t i : {0u, 1u}) out[i] = Value(v[i].text() + std::string(5 - v[i].text().size(), ' '));
  for (std::size_t i = 6; i < 10; ++i) out[i] = Value(v[i].text() + " ");
  return out;
}

class RecordsAsArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    Table::create(t.win("r.dbf"), tenFields());
    ASSERT_TRUE(OTWORZ(t.win(), "r", "r"));
    for (int n = 1; n <= 4; ++n) {
      ASSERT_TRUE(REK_ADD());
      PUT_REK(filled(n));
    }
    dbf::workspace().table().goTo(4);
    // With deleted records hidden, record 4 is invisible to the readers, so record 3 is the last
    // one visible.
    dbf::workspace().table().deleteRecord();
  }
  void TearDown() override { dbf::workspace().closeAll(); }
  TempDrive t;
};

}  // namespace

TEST_F(RecordsAsArrays, ReadersGiveValuesOrTheBlankRecord) {
  Table& tb = dbf::workspace().table();
  tb.goTo(3);
  EXPECT_EQ(WEZ_REK(), padded(filled(3)));
  EXPECT_EQ(WEZ_REKORD(), padded(filled(3)));
  // The blank record from record 3, with the last record deleted and hidden: empty values,
  // record 3 current again.
  EXPECT_EQ(WEZ_REKORD(true), empties());
  EXPECT_EQ(tb.recNo(), 3u);
  EXPECT_FALSE(tb.eof());
  tb.goBottom();
  tb.skip();
  // Past the last record, WEZ_REK returns the blank record.
  EXPECT_EQ(WEZ_REK(), empties());
  {
    // Even with deleted records shown, WEZ_REKORD(true) gives blanks and leaves record 2 current.
    ScopedFlag shown(settings().deletedHidden, false);
    tb.goTo(2);
    EXPECT_EQ(WEZ_REKORD(true), empties());
    EXPECT_EQ(tb.recNo(), 2u);
  }
  // An empty table stays at its end-of-file position.
  Table::create(t.win("e.dbf"), tenFields());
  ASSERT_TRUE(OTWORZ(t.win(), "e", "e"));
  EXPECT_EQ(WEZ_REKORD(true), empties());
  EXPECT_TRUE(dbf::workspace().table().eof());
  EXPECT_EQ(WEZ_REK(), empties());
}

TEST_F(RecordsAsArrays, WritersStopAtTheLastFieldAndAtTheLimit) {
  struct Case {
    const char* what;
    int values;
    std::optional<int> max;
    int written;
  };
  // Fields written are the fewest of the values given, the limit and ten fields: 12 values with
  // limit 3 write three.
  for (const Case& c : {Case{"12 values on 10 fields", 12, std::nullopt, 10}, Case{"limit 3", 12, 3, 3},
                        Case{"5 values on 10 fields", 5, std::nullopt, 5}, Case{"limit 0", 10, 0, 0}}) {
    SCOPED_TRACE(c.what);
    Table& tb = dbf::workspace().table();
    tb.goTo(1);
    // Record 1 is reset to filled(1) for each case, so every field past the written count must
    // still read as filled(1).
    PUT_REK(filled(1));
    RecordValues src = filled(9);
    while (static_cast<int>(src.size()) < c.values) src.push_back(Value("zz"));
    src.resize(static_cast<std::size_t>(c.values));
    PUT_REKORD(src, c.max);
    tb.skip(0);
    const RecordValues got = WEZ_REK();
    const RecordValues nine = padded(filled(9)), one = padded(filled(1));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], i < c.written ? nine[i] : one[i]) << "field " << i + 1;
  }
}

// A record carried into a table whose second field is wider; deletion marks untouched.
TEST_F(RecordsAsArrays, CarriedIntoAWiderTableKeepsDeletionMarks) {
  Table::create(t.win("w.dbf"), tenFields(8));
  ASSERT_TRUE(OTWORZ(t.win(), "w", "w"));
  ASSERT_TRUE(REK_ADD());
  // The target record is deleted before the write, to show that PUT_REKORD leaves deletion marks
  // unchanged.
  dbf::workspace().table().deleteRecord();
  dbf::workspace().select("r");
  dbf::workspace().table().goTo(2);
  const RecordValues rec = WEZ_REKORD();
  dbf::workspace().select("w");
  PUT_REKORD(rec);
  Table& w = dbf::workspace().table();
  EXPECT_TRUE(w.deleted());
  // "b2" read padded to 5 from r is stored padded to F2's new width of 8.
  EXPECT_EQ(w.get(2).text(), "b2      ");
  EXPECT_EQ(w.get(6).text(), "memo 2");
  dbf::workspace().select("r");
  PUT_REKORD(WEZ_REKORD());
  // Writing record 2 back onto itself does not mark it deleted.
  EXPECT_FALSE(dbf::workspace().table().deleted());
}

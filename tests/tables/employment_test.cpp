// USTAL_ZATRUDNIENIE over a real period table with its tag: the years found, and the caller's
// work areas left as they were.
#include <gtest/gtest.h>

#include "tables/employment.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using tav::tables::USTAL_ZATRUDNIENIE;
using tav::test::TempDrive;

namespace {

struct Row {
  const char* lpp;
  const char* sort;
  const char* p5;  // yyyymmdd or blanks
  const char* p6;
  bool deleted = false;
};

class UstalZatrudnienie : public ::testing::Test {
 protected:
  void SetUp() override {
    Table::create(drive.win("p_pa.dbf"), {{"LPP_P", 'C', 10, 0}, {"SORT", 'C', 3, 0},
                                          {"P5", 'D', 8, 0}, {"P6", 'D', 8, 0}});
    Table::create(drive.win("other.dbf"), {{"X", 'N', 5, 0}});
    Table& o = workspace().use(drive.win("other.dbf"), "other", true, false);
    for (int i = 0; i < 5; ++i) {
      o.appendBlank();
      o.put("X", Value(i));
    }
    Table& pa = workspace().use(drive.win("p_pa.dbf"), "pa", true, false);
    // Records out of key order, so that the tag decides the reading order.
    const Row rows[] = {
        {"B000000002", "002", "20150101", "        "},
        {"A000000001", "001", "20100101", "20100331"},
        {"B000000002", "001", "20100301", "20120630"},
        {"B000000002", "003", "        ", "20180101"},  // no first day: not a period
        {"B000000002", "004", "19990101", "20001231", true},  // deleted: hidden for the run
        {"C000000003", "001", "20131231", "20131231"},
        {"B0000000021", "001", "20050101", "20051231"},  // longer identifier, cut to 10
    };
    for (const Row& r : rows) {
      pa.appendBlank();
      pa.put("LPP_P", Value(r.lpp));
      pa.put("SORT", Value(r.sort));
      pa.put("P5", Value(Date::fromDtos(r.p5)));
      pa.put("P6", Value(Date::fromDtos(r.p6)));
      if (r.deleted) pa.deleteRecord();
    }
    index::indexOn(pa, index::TagSpec("ppp", "lpp_p+sort"));
    index::indexOn(pa, index::TagSpec("sor", "sort"));
  }
  void TearDown() override { workspace().closeAll(); }

  TempDrive drive;
};

TEST_F(UstalZatrudnienie, YearsOfThePersonsPeriodsUpToTheYear) {
  // B000000002: 2010-03..2012-06 and 2015-01..open; the record cut to "B000000002" from a
  // longer identifier adds 2005.
  EXPECT_EQ(USTAL_ZATRUDNIENIE("B000000002", "2020"),
            (std::vector<int>{2005, 2010, 2011, 2012, 2015, 2016, 2017, 2018, 2019, 2020}));
  EXPECT_EQ(USTAL_ZATRUDNIENIE("C000000003", "2025"), (std::vector<int>{2013}));
  EXPECT_EQ(USTAL_ZATRUDNIENIE("C000000003", "2012"), (std::vector<int>{}));
  EXPECT_EQ(USTAL_ZATRUDNIENIE("Z000000009", "2025"), (std::vector<int>{}));
}

TEST_F(UstalZatrudnienie, LeavesTheCallersWorkAreasAsTheyWere) {
  Table& pa = *workspace().find("pa");
  pa.setOrder("sor");
  pa.goTo(3);
  workspace().select("other");
  workspace().table().goTo(4);

  for (const char* person : {"B000000002", "Z000000009"}) {
    SCOPED_TRACE(person);
    USTAL_ZATRUDNIENIE(person, "2020");
    EXPECT_EQ(workspace().alias(), "OTHER");
    EXPECT_EQ(workspace().table().recNo(), 4u);
    ASSERT_NE(pa.order(), nullptr);
    EXPECT_EQ(pa.order()->tagName(), "SOR");
    EXPECT_EQ(pa.recNo(), 3u);
  }
}

TEST_F(UstalZatrudnienie, WithNoTableSelectedThePeriodTableStaysSelected) {
  workspace().select(10);  // an empty work area
  ASSERT_EQ(workspace().current(), nullptr);
  EXPECT_EQ(USTAL_ZATRUDNIENIE("C000000003", "2020"), (std::vector<int>{2013}));
  EXPECT_EQ(workspace().alias(), "PA");
}

}  // namespace

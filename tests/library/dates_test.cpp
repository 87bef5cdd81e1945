#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "library/dates.h"
#include "platform/core/settings.h"

namespace tav::dbf {
void PrintTo(const Date& d, std::ostream* os) { *os << (d.empty() ? "(empty)" : d.dtos()); }
}  // namespace tav::dbf

using namespace tav;
using namespace tav::library;

namespace {

Date D(int y, int m, int d) { return Date::fromYmd(y, m, d); }
const Date kEmpty{};

struct TextDate {
  const char* text;
  Date date;
};

// Every test runs in the working year 2026 and puts the run's settings back.
class Dates : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    settings().roczek = "2026";
  }
  void TearDown() override { settings() = saved_; }

 private:
  RunSettings saved_;
};

TEST_F(Dates, DateValueArithmeticAndWeekdays) {
  EXPECT_EQ(dow(D(2026, 1, 4)), 1);   // Sunday
  EXPECT_EQ(dow(D(2026, 1, 5)), 2);   // Monday
  EXPECT_EQ(dow(D(2026, 1, 3)), 7);   // Saturday
  EXPECT_EQ(dow(D(1970, 1, 1)), 5);   // Thursday
  EXPECT_EQ(dow(kEmpty), 0);
  EXPECT_EQ(addDays(D(2024, 2, 28), 1), D(2024, 2, 29));
  EXPECT_EQ(addDays(D(2025, 1, 1), -1), D(2024, 12, 31));
  EXPECT_EQ(addDays(kEmpty, 5), kEmpty);
  EXPECT_EQ(addDays(D(9999, 12, 31), 1), kEmpty);
  Ymd v = ymdOf(D(2026, 4, 15));
  EXPECT_EQ(v.year * 10000 + v.month * 100 + v.day, 20260415);
}

TEST_F(Dates, DateTextInTheRunFormat) {
  EXPECT_EQ(dtoc(D(2026, 1, 15)), "2026.01.15");
  EXPECT_EQ(dtoc(kEmpty), "    .  .  ");
  EXPECT_EQ(ctod("2026.01.15"), D(2026, 1, 15));
  EXPECT_EQ(ctod(" 2026.01.15 "), D(2026, 1, 15));
  for (const char* bad : {"2026.02.30", "2026-01-15", "2026.1.15", "20260115", "", "    .  .  "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ctod(bad), kEmpty);
  }
  settings().century = false;
  settings().dateFormat = "yy.mm.dd";
  EXPECT_EQ(dtoc(D(2026, 1, 15)), "26.01.15");
  EXPECT_EQ(ctod(dtoc(D(1995, 12, 31))), D(1995, 12, 31));
}

TEST_F(Dates, EasterSunday) {
  const struct {
    int year;
    Date easter;
  } cases[] = {{2026, D(2026, 4, 5)},  {2038, D(2038, 4, 25)}, {2049, D(2049, 4, 18)},
               {1954, D(1954, 4, 18)}, {1943, D(1943, 4, 25)}, {1981, D(1981, 4, 19)},
               {2024, D(2024, 3, 31)}, {2025, D(2025, 4, 20)}, {2008, D(2008, 3, 23)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(easterSunday(c.year), c.easter);
  }
}

TEST_F(Dates, WorkingDaysFollowTheHolidaysOfTheirYear) {
  const struct {
    Date day;
    bool working;
  } cases[] = {
      {D(2026, 1, 3), false},   {D(2026, 1, 4), false},   {D(2026, 1, 5), true},
      {D(2026, 1, 6), false},   {D(2026, 12, 24), false}, {D(2026, 4, 6), false},
      {D(2026, 6, 4), false},   {D(2026, 5, 1), false},   {D(2026, 11, 11), false},
      {D(2026, 8, 14), true},   {D(2026, 4, 7), true},    {D(2038, 4, 26), false},
      {D(2049, 4, 19), false},  {D(2026, 5, 25), true},  // Whit Monday is no holiday
      // 6 January is a holiday from 2011, 24 December from 2025.
      {D(2010, 1, 6), true},    {D(2011, 1, 6), false},   {D(2010, 12, 24), true},
      {D(2024, 12, 24), true},  {D(2025, 12, 24), false}, {kEmpty, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day.dtos());
    EXPECT_EQ(OK_DAY(c.day), c.working);
  }
}

TEST_F(Dates, DueDatesMoveOffWeekendsAndHolidays) {
  const struct {
    const char* period;
    int day;
    bool backward;
    Date due;
  } cases[] = {
      {"202605", 3, false, D(2026, 5, 4)},   {"202605", 3, true, D(2026, 4, 30)},
      {"202604", 4, false, D(2026, 4, 7)},   {"202604", 5, true, D(2026, 4, 3)},
      {"202612", 25, false, D(2026, 12, 28)}, {"202612", 25, true, D(2026, 12, 23)},
      {"201001", 6, false, D(2010, 1, 6)},   {"201101", 6, false, D(2011, 1, 7)},
      {"202212", 31, false, D(2023, 1, 2)},  {"202301", 1, true, D(2022, 12, 30)},
      {"202602", 30, false, kEmpty},         {"202602", 30, true, kEmpty},
      {"202606", 4, false, D(2026, 6, 5)},   {"202606", 15, false, D(2026, 6, 15)},
      // 24 December only from 2025 on.
      {"202412", 24, false, D(2024, 12, 24)}, {"202412", 25, true, D(2024, 12, 24)},
      {"201512", 24, false, D(2015, 12, 24)}, {"202512", 24, false, D(2025, 12, 29)},
      {"202512", 26, true, D(2025, 12, 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << "/" << c.day << (c.backward ? " back" : ""));
    EXPECT_EQ(RMC_TERMIN(c.period, c.day, c.backward), c.due);
  }
  // A month number is a month of the working year; 13 is January of the next one, and
  // numbers below 1 count as January.
  EXPECT_EQ(RMC_TERMIN(5, 3), D(2026, 5, 4));
  EXPECT_EQ(RMC_TERMIN(5, 3, true), D(2026, 4, 30));
  EXPECT_EQ(RMC_TERMIN(13, 6), D(2027, 1, 7));
  EXPECT_EQ(RMC_TERMIN(0, 2), D(2026, 1, 2));
  EXPECT_EQ(RMC_TERMIN(-4, 6), D(2026, 1, 7));
  // A date gives its own day.
  EXPECT_EQ(RMC_TERMIN(D(2026, 5, 3)), D(2026, 5, 4));
  EXPECT_EQ(RMC_TERMIN(D(2026, 5, 3), true), D(2026, 4, 30));
  EXPECT_EQ(RMC_TERMIN(kEmpty), kEmpty);
}

TEST_F(Dates, PeriodArithmetic) {
  const struct {
    const char* period;
    int months;
    const char* out;
  } cases[] = {{"202612", 1, "202701"}, {"202601", -1, "202512"}, {"202611", 1, "202612"},
               {"202601", 24, "202801"}, {"202605", -17, "202412"}, {"202612", 0, "202612"},
               {"202601", -12, "202501"}, {"202612", -12, "202512"}, {"202612", 12, "202712"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << " " << c.months);
    EXPECT_EQ(PLUS_RMC(c.period, c.months), c.out);
  }
  EXPECT_EQ(PLUS_RMC("202612"), "202701");
  EXPECT_EQ(D_TORMC(D(2026, 4, 15)), "202604");
  EXPECT_EQ(D_TORMC(kEmpty), "      ");
}

TEST_F(Dates, FirstAndLastDaysOfMonths) {
  EXPECT_EQ(R_LAST_DAY("202402"), D(2024, 2, 29));
  EXPECT_EQ(R_LAST_DAY("202302"), D(2023, 2, 28));
  EXPECT_EQ(R_LAST_DAY("202612"), D(2026, 12, 31));

  EXPECT_EQ(LAST_DAY(12), D(2026, 12, 31));
  EXPECT_EQ(LAST_DAY(0), D(2025, 12, 31));
  EXPECT_EQ(LAST_DAY(2), D(2026, 2, 28));
  EXPECT_EQ(LAST_DAY("02"), D(2026, 2, 28));
  EXPECT_EQ(LAST_DAY("20240215"), D(2024, 2, 29));
  EXPECT_EQ(LAST_DAY("20241215"), D(2024, 12, 31));
  EXPECT_EQ(LAST_DAY("202604"), D(2026, 4, 30));
  EXPECT_EQ(LAST_DAY(D(2026, 12, 5)), D(2026, 12, 31));
  EXPECT_EQ(LAST_DAY(D(2026, 2, 5)), D(2026, 2, 28));
  for (const char* none : {"", "2026041", "20241315", "20240015", "13"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(LAST_DAY(none), kEmpty);
  }
  EXPECT_EQ(LAST_DAY(13), kEmpty);
  EXPECT_EQ(LAST_DAY(-1), kEmpty);

  EXPECT_EQ(FIRST_DAY(13), D(2027, 1, 1));
  EXPECT_EQ(FIRST_DAY(0), D(2025, 12, 1));
  EXPECT_EQ(FIRST_DAY(-1), D(2025, 11, 1));
  EXPECT_EQ(FIRST_DAY(25), kEmpty);
  EXPECT_EQ(FIRST_DAY(-12), kEmpty);
  EXPECT_EQ(FIRST_DAY(7), D(2026, 7, 1));
  EXPECT_EQ(FIRST_DAY("202604"), D(2026, 4, 1));
  EXPECT_EQ(FIRST_DAY("02"), D(2026, 2, 1));
  EXPECT_EQ(FIRST_DAY("20260415"), kEmpty);
  EXPECT_EQ(FIRST_DAY(D(2026, 4, 15)), D(2026, 4, 1));

  EXPECT_EQ(MAXDAY(2), 28);
  EXPECT_EQ(MAXDAY("202402"), 29);
  EXPECT_EQ(MAXDAY(D(2026, 4, 9)), 30);
  EXPECT_EQ(MAXDAY(13), 0);

  settings().roczek = "2024";
  EXPECT_EQ(MAXDAY(2), 29);  // the working year is read at each call
}

TEST_F(Dates, EightCharacterDateTexts) {
  const TextDate cases[] = {{"20260415", D(2026, 4, 15)}, {"15042026", D(2026, 4, 15)},
               {"20290101", D(2029, 1, 1)},  {"20300101", kEmpty},
               {"19491231", kEmpty},         {"19500101", D(1950, 1, 1)},
               {"20260231", kEmpty},         {"2026041", kEmpty},
               {"31122029", D(2029, 12, 31)}, {"2026 415", kEmpty},
               {"", kEmpty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IS_DATA(c.text), c.date);
  }
  EXPECT_EQ(IS_DATA(D(1900, 1, 1)), D(1900, 1, 1));
}

TEST_F(Dates, TypedDateTexts) {
  const TextDate cases[] = {{"26.03.15", D(2026, 3, 15)},   {"15.03.26", D(2015, 3, 26)},
               {"31.12.95", D(1995, 12, 31)},  {"31.12.35", kEmpty},
               {"25.02.31", kEmpty},           {"1.05.2026", D(2026, 5, 1)},
               {"2026.05.1", D(2026, 5, 1)},   {"1.5.2026", kEmpty},
               {"2026-04-15", D(2026, 4, 15)}, {" 15/04/2026 ", D(2026, 4, 15)},
               {"12345", kEmpty},              {"123456789", kEmpty},
               {"", kEmpty},                   {"29.12.31", D(2029, 12, 31)},
               {"30.12.31", kEmpty}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NAPIS_TO_D(c.text), c.date);
  }
}

}  // namespace

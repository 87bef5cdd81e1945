#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/table.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::RuntimeError;
using tav::test::TempDrive;
using namespace tav::literals;

namespace {

std::vector<FieldDesc> everyType() {
  return {{"NAZWA", 'C', 20, 0}, {"KWOTA", 'N', 12, 2}, {"DATA", 'D', 8, 0},
          {"OK", 'L', 1, 0},     {"UWAGI", 'M', 10, 0}, {"LP", 'N', 5, 0}};
}

int errorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.genCode;
  }
  return 0;
}

}  // namespace

TEST(DbfTable, WritesAndReadsBackEveryFieldType) {
  TempDrive t;
  const std::string path = t.win("t.dbf");
  Table::create(path, everyType());
  const std::string polish("Zażółć gęślą jaźń ĄĘ"_852);
  struct Row {
    std::string name;
    double amount;
    Date date;
    bool ok;
    std::string memo;
  };
  const std::string longMemo(1000, 'x');
  std::string nulMemo("a\0b\0c", 5);
  std::vector<Row> rows = {
      {polish, -1234.56, Date::fromYmd(2026, 1, 15), true, std::string("krótki"_852)},
      {"", 0.0, Date{}, false, ""},
      {"abc", 99999999.99, Date::fromYmd(1999, 12, 31), false, longMemo},
      {std::string("x\0y", 3), -0.01, Date::fromYmd(2000, 2, 29), true, nulMemo},
  };
  {
    auto tb = Table::open(path, true, false);
    for (const auto& r : rows) {
      ASSERT_TRUE(tb->appendBlank());
      tb->put("nazwa", Value(r.name));
      tb->put(2, Value(r.amount));
      tb->put("DATA", Value(r.date));
      tb->put("ok", Value::logical(r.ok));
      tb->put("uwagi", Value(r.memo));
      tb->put("lp", Value(static_cast<int>(tb->recNo())));
    }
    tb->close();
  }
  auto tb = Table::open(path, true, false);
  EXPECT_EQ(tb->lastRec(), rows.size());
  std::size_t i = 0;
  for (tb->goTop(); !tb->eof(); tb->skip()) {
    ASSERT_LT(i, rows.size());
    const Row& r = rows[i++];
    std::string padded = r.name;
    padded.resize(20, ' ');
    EXPECT_EQ(tb->get("NAZWA").text(), padded);
    EXPECT_DOUBLE_EQ(tb->get("KWOTA").number(), r.amount);
    EXPECT_EQ(tb->get("DATA").date(), r.date);
    EXPECT_EQ(tb->get("OK").logicalValue(), r.ok);
    EXPECT_EQ(tb->get("UWAGI").text(), r.memo);
    EXPECT_EQ(tb->get("LP").number(), static_cast<double>(i));
  }
  EXPECT_EQ(i, rows.size());
}

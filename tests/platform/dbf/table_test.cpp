#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/bytes.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/command.h"
#include "support/temp_drive.h"

using namespace tav::dbf;
using tav::RuntimeError;
using tav::test::TempDrive;
using namespace tav::literals;

// A C++ bool is no value of a field (it would become a number): a logical value is made by
// Value::logical, and writing a bool to a field does not compile.
static_assert(!std::is_constructible_v<Value, bool> && !std::is_convertible_v<bool, Value>);
template <class T>
concept FieldTakes = requires(Table& t, T v) { t.put("OK", v); };
static_assert(!FieldTakes<bool> && FieldTakes<Value> && FieldTakes<int>);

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
    auto tb = openTable(path, true, false);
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
  auto tb = openTable(path, true, false);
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

// Tables of few and of many fields (headers shorter and longer than the first read of an
// open) open with every field, in order, and read back what was written to the first and last.
TEST(DbfTable, TablesOfManyFieldsOpenWithEveryField) {
  TempDrive t;
  for (int count : {1, 62, 63, 200, 255, 272, 300}) {
    SCOPED_TRACE(count);
    std::vector<FieldDesc> fields;
    for (int i = 1; i <= count; ++i) fields.push_back({"F" + std::to_string(i), i % 2 ? 'C' : 'N', 6, 0});
    const std::string path = t.win("w" + std::to_string(count) + ".dbf");
    Table::create(path, fields);
    {
      auto tb = openTable(path, true, false);
      ASSERT_TRUE(tb->appendBlank());
      tb->put(1, Value("first"));
      tb->put(count, count % 2 ? Value("last") : Value(count));
      tb->close();
    }
    auto tb = openTable(path, false, true);
    ASSERT_EQ(tb->fieldCount(), count);
    EXPECT_EQ(tb->header().headerLength, 32u + 32u * static_cast<std::uint32_t>(count) + 1u);
    for (int i = 1; i <= count; ++i) EXPECT_EQ(tb->field(i).name, "F" + std::to_string(i));
    if (count > 1) {
      EXPECT_EQ(tb->get(1).text(), "first ");
    }
    if (count % 2) {
      EXPECT_EQ(tb->get(count).text(), "last  ");
    } else {
      EXPECT_EQ(tb->get(count).number(), count);
    }
    EXPECT_EQ(tb->lastRec(), 1u);
  }
}

// The bytes on disk are those of a FoxPro 2.x table: no Visual FoxPro backlink, the CP852
// mark, the count kept in the header and the end-of-file marker after the last record.
TEST(DbfTable, HeaderAndMemoFileAreFoxPro2) {
  TempDrive t;
  struct Case {
    std::vector<FieldDesc> fields;
    unsigned char version;
  };
  const std::vector<Case> cases = {{everyType(), 0xF5}, {{{"A", 'C', 3, 0}, {"N", 'N', 4, 1}}, 0x03}};
  for (const auto& c : cases) {
    const std::string path = t.win("h.dbf");
    Table::create(path, c.fields);
    {
      auto tb = openTable(path, true, false);
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(tb->appendBlank());
      tb->close();
    }
    const std::string bytes = t.read("h.dbf");
    const std::uint32_t headerLength = 32 + 32 * static_cast<std::uint32_t>(c.fields.size()) + 1;
    ASSERT_GE(bytes.size(), headerLength);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), c.version);
    EXPECT_EQ(getLe32(bytes.data() + 4), 3u);
    EXPECT_EQ(getLe16(bytes.data() + 8), headerLength);
    EXPECT_EQ(bytes[28], 0);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0x64);
    EXPECT_EQ(bytes[headerLength - 1], '\x0D');
    const std::uint32_t recordLength = getLe16(bytes.data() + 10);
    EXPECT_EQ(bytes.size(), headerLength + 3 * recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    const std::string& first = c.fields[0].name;
    EXPECT_EQ(bytes.substr(32, first.size() + 1), first + '\0');
  }
  const std::string fpt = t.read("h.fpt");
  ASSERT_EQ(fpt.size(), 512u);
  EXPECT_EQ(getBe32(fpt.data()), 8u);  // first free block after the 512-byte header
  EXPECT_EQ(getBe16(fpt.data() + 6), 64u);
}

// Numbers are written as xBase writes them: rounded half away from zero on the decimal text
// of the value (1.005 is the written 1.005, not the binary value a hair below it), without
// the sign of a negative number that rounds to zero, and as asterisks when they do not fit.
TEST(DbfTable, NumbersAreRoundedHalfAwayFromZero) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int length, decimals;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {0.125, 5, 2, " 0.13"},        {2.5, 1, 0, "3"},           {-2.5, 2, 0, "-3"},
      {0.5, 1, 0, "1"},              {1.005, 5, 2, " 1.01"},     {2.675, 5, 2, " 2.68"},
      {-1.005, 5, 2, "-1.01"},       {1234.5649, 8, 2, " 1234.56"}, {-0.004, 5, 2, " 0.00"},
      {-0.005, 5, 2, "-0.01"},       {99.994, 5, 2, "99.99"},    {99.995, 5, 2, "*****"},
      {9.96, 4, 1, "10.0"},          {-1234.56, 8, 2, "-1234.56"}, {-1234.56, 7, 2, "*******"},
      {0.0, 5, 2, " 0.00"},          {7, 3, 0, "  7"},           {1e300, 20, 2, "********************"},
      {123456789012.345, 15, 2, "123456789012.35"},
      {inf, 5, 0, "*****"},          {-inf, 5, 0, "*****"},      {std::nan(""), 5, 2, "*****"},
      // The shortest text of the value, however many places it needs and however large.
      {0.1 + 0.2, 5, 2, " 0.30"},    {1e-7, 5, 2, " 0.00"},      {5e-7, 8, 6, "0.000001"},
      {0.9999999999999999, 4, 2, "1.00"}, {-0.0, 3, 0, "  0"},   {0.05, 4, 1, " 0.1"},
      {1234567.8915, 20, 10, "  1234567.8915000000"},
      {1099511627775.5, 16, 0, "   1099511627776"}, {1099511627776.5, 16, 0, "   1099511627777"},
      {4503599627370495.5, 18, 1, "4503599627370495.5"}, {9007199254740993.0, 16, 0, "9007199254740992"},
      // Fewer places than the field has, digits of the fraction that start with zeros, odd
      // and even counts of digits.
      {0.5, 6, 3, " 0.500"},         {-0.07, 5, 2, "-0.07"},     {100.0, 6, 2, "100.00"},
      {12345678.9, 12, 1, "  12345678.9"}, {0.001, 8, 5, " 0.00100"}, {-987654.321, 11, 3, "-987654.321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " N(" + std::to_string(c.length) + "," + std::to_string(c.decimals) + ")");
    FieldDesc f{"KWOTA", 'N', c.length, c.decimals, 1};
    std::string record(1 + static_cast<std::size_t>(c.length), ' ');
    encodeField(f, record.data(), Value(c.value));
    EXPECT_EQ(record.substr(1), c.stored);
  }
}

// Texts of values made from the memory of texts of values gone carry their own bytes, longer
// or shorter than the text before, in this thread and in others; so do short texts.
TEST(DbfTable, TextValuesMadeOneAfterAnotherKeepTheirTexts) {
  auto text = [](std::size_t i) {
    std::string s(16 + (i * 37) % 300, static_cast<char>('a' + i % 26));
    s[s.size() / 2] = '\0';
    return s;
  };
  auto check = [&] {
    long wrong = 0;
    std::vector<Value> kept;
    for (std::size_t i = 0; i < 2000; ++i) {
      const std::string s = text(i);
      Value v(std::string_view{s});
      Value copy = v;
      if (v.text() != s || copy.text() != s || !(v == Value(s))) ++wrong;
      const std::string_view local = std::string_view(s).substr(0, i % 16);  // held in the string itself
      if (Value(local).text() != local) ++wrong;
      if (i % 7 == 0) kept.push_back(std::move(v));
      if (i % 11 == 0) kept.clear();
    }
    for (std::size_t i = 0; i < 50; ++i)
      if (Value(text(i).c_str()).text() != text(i).substr(0, text(i).size() / 2)) ++wrong;
    return wrong;
  };
  EXPECT_EQ(check(), 0);
  long inThread = -1;
  std::thread([&] { inThread = check(); }).join();
  EXPECT_EQ(inThread, 0);
}

// A text a little longer than a string holds in itself, made from the memory of a text gone
// just before it of every length around its own (longer, as long, shorter), carries its own
// bytes and writes them into its field as any text does.
TEST(DbfTable, TextValuesAfterTextsOfOtherLengthsKeepTheirBytes) {
  auto text = [](std::size_t n, char first) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + (i * 5 + n) % 23);
    return s;
  };
  const FieldDesc f{"NAZWA", 'C', 40, 0, 1};
  long wrong = 0;
  for (std::size_t before = 16; before <= 48; ++before) {
    for (std::size_t n = 16; n <= 48; ++n) {
      { Value gone(std::string_view(text(before, 'a'))); }
      const std::string s = text(n, 'A');
      const Value v(std::string_view{s});
      std::string expected = s.substr(0, std::min<std::size_t>(n, 40));
      expected.resize(40, ' ');
      // The field between bytes that stay as they were (the record's rest).
      std::string record(160, '#');
      encodeField(f, record.data(), v);
      if (v.text() != s || v.text().c_str()[n] != '\0' || record != "#" + expected + std::string(119, '#')) {
        ADD_FAILURE() << "text of " << n << " bytes after one of " << before << ": " << v.text();
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A text fills its field whole: cut when it is as long as the field or longer, padded with blanks
// when shorter; the bytes around the field stay as they were. Fields and texts of every length
// around the sizes the writes move at once (1, 2, 4, 8, 16 bytes and the longest short copy).
TEST(DbfTable, TextsAreCutOrPaddedToTheirField) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {63, 64, 65, 127, 128, 129, 130, 200, 254}) lengths.push_back(n);
  long wrong = 0;
  for (std::size_t len : lengths) {
    if (len == 0) continue;
    FieldDesc f{"NAZWA", 'C', static_cast<int>(len), 0, 1};
    for (std::size_t n : lengths) {
      std::string text(n, ' ');
      for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('A' + (i * 7 + n) % 26);
      std::string expected = text.substr(0, std::min(n, len));
      expected.resize(len, ' ');
      std::string record(len + 2, '#');
      encodeField(f, record.data(), Value(std::string_view(text)));
      if (record != "#" + expected + "#") {
        ADD_FAILURE() << "text of " << n << " bytes into C(" << len << "): " << record;
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A number is written as the shortest decimal text that reads back as it, rounded half away
// from zero at the field's places, without the sign of a negative number that rounds to zero,
// right-aligned, and as asterisks when it does not fit: checked against that rule, done here
// on the text std::to_chars gives, for numbers of every kind in fields of every width.
TEST(DbfTable, NumbersAreTheirShortestTextRoundedAtTheFieldsPlaces) {
  auto expected = [](double n, int width, int decimals) {
    const std::size_t w = static_cast<std::size_t>(width);
    if (!std::isfinite(n)) return std::string(w, '*');
    std::string text(1100, '\0');
    text.resize(static_cast<std::size_t>(
        std::to_chars(text.data(), text.data() + text.size(), std::fabs(n), std::chars_format::fixed).ptr -
        text.data()));
    const std::size_t point = text.find('.');
    std::string digits = text.substr(0, point), fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const std::size_t dec = static_cast<std::size_t>(std::max(decimals, 0));
    bool up = fraction.size() > dec && fraction[dec] >= '5';
    fraction.resize(dec, '0');
    digits += fraction;
    for (std::size_t i = digits.size(); up; --i) {
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        break;
      }
      up = digits[i - 1] == '9';
      digits[i - 1] = up ? '0' : static_cast<char>(digits[i - 1] + 1);
    }
    const bool negative = n < 0 && digits.find_first_not_of('0') != std::string::npos;
    std::string out = (negative ? "-" : "") + digits.substr(0, digits.size() - dec);
    if (dec > 0) out += "." + digits.substr(digits.size() - dec);
    return out.size() > w ? std::string(w, '*') : std::string(w - out.size(), ' ') + out;
  };
  std::mt19937_64 rng(18);
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.005, 99.995, 1e300, 5e-324, 4294967295.0, 4294967296.0,
                                42949672.95, 42949672.955, -42949672.96, 1099511627775.5, 1e-9, 0.1 + 0.2};
  for (int i = 0; i < 5000; ++i) {
    const double scale = std::pow(10.0, static_cast<int>(rng() % 12));
    const auto k = static_cast<std::int64_t>(rng() % 20000000000ull) - 10000000000ll;
    values.push_back(static_cast<double>(k) / scale);          // exact at some places
    values.push_back((static_cast<double>(k) + 0.5) / scale);  // halves
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 80));
  }
  long wrong = 0;
  for (const double v : values)
    for (int width = 1; width <= 20; ++width)
      for (int decimals = 0; decimals <= std::min(width, 10); ++decimals) {
        const std::string want = expected(v, width, decimals), got = formatNumber(v, width, decimals);
        if (got != want && wrong++ < 10)
          ADD_FAILURE() << std::setprecision(17) << v << " N(" << width << "," << decimals << "): " << got
                        << " instead of " << want;
      }
  EXPECT_EQ(wrong, 0);
}

// The writes to the record a table is changing already (an appended one) and to a record of
// a shared open take the same bytes, for values of every type, the empty value, values too
// long or wide for the field, and a value of another type (a data type mismatch); memo texts
// written again over the record's memo (in its blocks, or appended when longer) too, and the
// memo files are the same.
TEST(DbfTable, WritesToARecordBeingChangedMatchEveryOtherWrite) {
  TempDrive t;
  const std::vector<FieldDesc> fields = {{"NAZWA", 'C', 8, 0}, {"KWOTA", 'N', 12, 2}, {"LP", 'N', 3, 0},
                                         {"DATA", 'D', 8, 0},  {"OK", 'L', 1, 0},     {"UWAGI", 'M', 10, 0},
                                         {"ILE", 'F', 9, 4}};
  const std::vector<std::vector<Value>> rows = {
      {Value("abc"), Value(1234.5), Value(7), Value(Date::fromYmd(2024, 2, 29)), Value::logical(true),
       Value(""), Value(0.12345)},
      {Value(std::string("Zażółć gęślą"_852)), Value(-0.004), Value(-99), Value(Date{}), Value::logical(false),
       Value("memo"), Value(-1e-5)},
      {Value(""), Value(99999999.995), Value(1000), Value(Date::fromYmd(1, 1, 1)), Value(), Value(),
       Value(std::nan(""))},
      {Value(), Value(), Value(), Value(), Value(), Value(std::string()), Value()},
      {Value(1.5), Value("1.5"), Value(Date::fromYmd(2000, 1, 1)), Value(3), Value("T"), Value(12),
       Value::logical(true)},
      {Value(std::string(8, 'x')), Value(42949672.95), Value(-0.5), Value(Date::fromYmd(9999, 12, 31)),
       Value::logical(true), Value(std::string(100, 'm')), Value(4294.96729)},
  };
  std::vector<std::string> records[2];
  std::string memos[2];
  std::vector<int> failures[2];
  for (int shared = 0; shared < 2; ++shared) {
    const std::string name = shared ? "s.dbf" : "x.dbf";
    Table::create(t.win(name), fields);
    auto tb = openTable(t.win(name), !shared, false);
    ASSERT_TRUE(tb->lockFile());
    for (const auto& row : rows) {
      ASSERT_TRUE(tb->appendBlank());
      for (int f = 0; f < static_cast<int>(row.size()); ++f)
        failures[shared].push_back(errorCode([&] { tb->put(f + 1, row[static_cast<std::size_t>(f)]); }));
    }
    for (const Value& again : {Value("drugi"), Value(std::string(300, 'n'))})
      failures[shared].push_back(errorCode([&] { tb->put(6, again); }));
    tb->close();
    memos[shared] = t.read(shared ? "s.fpt" : "x.fpt");
    const std::string dbf = t.read(name);
    const std::size_t header = getLe16(dbf.data() + 8), length = getLe16(dbf.data() + 10);
    for (std::size_t r = 0; r < rows.size(); ++r) records[shared].push_back(dbf.substr(header + r * length, length));
  }
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(memos[0], memos[1]);
  EXPECT_EQ(memos[0].size(), 512u + 64u + 2 * 64u + 5 * 64u);
  EXPECT_EQ(failures[0], failures[1]);
  EXPECT_EQ(std::count(failures[0].begin(), failures[0].end(), 0), 37);
  EXPECT_EQ(records[0][0], std::string(" abc     ") + "     1234.50" + "  7" + "20240229" + "T" + std::string(10, ' ') +
                               "   0.1235");
}

// An appended record that has not been written yet is blank to whatever reads the records or
// writes them out meanwhile (an index reading another record moves the buffered records), even
// where the buffer held other records before; it keeps its values once written.
TEST(DbfTable, AnAppendedRecordIsBlankUntilItIsWritten) {
  TempDrive t;
  const std::string path = t.win("a.dbf");
  std::vector<FieldDesc> fields;
  for (int i = 0; i < 5; ++i) fields.push_back({"T" + std::to_string(i), 'C', 200, 0});
  Table::create(path, fields);
  auto tb = openTable(path, true, false);
  auto text = [](std::uint32_t r) { return "record " + std::to_string(r); };
  // Records past the buffer's size, so that the new record's place held another one.
  const std::uint32_t n = 600;
  for (std::uint32_t r = 1; r <= n; ++r) {
    ASSERT_TRUE(tb->appendBlank());
    for (int f = 1; f <= 5; ++f) tb->put(f, Value(text(r)));
  }
  ASSERT_TRUE(tb->appendBlank());
  const std::uint32_t last = tb->recNo();
  EXPECT_EQ(std::string(tb->readRecord(last).bytes + 1, 200), std::string(200, ' '));
  EXPECT_EQ(std::string(tb->readRecord(1).bytes + 1, 8), "record 1");
  const std::string written = t.read("a.dbf");
  const std::size_t header = getLe16(written.data() + 8), length = getLe16(written.data() + 10);
  ASSERT_EQ(length, 1001u);
  ASSERT_GE(written.size(), header + last * length);
  EXPECT_EQ(written.substr(header + (last - 1) * length, length), std::string(length, ' '));
  tb->put(2, Value("new"));
  tb->close();
  tb = openTable(path, true, true);
  EXPECT_EQ(tb->lastRec(), last);
  for (std::uint32_t r = 1; r <= last; ++r) {
    tb->goTo(r);
    EXPECT_EQ(tb->get(1).text().substr(0, 12), r == last ? std::string(12, ' ') : (text(r) + "    ").substr(0, 12));
    if (r == last) {
      EXPECT_EQ(tb->get(2).text().substr(0, 4), "new ");
    }
  }
}

// Every day of the years 1 to 9999, and days beyond them, is written as its calendar date
// and read back as the same day.
TEST(DbfTable, DatesOfEveryYearReadBackAsWritten) {
  const FieldDesc f{"DATA", 'D', 8, 0, 1};
  std::string record(9, ' ');
  const std::int32_t first = Date::fromYmd(1, 1, 1).jd, last = Date::fromYmd(9999, 12, 31).jd;
  ASSERT_GT(first, 0);
  int year = 0, month = 0, day = 0;
  long wrong = 0;
  std::int32_t firstWrong = 0;
  for (std::int32_t jd = first - 400; jd <= last + 400; ++jd) {
    const Date d{jd};
    int y, m, dd;
    d.toYmd(y, m, dd);
    // Each day is the day after the one before.
    bool right = jd == first - 400 || (y == year && m == month && dd == day + 1) ||
                 (y == year && m == month + 1 && dd == 1) || (y == year + 1 && m == 1 && dd == 1 && month == 12);
    year = y, month = m, day = dd;
    if (jd >= first && jd <= last) {
      encodeField(f, record.data(), Value(d));
      right = right && Date::fromYmd(y, m, dd) == d && record.substr(1) == d.dtos() &&
              decodeField(f, record.data()) == Value(d);
    }
    if (!right && wrong++ == 0) firstWrong = jd;
  }
  EXPECT_EQ(wrong, 0) << "first at day " << firstWrong;
  EXPECT_EQ(Date::fromYmd(2024, 2, 29).dtos(), "20240229");
  EXPECT_EQ(Date::fromYmd(1, 1, 1).dtos(), "00010101");
  EXPECT_EQ(Date::fromYmd(9999, 12, 31).dtos(), "99991231");
}

// Days written one after another take each their own text, whichever day came before: back
// and forth in a month, the days around its ends and a leap day, other years, the empty date
// and days beyond the years 1 to 9999; then a walk of steps of every length.
TEST(DbfTable, DatesWrittenOneAfterAnotherTakeTheirOwnTexts) {
  const FieldDesc f{"DATA", 'D', 8, 0, 1};
  std::string record(9, ' ');
  const std::int32_t feb = Date::fromYmd(2024, 2, 1).jd, first = Date::fromYmd(1, 1, 1).jd,
                     last = Date::fromYmd(9999, 12, 31).jd;
  std::vector<std::int32_t> days = {feb + 10, feb + 3,  feb + 28, feb + 29,  feb - 1,    feb,      feb + 28,
                                    feb - 31, feb + 375, feb + 5, 0,         feb + 5,    first - 1, first,
                                    first + 30, first + 31, last,  last + 1,  last - 30,  last - 31, feb - 366,
                                    feb - 338, feb - 337, -5,    feb + 6};
  std::mt19937 rng(29);
  for (std::int32_t jd = feb; days.size() < 20000;) {
    const std::int32_t step = rng() % 4 == 0 ? static_cast<std::int32_t>(rng() % 800000) - 400000
                                             : static_cast<std::int32_t>(rng() % 81) - 40;
    jd = std::clamp(jd + step, first - 100, last + 100);
    days.push_back(jd);
  }
  long wrong = 0;
  for (const std::int32_t jd : days) {
    encodeField(f, record.data(), Value(Date{jd}));
    const std::string want = Date{jd}.dtos().substr(0, 8);
    if (record.substr(1) != want && wrong++ < 10) ADD_FAILURE() << "day " << jd << ": " << record.substr(1) << " instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

// Memos: an empty text leaves the field blank, a text that fits in the old blocks is
// written over them, a longer one is appended at the end of the memo file.
TEST(DbfTable, MemoUpdatesReuseOrAppendBlocks) {
  TempDrive t;
  const std::string path = t.win("m.dbf");
  Table::create(path, {{"ID", 'N', 3, 0}, {"TXT", 'M', 10, 0}});
  auto blockOf = [&](int rec) {
    const std::string bytes = t.read("m.dbf");
    const std::size_t off = getLe16(bytes.data() + 8) + std::size_t(rec - 1) * getLe16(bytes.data() + 10) + 4;
    return bytes.substr(off, 10);
  };
  auto tb = openTable(path, true, false);
  ASSERT_TRUE(tb->appendBlank());
  tb->put("TXT", Value(std::string(100, 'a')));  // 8 + 100 bytes: two blocks of 64
  ASSERT_TRUE(tb->appendBlank());
  tb->put("TXT", Value(""));
  tb->commit();
  EXPECT_EQ(blockOf(1), "         8");
  EXPECT_EQ(blockOf(2), "          ");
  const auto sizeBefore = t.read("m.fpt").size();
  EXPECT_EQ(sizeBefore, 512u + 128u);

  tb->goTo(1);
  tb->put("TXT", Value(std::string(120, 'b')));  // still two blocks: written in place
  tb->commit();
  EXPECT_EQ(blockOf(1), "         8");
  EXPECT_EQ(t.read("m.fpt").size(), sizeBefore);

  tb->put("TXT", Value(std::string(200, 'c')));  // four blocks: appended
  tb->goTo(2);
  tb->put("TXT", Value("krótki"));
  tb->commit();
  EXPECT_EQ(blockOf(1), "        10");
  EXPECT_EQ(blockOf(2), "        14");
  tb->close();

  auto again = openTable(path, true, true);
  again->goTo(1);
  EXPECT_EQ(again->get("TXT").text(), std::string(200, 'c'));
  again->goTo(2);
  EXPECT_EQ(again->get("TXT").text(), "krótki");
  const std::string fpt = t.read("m.fpt");
  EXPECT_EQ(getBe32(fpt.data()), 15u);
  EXPECT_EQ(fpt.size(), 15u * 64u);
}

// An empty text or nil written over a memo empties the field (no block), takes no block of
// the memo file and leaves the other memos as they were.
TEST(DbfTable, AnEmptyMemoHoldsNoBlock) {
  TempDrive t;
  for (const Value& empty : {Value(""), Value(std::string()), Value()}) {
    const std::string path = t.win("e.dbf");
    Table::create(path, {{"ID", 'N', 3, 0}, {"TXT", 'M', 10, 0}});
    {
      auto tb = openTable(path, true, false);
      for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(tb->appendBlank());
        tb->put("TXT", Value("memo " + std::to_string(i)));
      }
      tb->goTo(1);
      tb->put("TXT", empty);
      tb->close();
    }
    const std::string dbf = t.read("e.dbf");
    EXPECT_EQ(dbf.substr(getLe16(dbf.data() + 8) + 4, 10), std::string(10, ' '));
    EXPECT_EQ(t.read("e.fpt").size(), 512u + 2 * 64u);
    auto tb = openTable(path, true, true);
    tb->goTo(1);
    EXPECT_EQ(tb->get("TXT").text(), "");
    tb->goTo(2);
    EXPECT_EQ(tb->get("TXT").text(), "memo 2");
  }
}

// A memo file that holds bytes past its next free block (a run stopped after writing a memo
// but before moving the header on): new memos take those blocks, and what is read back and
// what a later change writes over are the new memos, not the bytes that were there before.
TEST(DbfTable, MemosOverLeftoverBytesReadBackAsWritten) {
  TempDrive t;
  const std::string path = t.win("m.dbf");
  Table::create(path, {{"ID", 'N', 3, 0}, {"TXT", 'M', 10, 0}});
  {
    auto tb = openTable(path, true, false);
    tb->appendBlank();
    tb->put("TXT", Value(std::string(10, 'a')));
    tb->close();
  }
  std::string fpt = t.read("m.fpt");
  ASSERT_EQ(getBe32(fpt.data()), 9u);
  std::string leftover(4 * 64, 'Z');  // a memo of 200 bytes at block 9, never counted
  putBe32(leftover.data(), 1);
  putBe32(leftover.data() + 4, 200);
  t.write("m.fpt", fpt + leftover);

  const std::vector<std::string> memos = {std::string(10, 'a'), "nowy", "trzeci", std::string(100, 'c')};
  auto tb = openTable(path, true, false);
  EXPECT_EQ(tb->get("TXT").text(), memos[0]);
  for (std::size_t i = 1; i < memos.size(); ++i) {
    ASSERT_TRUE(tb->appendBlank());
    tb->put("TXT", Value(memos[i]));
  }
  tb->commit();
  tb->goTo(2);
  EXPECT_EQ(tb->get("TXT").text(), memos[1]);
  tb->put("TXT", Value(std::string(150, 'b')));  // longer than the memo it replaces
  tb->close();

  auto again = openTable(path, true, true);
  const std::vector<std::string> expected = {memos[0], std::string(150, 'b'), memos[2], memos[3]};
  for (std::uint32_t r = 1; r <= expected.size(); ++r) {
    again->goTo(r);
    EXPECT_EQ(again->get("TXT").text(), expected[r - 1]) << r;
  }
}

// Movements over records 1..5 where 2 and 5 are deleted, with deleted records hidden or
// shown: where each movement stands and what EOF and BOF say.
TEST(DbfTable, NavigationWithDeletedRecordsHiddenOrShown) {
  TempDrive t;
  const std::string path = t.win("n.dbf");
  Table::create(path, {{"ID", 'N', 3, 0}, {"TXT", 'C', 4, 0}});
  {
    auto tb = openTable(path, true, false);
    for (int i = 1; i <= 5; ++i) {
      tb->appendBlank();
      tb->put("ID", Value(i));
      if (i == 2 || i == 5) tb->deleteRecord();
    }
    tb->close();
  }
  struct Step {
    const char* what;
    std::function<void(Table&)> move;
    std::uint32_t hiddenRecno;
    bool hiddenEof, hiddenBof;
    std::uint32_t shownRecno;
    bool shownEof, shownBof;
  };
  const std::vector<Step> steps = {
      {"top", [](Table& tb) { tb.goTop(); }, 1, false, false, 1, false, false},
      {"skip", [](Table& tb) { tb.goTop(); tb.skip(); }, 3, false, false, 2, false, false},
      {"skip 2", [](Table& tb) { tb.goTop(); tb.skip(2); }, 4, false, false, 3, false, false},
      {"bottom", [](Table& tb) { tb.goBottom(); }, 4, false, false, 5, false, false},
      {"past the end", [](Table& tb) { tb.goBottom(); tb.skip(); }, 6, true, false, 6, true, false},
      {"back from the end", [](Table& tb) { tb.goBottom(); tb.skip(); tb.skip(-1); }, 4, false, false, 5, false, false},
      {"before the top", [](Table& tb) { tb.goTop(); tb.skip(-1); }, 1, false, true, 1, false, true},
      {"back over a deleted", [](Table& tb) { tb.goTo(3); tb.skip(-1); }, 1, false, false, 2, false, false},
      {"goto a deleted", [](Table& tb) { tb.goTo(2); }, 2, false, false, 2, false, false},
      {"goto beyond", [](Table& tb) { tb.goTo(9); }, 6, true, false, 6, true, false},
      {"skip 10", [](Table& tb) { tb.goTop(); tb.skip(10); }, 6, true, false, 6, true, false},
      {"skip -10", [](Table& tb) { tb.goBottom(); tb.skip(-10); }, 1, false, true, 1, false, true},
  };
  auto tb = openTable(path, true, true);
  for (bool hidden : {true, false}) {
    tav::ScopedFlag flag(tav::settings().deletedHidden, hidden);
    for (const auto& s : steps) {
      s.move(*tb);
      SCOPED_TRACE(std::string(s.what) + (hidden ? " (hidden)" : " (shown)"));
      EXPECT_EQ(tb->recNo(), hidden ? s.hiddenRecno : s.shownRecno);
      EXPECT_EQ(tb->eof(), hidden ? s.hiddenEof : s.shownEof);
      EXPECT_EQ(tb->bof(), hidden ? s.hiddenBof : s.shownBof);
      if (!tb->eof()) {
        EXPECT_EQ(tb->get("ID").number(), tb->recNo());
      }
    }
  }
  // The end-of-file position shows the empty value of every field.
  tb->goTo(9);
  EXPECT_EQ(tb->get("ID"), Value(0.0));
  EXPECT_EQ(tb->get("TXT"), Value("    "));
  EXPECT_FALSE(tb->deleted());
  EXPECT_EQ(tb->lastRec(), 5u);
}

TEST(DbfTable, EmptyTableAndAllRecordsHidden) {
  TempDrive t;
  const std::string path = t.win("e.dbf");
  Table::create(path, everyType());
  auto tb = openTable(path, true, false);
  EXPECT_TRUE(tb->eof());
  EXPECT_TRUE(tb->bof());
  EXPECT_EQ(tb->recNo(), 1u);
  EXPECT_EQ(tb->get("DATA"), Value(Date{}));
  EXPECT_EQ(tb->get("OK"), Value::logical(false));
  EXPECT_EQ(tb->get("UWAGI"), Value(""));
  tb->appendBlank();
  tb->deleteRecord();
  tb->goBottom();
  EXPECT_TRUE(tb->eof() && tb->bof());
  EXPECT_EQ(tb->recNo(), 2u);
  EXPECT_EQ(tb->lastRec(), 1u);
}

TEST(DbfTable, FailuresRaiseXbaseErrors) {
  TempDrive t;
  const std::string path = t.win("f.dbf");
  Table::create(path, {{"NAZWA", 'C', 5, 0}, {"KWOTA", 'N', 6, 2}});
  t.write("short.dbf", std::string(40, '\0'));
  t.write("alone.dbf", t.read("f.dbf"));
  {
    auto tb = openTable(path, true, false);
    tb->appendBlank();
    tb->close();
  }
  struct Case {
    const char* what;
    std::function<void()> action;
    int genCode;
  };
  auto with = [&](bool exclusive, bool readOnly, std::function<void(Table&)> f) {
    return [=] {
      auto tb = openTable(path, exclusive, readOnly);
      f(*tb);
    };
  };
  const std::vector<Case> cases = {
      {"missing table", [&] { openTable(t.win("none.dbf"), true, false); }, kErrOpen},
      {"damaged header", [&] { openTable(t.win("short.dbf"), true, false); }, kErrCorruption},
      {"unknown field", with(true, false, [](Table& tb) { tb.get("BRAK"); }), kErrNoVar},
      {"position beyond", with(true, false, [](Table& tb) { tb.put(3, Value(1)); }), kErrBound},
      {"text into a number", with(true, false, [](Table& tb) { tb.put("KWOTA", Value("1")); }), kErrDataType},
      {"write when read-only", with(true, true, [](Table& tb) { tb.put(1, Value("x")); }), kErrReadOnly},
      {"append when read-only", with(false, true, [](Table& tb) { tb.appendBlank(); }), kErrReadOnly},
      {"shared write without lock", with(false, false, [](Table& tb) { tb.put(1, Value("x")); }), kErrUnlocked},
      {"shared pack", with(false, false, [](Table& tb) { tb.pack(); }), kErrShared},
      {"seek without order", with(true, false, [](Table& tb) { tb.seek(Value("a")); }), kErrNoOrder},
      {"bad field name", [&] { Table::create(t.win("x.dbf"), {{"1ABC", 'C', 5, 0}}); }, kErrCreate},
      {"field name too long", [&] { Table::create(t.win("x.dbf"), {{"ABCDEFGHIJK", 'C', 5, 0}}); }, kErrCreate},
      {"duplicate field", [&] { Table::create(t.win("x.dbf"), {{"A", 'C', 5, 0}, {"a", 'N', 5, 0}}); }, kErrCreate},
      {"unknown type", [&] { Table::create(t.win("x.dbf"), {{"A", 'X', 5, 0}}); }, kErrCreate},
      {"decimals too many", [&] { Table::create(t.win("x.dbf"), {{"A", 'N', 3, 3}}); }, kErrCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(errorCode(c.action), c.genCode);
  }
  // A memo table without its memo file does not open.
  Table::create(t.win("mm.dbf"), {{"TXT", 'M', 10, 0}});
  t.write("lone.dbf", t.read("mm.dbf"));
  try {
    openTable(t.win("lone.dbf"), true, false);
    ADD_FAILURE() << "opened without its memo file";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.genCode, kErrOpen);
    EXPECT_EQ(e.osCode, 2);
    EXPECT_NE(e.filename.find("lone.fpt"), std::string::npos);
  }
}

// A dBase IV table with a DBT memo file: a memo is a block header (FF FF 08 00, its length
// with the header) and its text; new memos are appended in the file's blocks.
TEST(DbfTable, DbaseIVMemoFile) {
  TempDrive t;
  Table::create(t.win("d4.dbf"), {{"ID", 'N', 2, 0}, {"TXT", 'M', 10, 0}});
  {
    auto tb = openTable(t.win("d4.dbf"), true, false);
    tb->appendBlank();
    tb->close();
  }
  std::string bytes = t.read("d4.dbf");
  bytes[0] = '\x8B';
  t.write("d4.dbf", bytes);
  std::string dbt(512, '\0');
  putLe32(dbt.data(), 1);
  dbt[20] = 0;
  dbt[21] = 2;  // blocks of 512 bytes
  t.write("d4.dbt", dbt);
  const std::string text = "notatka w formacie dBase IV";
  {
    auto tb = openTable(t.win("d4.dbf"), true, false);
    tb->goTop();
    tb->put("TXT", Value(text));
    tb->appendBlank();
    tb->put("TXT", Value(std::string(700, 'q')));
    tb->close();
  }
  const std::string after = t.read("d4.dbt");
  EXPECT_EQ(getLe32(after.data()), 4u);  // one block, then two
  ASSERT_EQ(after.size(), 2048u);
  EXPECT_EQ(after.substr(512, 8), std::string("\xFF\xFF\x08\x00", 4) + std::string("\x23\0\0\0", 4));
  EXPECT_EQ(after.substr(520, text.size()), text);
  EXPECT_EQ(getLe32(after.data() + 1024 + 4), 708u);
  auto tb = openTable(t.win("d4.dbf"), true, true);
  tb->goTop();
  EXPECT_EQ(tb->get("TXT").text(), text);
  tb->goBottom();
  EXPECT_EQ(tb->get("TXT").text(), std::string(700, 'q'));
}

// A dBase III table with a DBT memo file: memos end at the end-of-file character; new
// memos are appended in 512-byte blocks that Perl XBase reads back.
TEST(DbfTable, DbaseIIIMemoFile) {
  TempDrive t;
  Table::create(t.win("d3.dbf"), {{"ID", 'N', 2, 0}, {"TXT", 'M', 10, 0}});
  {
    auto tb = openTable(t.win("d3.dbf"), true, false);
    tb->appendBlank();
    tb->put("ID", Value(1));
    tb->close();
  }
  std::string bytes = t.read("d3.dbf");
  bytes[0] = '\x83';
  const std::size_t field = getLe16(bytes.data() + 8) + 3;
  bytes.replace(field, 10, "         1");
  t.write("d3.dbf", bytes);
  std::string dbt(1024, '\0');
  putLe32(dbt.data(), 2);
  const std::string first = "pierwsza notatka\r\nw dwu liniach";
  dbt.replace(512, first.size() + 2, first + "\x1A\x1A");
  t.write("d3.dbt", dbt);
  {
    auto tb = openTable(t.win("d3.dbf"), true, false);
    EXPECT_EQ(tb->get("TXT").text(), first);
    tb->appendBlank();
    tb->put("ID", Value(2));
    tb->put("TXT", Value(std::string(600, 'z')));
    tb->close();
  }
  const std::string after = t.read("d3.dbt");
  EXPECT_EQ(getLe32(after.data()), 4u);
  EXPECT_EQ(after.size(), 2048u);
  auto tb = openTable(t.win("d3.dbf"), true, true);
  tb->goBottom();
  EXPECT_EQ(tb->get("TXT").text(), std::string(600, 'z'));
  if (std::system(tav::test::perlReader("-MXBase -e1 2>/dev/null").c_str()) != 0) return;
  const std::string perl = tav::test::runCommand(tav::test::perlReader(
      "-MXBase -e '$t = XBase->new($ARGV[0]) or die; print length(($t->get_record(1))[2]), \"|\","
      " ($t->get_record(0))[2]' " + t.host("d3.dbf")));
  EXPECT_EQ(perl, "600|" + first);
}

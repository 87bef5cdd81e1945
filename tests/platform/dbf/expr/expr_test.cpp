// Key and condition expressions: values, widths, typing and the errors of bad expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/expr/expr.h"
#include "platform/dbf/index/key.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::literals;

namespace {

struct Fixture {
  Layout layout{{{"NAZWA", 'C', 10, 0},
                 {"KW", 'N', 10, 2},
                 {"DATA", 'D', 8, 0},
                 {"PUSTA", 'D', 8, 0},
                 {"OK", 'L', 1, 0},
                 {"MC", 'N', 2, 0}}};
  std::string rec;
  Fixture() {
    rec.assign(layout.recordLength(), ' ');
    put("NAZWA", Value("Łódź"_852));
    put("KW", Value(-12.5));
    put("DATA", Value(Date::fromYmd(2026, 1, 15)));
    put("OK", Value::logical(true));
    put("MC", Value(3.0));
  }
  void put(const char* f, const Value& v) { encodeField(layout.field(layout.find(f)), rec.data(), v); }
  // `text` is UTF-8 here; expressions are CP852 texts.
  Value eval(const std::string& text) {
    ExprScope scope{&layout, "M", nullptr};
    return Expression::compile(cp::utf8ToCp852(text), scope).evaluate(EvalContext{rec.data(), 7});
  }
};

std::string show(const Value& v) {
  switch (v.type()) {
    case Value::Type::Character: return "C:" + cp::cp852ToUtf8(v.text());
    case Value::Type::Numeric: return "N:" + std::to_string(v.number());
    case Value::Type::Date: return "D:" + v.date().dtos();
    case Value::Type::Logical: return v.logicalValue() ? "L:T" : "L:F";
    default: return "U";
  }
}

std::string err(Fixture& f, const std::string& text) {
  try {
    f.eval(text);
  } catch (const RuntimeError& e) {
    return e.description;
  }
  return "no error";
}

}  // namespace

TEST(Expressions, ValuesOfTheFunctionsAndOperators) {
  Fixture f;
  struct Case {
    const char* text;
    Value want;
  };
  const Case cases[] = {
      {"nazwa", Value("Łódź      "_852)},
      {"NaZwA+'x'+\"y\"", Value("Łódź      xy"_852)},
      {"m->nazwa", Value("Łódź      "_852)},
      {"upper(nazwa)", Value("ŁÓDŹ      "_852)},
      {"upper('ąćęłńóśźż')", Value("ĄĆĘŁŃÓŚŹŻ"_852)},
      {"lower('ĄŻX')", Value("ążx"_852)},
      {"dtos(data)", Value("20260115")},
      {"dtos(pusta)", Value("        ")},
      {"strzero(mc,2,0)", Value("03")},
      {"strzero(kw,8,2)", Value("-0012.50")},
      {"strzero(kw*100,14,0)", Value("-0000000001250")},
      {"strzero(123456,3)", Value("***")},
      {"str(kw,8,2)", Value("  -12.50")},
      {"str(mc)", Value(" 3")},
      {"str(kw)", Value("    -12.50")},
      {"str(7)", Value("         7")},
      {"str(2.5,1)", Value("3")},  // halves away from zero, as numbers are stored in fields
      {"str(-2.5,2)", Value("-3")},
      {"strzero(0.5,2)", Value("01")},
      {"descend(mc)", Value(-3.0)},
      {"descend('AB ')", Value(std::string("\xBF\xBE\xE0"))},
      {"left(nazwa,2)", Value("Łó"_852)},
      {"substr(nazwa,2,3)", Value("ódź"_852)},
      {"substr(nazwa,9)", Value("  ")},
      {"substr(nazwa,11)", Value("")},  // past the end
      {"substr(nazwa,9,5)", Value("  ")},
      {"substr(nazwa,0,2)", Value("Łó"_852)},
      {"substr(trim(nazwa),-2)", Value("dź"_852)},  // counted from the end
      {"right(nazwa,20)", Value("Łódź      "_852)},
      {"strzero(-0.5,4,1)", Value("-0.5")},
      {"str(-0.001,6,2)", Value("  0.00")},
      {"right(trim(nazwa),2)", Value("dź"_852)},
      {"alltrim('  a b  ')", Value("a b")},
      {"val('12.5x')", Value(12.5)},
      {"val(' -3')", Value(-3.0)},
      {"iif(ok,'T','N')", Value("T")},
      {"iif(kw>0,1,2)", Value(2.0)},
      {"kw*2+1-(4/2)%3", Value(-26.0)},
      {"-kw", Value(12.5)},
      {"recno()", Value(7.0)},
      {".not. ok .or. mc=3", Value::logical(true)},
      {"!ok .and. .t.", Value::logical(false)},
      {"data > pusta .and. 'b' $ 'abc'", Value::logical(true)},
      {"'Ą' < 'B' .and. 'Z' < 'a'", Value::logical(true)},  // the Polish collation
      {"nazwa == 'Łódź'", Value::logical(false)},
      {"deleted()", Value::logical(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(show(f.eval(c.text)), show(c.want));
  }
}

TEST(Expressions, ExactComparisonFollowsTheRunSetting) {
  Fixture f;
  {
    ScopedFlag exact(settings().exact, true);
    EXPECT_EQ(show(f.eval("nazwa = 'Łó'")), "L:F");
    EXPECT_EQ(show(f.eval("nazwa = 'Łódź'")), "L:T");  // trailing blanks do not count
  }
  ScopedFlag exact(settings().exact, false);
  EXPECT_EQ(show(f.eval("nazwa = 'Łó'")), "L:T");
  EXPECT_EQ(show(f.eval("'Łó' = nazwa")), "L:F");
}

TEST(Expressions, BadExpressionsAreRuntimeErrors) {
  Fixture f;
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {
      {"nazwa+kw", "Argument error"},
      {"kw+nazwa", "Argument error"},
      {"data+1", "Argument error"},
      {"dtos(nazwa)", "Argument error"},
      {"left(nazwa)", "Argument error"},
      {"upper()", "Argument error"},
      {"iif(ok,1,'a')", "Argument error"},
      {"brak", "Variable does not exist"},
      {"nieznana(nazwa)", "Undefined function"},
      {"x->nazwa", "Alias does not exist"},
      {"nazwa+", "Syntax error"},
      {"(nazwa", "Syntax error"},
      {"nazwa nazwa", "Syntax error"},
      {"'abc", "Syntax error"},
      {"", "Syntax error"},
      {"kw/0", "Zero divisor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(err(f, c.text), c.description);
  }
}

TEST(Expressions, WidthsOfTextKeys) {
  Fixture f;
  ExprScope scope{&f.layout, "", nullptr};
  struct Case {
    const char* text;
    int width;
  };
  const Case cases[] = {{"nazwa+dtos(data)", 18}, {"left(nazwa,4)", 4},   {"substr(nazwa,3)", 8},
                        {"strzero(mc,2,0)", 2},   {"str(kw)", 10},         {"upper(nazwa)", 10},
                        {"trim(nazwa)", -1},      {"left(nazwa,kw)", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Expression::compile(c.text, scope).width(), c.width);
  }
}

// Numbers read from texts (val(), numeric fields, literals): long runs of zeros after the
// point, more digits than a double holds, odd texts.
TEST(Expressions, NumbersReadFromTexts) {
  Layout layout{{{"KW", 'N', 20, 19}}};
  std::string rec(layout.recordLength(), ' ');
  std::memcpy(rec.data() + 1, ".0000000000000000001", 20);  // written by another program
  ExprScope scope{&layout, "", nullptr};
  auto eval = [&](const char* text) {
    return Expression::compile(text, scope).evaluate(EvalContext{rec.data(), 1}).number();
  };
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"kw", 1e-19},
      {"val('0.0000000000000000000001')", 1e-22},
      {"val(' -0.000000000000000000000025x')", -2.5e-23},
      {"0.00000000000000000000000000001*1", 1e-29},
      {"val('123456789012345678901')", 123456789012345678901.0},
      {"val('000000000000000000000012.5')", 12.5},
      {"val('-')", 0},
      {"val('1.2.3')", 1.2},
      {"val('12,5')", 12},
      {"val('')", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(eval(c.text), c.want);
  }
}

// Numeric and date keys: the byte order of the stored keys is the order of the values.
TEST(IndexKeys, NumberEncodingKeepsTheOrder) {
  const double values[] = {-1e300, -1234.56, -1, -0.01, 0, 0.01, 1, 2.5, 1234.56, 1e300};
  std::vector<std::string> keys;
  for (double v : values) {
    char k[8];
    index::encodeNumber(v, k);
    EXPECT_EQ(index::decodeNumber(k), v);
    keys.emplace_back(k, 8);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  char z[8], nz[8];
  index::encodeNumber(0.0, z);
  index::encodeNumber(-0.0, nz);
  EXPECT_EQ(std::memcmp(z, nz, 8), 0);
  // The standard coding: 1.0 is 0x3FF0... with the sign bit set.
  char one[8];
  index::encodeNumber(1.0, one);
  EXPECT_EQ(std::string(one, 2), std::string("\xBF\xF0", 2));
}

// Numbers read from text with a decimal point, whatever the process's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/core/numbers.h"

namespace {

TEST(ParseNumber, ReadsAsStrtodInTheCLocale) {
  const char* const cases[] = {"12.50", "  -0.125", "+7", "1e3", "  3.5E-2xyz", "-", "", "abc",
                               ".5", "5.", "-.75 ", "0000012", "1.2.3", "+-1", "-0",
                               "123456789012345678901234567890", "0.0000000000000000000001", "0x1A", "-0x1p3", "0x"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const double want = std::strtod(c, nullptr);
    const double got = tav::parseNumber(c);
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::signbit(got), std::signbit(want));
  }
  EXPECT_EQ(tav::parseNumber("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(tav::parseNumber("1e-999"), 0.0);
}

// Under a locale whose decimal separator is a comma, strtod reads "12.50" as 12; the reader
// keeps reading the point. Runs where such a locale is installed.
TEST(ParseNumber, IgnoresTheLocalesDecimalComma) {
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma = nullptr;
  for (const char* name : {"pl_PL.UTF-8", "pl_PL.utf8", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = name;
      break;
    }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const double got = tav::parseNumber("12.50");
  std::setlocale(LC_NUMERIC, old.c_str());
  EXPECT_EQ(got, 12.5);
}

}  // namespace

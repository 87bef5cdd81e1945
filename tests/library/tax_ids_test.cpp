#include <gtest/gtest.h>

#include <string>

#include "library/tax_ids.h"

using namespace tav::library;

namespace {

TEST(NipOk, CheckDigitAndForms) {
  struct Case {
    const char* nip;
    bool valid;
  } cases[] = {
      {"1234563218", true},     {"123-456-32-18", true}, {"PL1234563218", true},
      {" 123 456 32 18 ", true}, {"1234563219", false},   {"123456321", false},
      {"12345632180", false},   {"5260250274", true},    {"5260250275", false},
      // The weighted sum of 123456789 leaves the remainder 10: no such NIP exists,
      // whatever the tenth digit.
      {"1234567890", false},    {"1234567891", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nip);
    EXPECT_EQ(NIP_OK(c.nip), c.valid);
    EXPECT_EQ(NIP_OK(c.nip, true), c.valid);
  }
}

TEST(NipOk, NoDigitsValidOnlyWithoutSecondArgument) {
  EXPECT_TRUE(NIP_OK(""));
  EXPECT_TRUE(NIP_OK(" PL - "));
  EXPECT_FALSE(NIP_OK("", true));
  EXPECT_FALSE(NIP_OK("PL", true));
}

TEST(PeselOk, CheckDigitAndForms) {
  struct Case {
    const char* pesel;
    bool valid;
  } cases[] = {
      {"44051401359", true},  {"440514 01359", true}, {"440514-01359", true},
      {"44051401358", false}, {"00000000000", true},  {"4405140135", false},
      {"440514013590", false}, {"02070803628", true},  {"02070803627", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pesel);
    EXPECT_EQ(PESEL_OK(c.pesel), c.valid);
    EXPECT_EQ(PESEL_OK(c.pesel, true), c.valid);
  }
  EXPECT_TRUE(PESEL_OK(""));
  EXPECT_FALSE(PESEL_OK("", true));
}

// The IBAN check, written independently: "PL" moved behind the number as 2521, the
// whole taken modulo 97 must leave 1.
int ibanRemainder(const std::string& digits26) {
  const std::string rearranged = digits26.substr(2) + "2521" + digits26.substr(0, 2);
  long long r = 0;
  for (std::size_t i = 0; i < rearranged.size(); i += 6) {
    const std::string chunk = rearranged.substr(i, 6);
    r = std::stoll(std::to_string(r) + chunk) % 97;
  }
  return static_cast<int>(r);
}

TEST(GenMikrobank, AccountNumbers) {
  struct Case {
    const char* kind;
    const char* id;
    const char* account;
  } cases[] = {
      {"N", "1234563218", "88101000712222123456321800"},
      {"N", "123-456-32-18", "88101000712222123456321800"},
      {"P", "44051401359", "27101000712221440514013590"},
      {"P", "00000000000", ""},  // valid, built below
      {"N", "1234563219", ""},
      {"N", "1234567890", ""},   // remainder 10: not a NIP
      {"P", "4405140135", ""},
      {"N", "44051401359", ""},
      {"P", "1234563218", ""},
      {"n", "1234563218", ""},
      {"p", "44051401359", ""},
      {"X", "1234563218", ""},
      {"", "1234563218", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.id);
    const std::string got = GEN_MIKROBANK(c.kind, c.id);
    if (std::string(c.id) == "00000000000") {
      ASSERT_EQ(got.size(), 26u);
      EXPECT_EQ(got.substr(2), "101000712221000000000000");
    } else {
      EXPECT_EQ(got, c.account);
    }
    if (!got.empty()) {
      ASSERT_EQ(got.size(), 26u);
      EXPECT_EQ(ibanRemainder(got), 1);
    }
  }
}

TEST(GenMikrobank, EveryResultPassesTheIbanCheck) {
  // Valid NIPs built from nine digits: the check digit is the weighted sum mod 11.
  const int w[9] = {6, 5, 7, 2, 3, 4, 5, 6, 7};
  int built = 0;
  for (long base = 100000000; base < 1000000000; base += 7777777) {
    std::string d = std::to_string(base);
    int s = 0;
    for (int i = 0; i < 9; ++i) s += (d[i] - '0') * w[i];
    if (s % 11 == 10) {
      EXPECT_FALSE(NIP_OK(d + "0"));
      continue;
    }
    d += char('0' + s % 11);
    ASSERT_TRUE(NIP_OK(d));
    const std::string acc = GEN_MIKROBANK("N", d);
    ASSERT_EQ(acc.size(), 26u) << d;
    EXPECT_EQ(acc.substr(2, 12), "101000712222");
    EXPECT_EQ(acc.substr(14, 10), d);
    EXPECT_EQ(acc.substr(24), "00");
    EXPECT_EQ(ibanRemainder(acc), 1) << acc;
    ++built;
  }
  EXPECT_GT(built, 50);
}

}  // namespace

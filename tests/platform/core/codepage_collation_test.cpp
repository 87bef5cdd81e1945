#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/error.h"

using namespace tav;
using namespace tav::literals;

namespace {

struct Letter {
  const char* utf8;
  unsigned char cp852;
  unsigned char cp1250;
};

// Every Polish letter in both cases, with its byte in each code page.
const Letter kPolish[] = {
    {"Ą", 164, 0xA5}, {"Ć", 143, 0xC6}, {"Ę", 168, 0xCA}, {"Ł", 157, 0xA3}, {"Ń", 227, 0xD1},
    {"Ó", 224, 0xD3}, {"Ś", 151, 0x8C}, {"Ź", 141, 0x8F}, {"Ż", 189, 0xAF}, {"ą", 165, 0xB9},
    {"ć", 134, 0xE6}, {"ę", 169, 0xEA}, {"ł", 136, 0xB3}, {"ń", 228, 0xF1}, {"ó", 162, 0xF3},
    {"ś", 152, 0x9C}, {"ź", 171, 0x9F}, {"ż", 190, 0xBF},
};

TEST(CodePages, EveryPolishLetterRoundTripsBetweenAllThree) {
  for (const Letter& l : kPolish) {
    std::string oem(1, static_cast<char>(l.cp852));
    std::string ansi(1, static_cast<char>(l.cp1250));
    SCOPED_TRACE(l.utf8);
    EXPECT_EQ(cp::utf8ToCp852(l.utf8), oem);
    EXPECT_EQ(cp::utf8ToCp1250(l.utf8), ansi);
    EXPECT_EQ(cp::cp852ToUtf8(oem), l.utf8);
    EXPECT_EQ(cp::cp1250ToUtf8(ansi), l.utf8);
    EXPECT_EQ(cp::cp852ToCp1250(oem), ansi);
    EXPECT_EQ(cp::cp1250ToCp852(ansi), oem);
  }
}

TEST(CodePages, CompileTimeLiteralMatchesRuntimeConversion) {
  std::string_view s = "Zażółć gęślą jaźń ŻÓŁĆ"_852;
  EXPECT_EQ(std::string(s), cp::utf8ToCp852("Zażółć gęślą jaźń ŻÓŁĆ"));
  EXPECT_EQ(s.size(), 22u);
}

TEST(CodePages, UnmappableCharactersBecomeTheReplacement) {
  EXPECT_EQ(cp::utf8ToCp852("a€b"), "a?b");          // euro sign is not in CP852
  EXPECT_EQ(cp::cp852ToCp1250("\xB0", '_'), "_");     // box drawing has no ANSI byte
  EXPECT_EQ(cp::utf8ToCp1250("x\xC3"), "x?");         // truncated sequence
}

TEST(Collation, WeightsFollowThePolishAlphabet) {
  auto w = [](const char* utf8) { return int(collation::weight(cp::utf8ToCp852(utf8)[0])); };
  EXPECT_EQ(w("A"), 65);
  EXPECT_EQ(w("Ą"), 66);
  EXPECT_EQ(w("B"), 67);
  EXPECT_EQ(w("Ł"), 80);
  EXPECT_EQ(w("Z"), 97);
  EXPECT_EQ(w("Ź"), 98);
  EXPECT_EQ(w("Ż"), 99);
  EXPECT_EQ(w("a"), 100);
  EXPECT_EQ(w("ą"), 101);
  EXPECT_EQ(w("z"), 132);
  EXPECT_EQ(w("ż"), 134);
  EXPECT_EQ(w("["), 135);
  EXPECT_EQ(w("5"), '5');
  std::vector<bool> seen(256);
  for (int b = 0; b < 256; ++b) seen[collation::weight(static_cast<unsigned char>(b))] = true;
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool x) { return x; }));
}

TEST(Collation, SortsWordsInPolishOrder) {
  std::vector<std::string> words;
  for (const char* u : {"ala", "Żaba", "Zorro", "Źrebię", "Mama", "Łódź", "Lato", "Ąb", "Bąk", "Azja"})
    words.push_back(cp::utf8ToCp852(u));
  std::sort(words.begin(), words.end(),
            [](const std::string& a, const std::string& b) { return collation::compare(a, b) < 0; });
  std::vector<std::string> expected;
  for (const char* u : {"Azja", "Ąb", "Bąk", "Lato", "Łódź", "Mama", "Zorro", "Źrebię", "Żaba", "ala"})
    expected.push_back(cp::utf8ToCp852(u));
  EXPECT_EQ(words, expected);
}

TEST(Collation, EqualityIgnoresTrailingBlanksOnlyInThePlainTest) {
  EXPECT_TRUE(collation::equals("abc", "abc   "));
  EXPECT_FALSE(collation::strictEquals("abc", "abc   "));
  EXPECT_FALSE(collation::equals("abc", "abcd"));
  EXPECT_FALSE(collation::equals(" abc", "abc"));
}

TEST(Collation, LppAlphabetOrder) {
  std::string a = collation::lppAlphabet();
  ASSERT_EQ(a.size(), 255u);
  EXPECT_EQ(a[0], '\x01');
  EXPECT_EQ(a[64], 'A');
  EXPECT_EQ(a[65], cp::utf8ToCp852("Ą")[0]);
  EXPECT_EQ(a[133], cp::utf8ToCp852("ż")[0]);
  EXPECT_EQ(a[134], '[');
  EXPECT_EQ(static_cast<unsigned char>(a[254]), 255);
}

TEST(Errors, GuardedBlockTurnsErrorsIntoRecovery) {
  std::string seen;
  bool ran = guarded([] { throw RuntimeError("Plik nie istnieje", "open", "X.DBF", 2, 2); },
                     [&](const RuntimeError& e) { seen = e.filename + "/" + e.operation; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(seen, "X.DBF/open");
  int recovered = 0;
  EXPECT_TRUE(guarded([] {}, [&] { ++recovered; }));
  EXPECT_FALSE(guarded([] { throw std::runtime_error("x"); }, [&] { ++recovered; }));
  EXPECT_EQ(recovered, 1);
}

}  // namespace

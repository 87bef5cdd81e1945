#include <gtest/gtest.h>

#include <string>

#include "library/codes.h"

using namespace tav::library;

namespace {

TEST(BitTexts, BothOrdersAndTheirReading) {
  struct Case {
    std::int64_t n;
    const char* msbFirst;
    const char* lsbFirst;
  };
  const Case cases[] = {
      {5, "00000101", "10100000"},
      {0, "00000000", "00000000"},
      {255, "11111111", "11111111"},
      {300, "00101100", "00110100"},  // only the low eight bits (44)
      {128, "10000000", "00000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(detail::BYTE_TO_BIN(c.n), c.msbFirst);
    EXPECT_EQ(BYTE_TO_OPC(c.n), c.lsbFirst);
    EXPECT_EQ(BIN_TO_BYTE(c.msbFirst), c.n & 0xFF);
  }
}

TEST(BitTexts, ReadingShortAndUnusualTexts) {
  EXPECT_EQ(BIN_TO_BYTE("101"), 160);        // the three highest bits
  EXPECT_EQ(BIN_TO_BYTE("00000002"), 2);     // a digit counts its own value
  EXPECT_EQ(BIN_TO_BYTE("00000020"), 4);
  EXPECT_EQ(BIN_TO_BYTE("1x000001"), 129);   // a non-digit counts 0
  EXPECT_EQ(BIN_TO_BYTE(""), 0);
  EXPECT_EQ(BIN_TO_BYTE("000000011"), 1);    // a ninth character is not read
}

TEST(BitTexts, ExclusiveOr) {
  EXPECT_EQ(detail::xorByte(5, 3), 6);
  EXPECT_EQ(detail::xorByte(170, 85), 255);
  for (int v : {0, 1, 77, 255}) EXPECT_EQ(detail::xorByte(v, v), 0);
}

TEST(Kodowanie1, RepeatingKeyIsItsOwnInverse) {
  EXPECT_EQ(KODOWANIE1(""), "");
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string coded = KODOWANIE1(all);
  ASSERT_EQ(coded.size(), all.size());
  EXPECT_NE(coded, all);
  EXPECT_EQ(KODOWANIE1(coded), all);

  // Character 22 reuses the first key character: equal inputs at 1 and 22 code equally,
  // while character 2 uses another key character.
  std::string text(22, 'A');
  std::string c22 = KODOWANIE1(text);
  EXPECT_EQ(c22[0], c22[21]);
  EXPECT_EQ(static_cast<unsigned char>(c22[0]), 'A' ^ kodowanie1Key()[0]);
  EXPECT_EQ(static_cast<unsigned char>(c22[1]), 'A' ^ kodowanie1Key()[1]);
}

TEST(Kodowanie1, KeyIsASettingThatRefusesMalformedKeys) {
  ASSERT_EQ(kodowanie1Key(), kDefaultKodowanie1Key);
  std::string before = KODOWANIE1("tekst");
  EXPECT_FALSE(setKodowanie1Key("short"));
  EXPECT_FALSE(setKodowanie1Key(std::string(20, 'a') + "\x01"));
  EXPECT_EQ(kodowanie1Key(), kDefaultKodowanie1Key);

  ASSERT_TRUE(setKodowanie1Key("abcdefghijklmnopqrstu"));
  EXPECT_NE(KODOWANIE1("tekst"), before);
  EXPECT_EQ(KODOWANIE1(KODOWANIE1("tekst")), "tekst");
  ASSERT_TRUE(setKodowanie1Key(kDefaultKodowanie1Key));
  EXPECT_EQ(KODOWANIE1("tekst"), before);
}

TEST(Base56, DecodesToTenDigits) {
  ASSERT_EQ(kBase56Alphabet.size(), 56u);
  EXPECT_EQ(K_O(""), "0000000000");
  for (std::size_t i = 0; i < kBase56Alphabet.size(); ++i) {
    std::string expected = std::to_string(i);
    expected.insert(0, 10 - expected.size(), '0');
    EXPECT_EQ(K_O(kBase56Alphabet.substr(i, 1)), expected) << kBase56Alphabet[i];
  }
  std::string last(1, kBase56Alphabet.back());  // digit 55
  EXPECT_EQ(K_O("10"), "0000000056");
  EXPECT_EQ(K_O(last + last), "0000003135");        // 55*56 + 55
  EXPECT_EQ(K_O("000" + last), "0000000055");       // leading zero digits
  EXPECT_EQ(K_O(std::string(30, '0') + "1"), "0000000001");
}

TEST(Base56, ValuesOutsideTenDigitsAreMarked) {
  std::string last(1, kBase56Alphabet.back());
  // 56^6 - 1 = 30840979455 does not fit into ten digits.
  EXPECT_EQ(K_O(std::string(6, kBase56Alphabet.back())), "**********");
  EXPECT_EQ(K_O("1000000"), "**********");          // 56^6
  EXPECT_EQ(K_O("1" + std::string(40, '0')), "**********");
  // A character outside the alphabet counts -1.
  EXPECT_EQ(K_O("1I"), "0000000055");               // 56 - 1
  EXPECT_EQ(K_O("I"), "**********");                // -1
  // 5 * 56^5 = 2753658880 still fits.
  EXPECT_EQ(K_O("500000"), "2753658880");
}

TEST(LiczCrc32, PositionWeightedSum) {
  EXPECT_EQ(LICZ_CRC32(""), 0);
  EXPECT_EQ(LICZ_CRC32("a"), 195);
  EXPECT_EQ(LICZ_CRC32("abc"), 774);
  // Bytes above 127 count as 128..255: 200*1 + (200+1)/1.
  EXPECT_EQ(LICZ_CRC32("\xC8"), 401);
  EXPECT_NE(LICZ_CRC32("ab"), LICZ_CRC32("ba"));
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/texts.h"
#include "platform/core/codepage.h"

using namespace tav;
using namespace tav::library;
using namespace tav::literals;

namespace {

std::string s852(std::string_view v) { return std::string(v); }

TEST(CaseConversion, LatinAndTheNinePolishPairs) {
  const std::string small = s852("abcdefghijklmnopqrstuvwxyząćęłńóśźż"_852);
  const std::string capital = s852("ABCDEFGHIJKLMNOPQRSTUVWXYZĄĆĘŁŃÓŚŹŻ"_852);
  EXPECT_EQ(upper852(small), capital);
  EXPECT_EQ(lower852(capital), small);
  // Digits, punctuation and bytes without a letter stay.
  const std::string other = "0129 .,-|\xF5\xB0\xDB";
  EXPECT_EQ(upper852(other), other);
  EXPECT_EQ(lower852(other), other);
  // Other letters with both cases in the code page convert too; ß has no capital.
  EXPECT_EQ(upper852("üöčřß"_852), s852("ÜÖČŘß"_852));
}

TEST(CaseConversion, EveryByteIsConsistentWithItsOtherCase) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    char up = upper852(c), low = lower852(c);
    SCOPED_TRACE(b);
    // A byte that changes maps back; upper and lower never both change it.
    if (up != c) {
      EXPECT_EQ(lower852(up), c);
      EXPECT_EQ(low, c);
    }
    if (low != c) {
      EXPECT_EQ(upper852(low), c);
    }
  }
}

TEST(Helpers, TrimAndReplaceAll) {
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(ltrim("  a "), "a ");
  EXPECT_EQ(rtrim("  a "), "  a");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\ta\t"), "\ta\t");  // only spaces are trimmed
  EXPECT_EQ(trimWhitespace(" \tSTACJA2 \r\n"), "STACJA2");
  EXPECT_EQ(trimWhitespace("\r\n"), "");
  EXPECT_EQ(replaceAll("aaaa", "aa", "a"), "aa");  // non-overlapping, one pass
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("a.b.", ".", ". "), "a. b. ");
}

TEST(OnlyNum, KeepsDigitsOnly) {
  EXPECT_EQ(ONLY_NUM("123-456-78-90"), "1234567890");
  EXPECT_EQ(ONLY_NUM("-12.50"), "1250");
  EXPECT_EQ(ONLY_NUM("PL abc"), "");
  EXPECT_EQ(ONLY_NUM(""), "");
}

TEST(UsunSpacje, TrimsAndCollapsesRuns) {
  EXPECT_EQ(USUN_SPACJE("  a    b  "), "a b");
  EXPECT_EQ(USUN_SPACJE("a  b   c     d"), "a b c d");
  EXPECT_EQ(USUN_SPACJE("    "), "");
  EXPECT_EQ(USUN_SPACJE("a\t\tb"), "a\t\tb");
}

TEST(UsunPowielone, CollapsesSpacesAndListedElements) {
  EXPECT_EQ(USUN_POWIELONE("a--b,,,c", "-,"), "a-b,c");
  EXPECT_EQ(USUN_POWIELONE("  x   y  ", ""), "x y");
  // A run of any length shrinks to one; multi-character elements likewise.
  EXPECT_EQ(USUN_POWIELONE("a-------b", "-"), "a-b");
  EXPECT_EQ(USUN_POWIELONE("xabababy", std::vector<std::string>{"ab"}), "xaby");
  // An empty element is passed over (no endless loop).
  EXPECT_EQ(USUN_POWIELONE("a..b", std::vector<std::string>{"", "."}), "a.b");
}

TEST(Token, FieldByNumber) {
  struct Case {
    const char* text;
    int n;
    std::optional<std::string> field;
  } cases[] = {
      {"a|b|c", 2, "b"},      {"a|b|c", 3, "c"},  {"a|b|c", 4, ""},
      {"a|b|c", 0, std::nullopt}, {"a|b|c", -1, std::nullopt},
      {"a | b ", 2, " b"},    {"a | b ", 1, "a "}, {"x|", 1, "x"}, {"x|", 2, ""},
      {"", 1, ""},            {"a||b", 2, ""},    {"a||b", 3, "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " #" + std::to_string(c.n));
    EXPECT_EQ(TOKEN(c.text, c.n), c.field);
  }
}

TEST(Token, AllFieldsTrimmed) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TOKEN("a||b"), (V{"a", "", "b"}));
  EXPECT_EQ(TOKEN("x|"), (V{"x"}));
  EXPECT_EQ(TOKEN(" a | b |  c  "), (V{"a", "b", "c"}));
  EXPECT_EQ(TOKEN(""), V{});
  EXPECT_EQ(TOKEN("   "), V{});
  EXPECT_EQ(TOKEN("|"), (V{""}));
}

TEST(Sl, SmallNumbersAsOneCharacter) {
  EXPECT_EQ(SL(0), "0");
  EXPECT_EQ(SL(7), "7");
  EXPECT_EQ(SL(9), "9");
  EXPECT_EQ(SL(10), "10");
  EXPECT_EQ(SL(12.6), "13");
  EXPECT_EQ(SL(12.5), "13");
  EXPECT_EQ(SL(12345), "12345");
  EXPECT_EQ(SL(17 - 48), "\x11");  // code 48 + n below "0"
  EXPECT_EQ(SL(-49), "");
}

TEST(Litery, SeventyLettersAndDigits) {
  const std::string l = LITERY();
  ASSERT_EQ(l.size(), 70u);
  EXPECT_EQ(l.substr(0, 26), "qwertyuiopasdfghjklzxcvbnm");
  EXPECT_EQ(l.substr(26, 9), s852("ęąśżźćńłó"_852));
  EXPECT_EQ(l.substr(35), upper852(l.substr(0, 35)));
  const std::string d = LITERY(true);
  ASSERT_EQ(d.size(), 80u);
  EXPECT_EQ(d.substr(0, 70), l);
  EXPECT_EQ(d.substr(70), "1234567890");
  EXPECT_EQ(LITERY(), l);  // the cache keeps no digits
}

TEST(PlLto, PolishLettersToPlain) {
  EXPECT_EQ(PL_LTO_("Łódź"_852), "Lodz");
  EXPECT_EQ(PL_LTO_("Łódź"_852, true), "LODZ");
  EXPECT_EQ(PL_LTO_("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_852), "acelnoszzACELNOSZZ");
  // Other accented letters stay (and are upper-cased when asked).
  EXPECT_EQ(PL_LTO_("čü"_852), s852("čü"_852));
  EXPECT_EQ(PL_LTO_("čü"_852, true), s852("ČÜ"_852));
}

TEST(Pl1, TitleCase) {
  struct Case {
    std::string in;
    bool firstOnly;
    std::string out;
  } cases[] = {
      {"  jan   KOWALSKI-nowak ", false, "Jan Kowalski-Nowak"},
      {"  jan   KOWALSKI-nowak ", true, "Jan kowalski-nowak"},
      {"ab", false, "ab"},
      {"AB", false, "ab"},
      {"a..b", false, "A..b"},
      {"a.-b", false, "A.-B"},
      {"abc.", false, "Abc."},
      {"abc-", false, "Abc-"},
      {s852("ŁÓDŹ ŚRÓDMIEŚCIE"_852), false, s852("Łódź Śródmieście"_852)},
      {s852("żółw.ęą"_852), false, s852("Żółw.Ęą"_852)},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(PL_1(c.in, c.firstOnly), c.out);
  }
}

TEST(PlRtf, EscapesForRtfBody) {
  EXPECT_EQ(PL_RTF("   "), "   ");
  EXPECT_EQ(PL_RTF(""), "");
  EXPECT_EQ(PL_RTF("Łódź {x}"_852), "\\'a3\\'f3d\\'9f \\'7bx\\'7d");
  EXPECT_EQ(PL_RTF("Łódź {x}"_852, true), "\\'a3\\'f3d\\'9f {x}");
  EXPECT_EQ(PL_RTF("a\\b"), "a\\'5cb");
  EXPECT_EQ(PL_RTF("a\r\nb"), "a \\line b");
  EXPECT_EQ(PL_RTF("a\rb\nc"), "a\rb\nc");  // lone CR and LF stay
  EXPECT_EQ(PL_RTF("a\x15" "b"), "a \\line b");
  EXPECT_EQ(PL_RTF("a\x15" "b", true), "a\\'a7b");
  EXPECT_EQ(PL_RTF("a\r\nb", true), "a\r\nb");
  EXPECT_EQ(PL_RTF("  a\r\n  "), "a \\line");  // trimmed after escaping
  EXPECT_EQ(PL_RTF("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_852),
            "\\'b9\\'e6\\'ea\\'b3\\'f1\\'f3\\'9c\\'9f\\'bf"
            "\\'a5\\'c6\\'ca\\'a3\\'d1\\'d3\\'8c\\'8f\\'af");
  // Other letters are not escaped.
  EXPECT_EQ(PL_RTF("ü"_852), s852("ü"_852));
}

TEST(Koduj, ComplementsEveryByte) {
  EXPECT_EQ(KODUJ("A"), "\xBE");
  EXPECT_EQ(KODUJ("\xBE"), "A");
  EXPECT_EQ(KODUJ(""), "");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string once = KODUJ(all);
  EXPECT_EQ(once.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(once[0]), 255);
  EXPECT_EQ(KODUJ(once), all);
}

TEST(Utf8ToOem, ConversionAndReferences) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"Zażółć", "Za\xBE\xA2\x88\x86"},
      {"&amp;lt;", "<"},
      {"a &amp; b &quot;c&quot; &apos;d&apos; &gt;", "a & b \"c\" 'd' >"},
      {"&#x00A7;", "\xF5"},
      {"&sect;", "\xF5"},
      {"&#167;", "\xF5"},
      {"§", "\xF5"},
      {"&#xA7;", "&#xA7;"},
      {"a&#10;b", "a b"},
      {"a&#x0A;b&#xa;c&#xA;d&#x0a;e", "a b c d e"},
      {"`a`", "\"a\""},
      {"&#322;&#x0142;&#x015B;&#x015b;&#380;", s852("łłśśż"_852)},
      {"&#x00FC;&#x00fc;&#252;&#x0164;&#356;", s852("üüüŤŤ"_852)},
      {"&#x0159;&#x0158;", s852("řŘ"_852)},
      // A character outside the code page; malformed UTF-8.
      {"a\xE2\x82\xAC" "b", "a?b"},
      {"a\xC3", "a?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UTF8_TO_OEM(c.in), c.out);
  }
}

TEST(Utf8ToOem, EveryLetterOfTheTableByEveryForm) {
  // The letters of the replacement table, each written as a decimal reference, as an
  // upper- and a lower-case hexadecimal reference and as plain UTF-8.
  const std::string letters = s852("üÜäÄëËöÖßąćęłńóśźżĄĆĘŁŃÓŚŹŻčČřŘíÍýÝžŽúÚěĚšŠáÁůŮťŤ"_852);
  ASSERT_EQ(letters.size(), 49u);
  for (char c : letters) {
    const char32_t u = cp::cp852ToUnicode(static_cast<unsigned char>(c));
    std::string forms;
    for (const char* format : {"&#%u;", "&#x%04X;", "&#x%04x;"}) {
      char ref[16];
      std::snprintf(ref, sizeof ref, format, unsigned(u));
      forms += ref;
    }
    cp::appendUtf8(forms, u);
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
    EXPECT_EQ(UTF8_TO_OEM(forms), std::string(4, c));
  }
}

}  // namespace

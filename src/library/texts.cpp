/*
 * Text helpers for CP852 strings. Case mapping uses two 256-entry tables built at compile time
 * from the code page's Unicode mapping. The rest cover space trimming and squeezing, replacement,
 * "|"-separated fields, Polish-letter conversions and the decoding of UTF-8 with entities into
 * CP852. The routines build on one another: USUN_POWIELONE and PL_1 start from USUN_SPACJE, both
 * TOKEN forms share tokenText, and UTF8_TO_OEM applies replaceAll over a table built on first use.
 */
#include "library/texts.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "platform/core/codepage.h"

namespace tav::library {

using namespace tav::literals;

namespace {

// Simple case mapping of the code points that CP852 holds (Basic Latin, Latin-1 and
// Latin Extended-A).
constexpr char32_t unicodeUpper(char32_t u) {
  if (u >= 'a' && u <= 'z') return u - 32;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 32;
  if (u == 0xFF) return 0x178;
  // From 0x100 to 0x137 the odd code points are small letters, each with its capital one below;
  // 0x131 is excluded.
  if (u >= 0x100 && u <= 0x137 && u != 0x131 && (u & 1)) return u - 1;
  // From 0x139 the parity flips, and the even code points are the small letters.
  if (u >= 0x139 && u <= 0x148 && !(u & 1)) return u - 1;
  if (u >= 0x14A && u <= 0x177 && (u & 1)) return u - 1;
  if (u >= 0x179 && u <= 0x17E && !(u & 1)) return u - 1;
  return u;
}
constexpr char32_t unicodeLower(char32_t u) {
  if (u >= 'A' && u <= 'Z') return u + 32;
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return u + 32;
  if (u == 0x178) return 0xFF;
  if (u >= 0x100 && u <= 0x137 && u != 0x130 && !(u & 1)) return u + 1;
  if (u >= 0x139 && u <= 0x148 && (u & 1)) return u + 1;
  if (u >= 0x14A && u <= 0x177 && !(u & 1)) return u + 1;
  if (u >= 0x179 && u <= 0x17E && (u & 1)) return u + 1;
  return u;
}

constexpr std::array<unsigned char, 256> caseTable(bool upper) {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    char32_t u = cp::cp852ToUnicode(static_cast<unsigned char>(b));
    int m = cp::unicodeToCp852(upper ? unicodeUpper(u) : unicodeLower(u));
    // A letter whose mapped partner has no CP852 code (a negative result) maps to itself, so each
    // table covers every byte.
    t[b] = static_cast<unsigned char>(m >= 0 ? m : b);
  }
  return t;
}
constexpr auto kUpper = caseTable(true);
constexpr auto kLower = caseTable(false);

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The Polish letters, small then capital, in the order of the letter set.
constexpr std::string_view kPolishSmall = "ęąśżźćńłó"_852;

}  // namespace

// The char is widened through unsigned char, so bytes above 127 never give negative indices.
char upper852(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }
char lower852(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }

std::string upper852(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper852(c);
  return out;
}

std::string lower852(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower852(c);
  return out;
}

std::string_view trimView(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  // b exists here, so find_last_not_of cannot be npos. Only spaces are trimmed; trimWhitespace
  // also drops tabs, CR and LF.
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string trim(std::string_view s) { return std::string(trimView(s)); }

std::string trimWhitespace(std::string_view s) {
  constexpr std::string_view kWhitespace = " \t\r\n";
  const std::size_t b = s.find_first_not_of(kWhitespace);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(kWhitespace) - b + 1));
}

std::string ltrim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string rtrim(std::string_view s) {
  std::size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position, so the text comes back unchanged.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  // Matches do not overlap: replacing "aa" by "a" in "aaaa" gives "aa".
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

std::string ONLY_NUM(std::string_view s) {
  std::string out;
  for (char c : s)
    if (isDigit(c)) out += c;
  return out;
}

std::string USUN_SPACJE(std::string_view s) {
  // Replacing pairs of spaces until none is left leaves one space of every run.
  s = trimView(s);
  std::string out;
  out.reserve(s.size());
  // A space is kept only when the character before it is not a space, so "a   b" becomes "a b".
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != ' ' || s[i - 1] != ' ') out += s[i];  // s[0] is no space after trimming
  return out;
}

std::string USUN_POWIELONE(std::string_view s, const std::vector<std::string>& elements) {
  std::string out = USUN_SPACJE(s);
  for (const std::string& e : elements) {
    if (e.empty()) continue;
    // The replacement is repeated because one pass can leave pairs: with element "-", "----"
    // becomes "--", then "-".
    const std::string twice = e + e;
    while (out.find(twice) != std::string::npos) out = replaceAll(out, twice, e);
  }
  return out;
}

std::string USUN_POWIELONE(std::string_view s, std::string_view chars) {
  std::vector<std::string> elements;
  for (char c : chars) elements.emplace_back(1, c);
  return USUN_POWIELONE(s, elements);
}

namespace {
// The text prepared for splitting: trailing blanks removed; every field, the last
// included, is closed by a "|".
std::string tokenText(std::string_view s) {
  std::string t = rtrim(s);
  // "a|b" becomes "a|b|", while "a|b|" stays as it is. An all-blank text stays empty and yields no
  // fields.
  if (!t.empty() && t.back() != '|') t += '|';
  return t;
}
}  // namespace

std::optional<std::string> TOKEN(std::string_view s, int n) {
  // Fields are counted from 1, and a number below 1 gives no value. A number past the last field
  // gives "": TOKEN("a|b", 3) finds no third bar. This form keeps the field's spaces, while the
  // list form trims each field.
  if (n < 1) return std::nullopt;
  const std::string t = tokenText(s);
  std::size_t start = 0;
  for (int i = 1;; ++i) {
    std::size_t bar = t.find('|', start);
    if (bar == std::string::npos) return std::string();
    if (i == n) return t.substr(start, bar - start);
    start = bar + 1;
  }
}

std::vector<std::string> TOKEN(std::string_view s) {
  const std::string t = tokenText(s);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t bar; (bar = t.find('|', start)) != std::string::npos; start = bar + 1)
    fields.emplace_back(trimView(std::string_view(t).substr(start, bar - start)));
  return fields;
}

std::string SL(double n) {
  // Below 10 the character code is trunc(48 + n), so 9.7 gives "9". A value of -49 or below gives
  // the empty text.
  if (n < 10) {
    // Codes below 0 have no character: such a number gives the empty text.
    double code = std::trunc(48 + n);
    return code < 0 ? std::string() : std::string(1, static_cast<char>(static_cast<int>(code)));
  }
  char buf[64];
  // From 10 upward the number is rounded to a whole and printed without decimals: 12.5 gives "13".
  std::snprintf(buf, sizeof buf, "%.0f", std::round(n));
  return buf;
}

std::string LITERY(bool withDigits) {
  static const std::string letters = [] {
    // Built once: the Latin small letters in keyboard order and the Polish small letters, followed
    // by their capitals made through upper852.
    std::string small = "qwertyuiopasdfghjklzxcvbnm" + std::string(kPolishSmall);
    return small + upper852(small);
  }();
  return withDigits ? letters + "1234567890" : letters;
}

std::string PL_LTO_(std::string_view s, bool upper) {
  static const std::array<unsigned char, 256> plain = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<unsigned char>(b);
    // Every byte maps to itself except the listed letters, which map by position to the letters of
    // `to`. The two strings must stay the same length and order.
    const std::string_view from = "ąśżźćęńłóŚŻĆĘŃŁÓĄŹ"_852;
    const std::string_view to = "aszzcenloSZCENLOAZ";
    for (std::size_t i = 0; i < from.size(); ++i)
      t[static_cast<unsigned char>(from[i])] = static_cast<unsigned char>(to[i]);
    return t;
  }();
  std::string out(s);
  for (char& c : out) {
    c = static_cast<char>(plain[static_cast<unsigned char>(c)]);
    // Upper-casing follows the plain mapping, so the result has no Polish letters in either case.
    if (upper) c = upper852(c);
  }
  return out;
}

std::string PL_1(std::string_view s, bool firstOnly) {
  std::string t = lower852(USUN_SPACJE(s));
  // Texts shorter than three characters come back lower-cased, with no capital.
  if (t.size() < 3) return t;
  t[0] = upper852(t[0]);
  if (firstOnly) return t;
  for (char sep : {' ', '.', '-'}) {
    // The search resumes two past the separator, because the character after it has just been
    // handled.
    for (std::size_t p = t.find(sep); p != std::string::npos && p + 1 < t.size();
         p = t.find(sep, p + 2))
      t[p + 1] = upper852(t[p + 1]);
  }
  return t;
}

std::string PL_RTF(std::string_view s, bool noEscapes) {
  std::string_view body = trimView(s);
  // A blank text is returned unchanged, spaces included.
  if (body.empty()) return std::string(s);
  static const std::string_view polish = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_852;
  static const char* const hex = "0123456789abcdef";
  auto escape = [](std::string& out, unsigned char code) {
    out += "\\'";
    // The high nibble, then the low one, in lowercase hex: '{' becomes \'7b.
    out += hex[code >> 4];
    out += hex[code & 15];
  };
  std::string out;
  out.reserve(body.size() + body.size() / 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // With noEscapes, backslashes, braces and CR LF pass through unchanged, and the byte '\x15'
    // becomes \'a7 instead of a line break.
    if (!noEscapes && (c == '\\' || c == '{' || c == '}')) {
      escape(out, static_cast<unsigned char>(c));
    } else if (!noEscapes && c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      out += " \\line ";
      ++i;
    } else if (c == '\x15') {
      if (noEscapes) out += "\\'a7";
      else out += " \\line ";
    } else if (polish.find(c) != std::string_view::npos) {
      // Polish letters are always escaped, by their CP1250 code.
      escape(out, static_cast<unsigned char>(cp::cp852ToCp1250(std::string_view(&c, 1))[0]));
    } else {
      out += c;
    }
  }
  // The final trim also drops the spaces around a leading or trailing \line.
  return trim(out);
}

std::string KODUJ(std::string_view s) {
  std::string out(s);
  // Each byte becomes its complement to 255, so applying KODUJ twice gives back the original text.
  for (char& c : out) c = static_cast<char>(255 - static_cast<unsigned char>(c));
  return out;
}

namespace {

// One row of the replacement table of UTF8_TO_OEM: the CP852 character it produces and
// the forms replaced by it, in order (empty forms are skipped).
struct Replacement {
  char result;
  std::string forms[4];
};

// A row for a letter: its decimal reference, its hexadecimal reference with four digits
// in upper and in lower case, and its UTF-8 bytes (as they stand after the conversion).
Replacement letterRow(unsigned char cp852) {
  // For code point 261 the forms are "&#261;", "&#x0105;" (twice, since it has no letter digits)
  // and its UTF-8 bytes.
  const char32_t u = cp::cp852ToUnicode(cp852);
  char dec[16], hexUp[16], hexLow[16];
  std::snprintf(dec, sizeof dec, "&#%u;", unsigned(u));
  std::snprintf(hexUp, sizeof hexUp, "&#x%04X;", unsigned(u));
  std::snprintf(hexLow, sizeof hexLow, "&#x%04x;", unsigned(u));
  std::string utf8;
  cp::appendUtf8(utf8, u);
  return {static_cast<char>(cp852), {dec, hexUp, hexLow, utf8}};
}

std::vector<Replacement> buildReplacements() {
  std::vector<Replacement> rows;
  rows.push_back({'\xF5', {"&#167;", "&sect;", "&#x00A7;", "\xC2\xA7"}});
  rows.push_back({'&', {"&amp;", "&amp;", "", ""}});
  rows.push_back({'<', {"&lt;", "&lt;", "", ""}});
  rows.push_back({'>', {"&gt;", "&gt;", "", ""}});
  rows.push_back({'"', {"&quot;", "&quot;", "", ""}});
  rows.push_back({'\'', {"&apos;", "&apos;", "", ""}});
  // ü Ü ä Ä ë Ë ö Ö ß, the Polish letters, then the Czech and Slovak ones.
  static constexpr unsigned char letters[] = {
      129, 154, 132, 142, 137, 211, 148, 153, 225, 165, 134, 169, 136, 228, 162, 152,
      171, 190, 164, 143, 168, 157, 227, 224, 151, 141, 189, 159, 172, 253, 252, 161,
      214, 236, 237, 167, 166, 163, 233, 216, 183, 231, 230, 160, 181, 133, 222, 156};
  for (unsigned char b : letters) rows.push_back(letterRow(b));
  // Numeric references to code 10 become a space, in both the one-digit and two-digit hexadecimal
  // spellings.
  rows.push_back({' ', {"&#10;", "&#xA;", "&#xa;", ""}});
  rows.push_back({' ', {"&#10;", "&#x0A;", "&#x0a;", ""}});
  rows.push_back(letterRow(155));
  return rows;
}

}  // namespace

std::string UTF8_TO_OEM(std::string_view utf8) {
  // The table is built on the first call and shared by later calls.
  static const std::vector<Replacement> replacements = buildReplacements();
  // A text of spaces only gives "".
  if (trimView(utf8).empty()) return {};
  std::string t = cp::utf8ToCp852(utf8);
  t = replaceAll(t, "&#167;", "\xF5");
  t = replaceAll(t, "&amp;", "&");
  t = replaceAll(t, "&lt;", "<");
  t = replaceAll(t, "&gt;", ">");
  t = replaceAll(t, "&quot;", "\"");
  t = replaceAll(t, "&apos;", "'");
  // Backticks become double quotes before the table rows are applied.
  t = replaceAll(t, "`", "\"");
  // The rows are applied in table order, each form in row order, and forms that are absent are
  // skipped by the find.
  for (const Replacement& row : replacements)
    for (const std::string& form : row.forms)
      if (!form.empty() && t.find(form) != std::string::npos)
        t = replaceAll(t, form, std::string_view(&row.result, 1));
  return t;
}

}  // namespace tav::library

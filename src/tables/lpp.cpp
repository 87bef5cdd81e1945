/*
 * Issues LPP identifiers by advancing a ten-character text like an odometer over the collation
 * alphabet. The alphabet's characters and a reverse table from byte to position are built once, on
 * first use. NEXT_LPP and SKOK_LPP work on a padded copy of the text. The counter functions look
 * up an open alias without selecting it, read the last identifier from field lpp, advance it, then
 * write and commit it. genNum is a separate odometer over the raw codes 1..127 and does not use
 * the alphabet.
 */
#include "tables/lpp.h"

#include <array>
#include <vector>

#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/dbf/dbf_error.h"
#include "platform/dbf/workarea/workspace.h"

namespace tav::tables {

namespace {

// A character's position is its 1-based index in chars; position maps a byte back to that index.
struct Alphabet {
  std::string chars;                 // position p (1..255) at chars[p - 1]
  std::array<int, 256> position{};   // 0 for a code outside the alphabet (the code 0)
};

const Alphabet& alphabet() {
  // A function-local static, so it is built once. If the alphabet repeats a character, the later
  // index is the one kept.
  static const Alphabet a = [] {
    Alphabet r;
    r.chars = collation::lppAlphabet();
    for (std::size_t i = 0; i < r.chars.size(); ++i)
      r.position[static_cast<unsigned char>(r.chars[i])] = static_cast<int>(i) + 1;
    return r;
  }();
  return a;
}

std::string padded(std::string_view lpp) {
  std::string s(lpp);
  // Padding uses the code 0, which has no position, so a position beyond a short text starts at
  // the first character. A longer text is not cut, and advance never touches its extra characters.
  if (s.size() < kLppLength) s.resize(kLppLength, '\0');
  return s;
}

// Advances positions `last`..1 (1-based) of `s` as an odometer; false when all carried.
bool advance(std::string& s, std::size_t last) {
  const Alphabet& a = alphabet();
  const int top = static_cast<int>(a.chars.size());
  // Counting from 1 lets the unsigned index stop at 0 without wrapping.
  for (std::size_t i = last; i >= 1; --i) {
    int p = a.position[static_cast<unsigned char>(s[i - 1])];
    // A position below the last one moves to the next character. Position 0 (outside the alphabet)
    // becomes chars[0] and stops, so there is no carry.
    if (p < top) {
      s[i - 1] = a.chars[static_cast<std::size_t>(p)];  // position p + 1
      return true;
    }
    // The last character wraps to the first one, and the carry moves one position left.
    s[i - 1] = a.chars[0];
  }
  return false;
}

}  // namespace

std::string NEXT_LPP(std::string_view lpp) {
  std::string s = padded(lpp);
  if (!advance(s, kLppLength)) return {};
  if (s[0] == 'F') s[0] = 'G';
  return s;
}

std::string SKOK_LPP(std::string_view lpp, std::optional<int> skok) {
  int n = skok.value_or(0);
  if (n > 0) {
    std::string s(lpp);
    for (int k = 0; k < n; ++k) {
      s = NEXT_LPP(s);
      if (s.empty()) return s;  // the range is exhausted: no further step has a meaning
    }
    return s;
  }
  // For example, skok 0 keeps 8: positions 1..8 advance, and 9 and 10 become the digit '0', not
  // the alphabet's first character.
  std::size_t keep = n == 0 ? 8 : 7;
  std::string s = padded(lpp);
  if (!advance(s, keep)) return {};
  for (std::size_t i = keep; i < kLppLength; ++i) s[i] = '0';
  return s;
}

namespace {

dbf::Table& counterTable(std::string_view alias) {
  dbf::Table* t = dbf::workspace().find(alias);
  if (!t) {
    RuntimeError e = dbf::dbfError(dbf::kErrNoAlias, "DBSELECTAREA");
    e.args = std::vector<ErrorArg>{{'C', std::string(alias)}};
    throw e;
  }
  return *t;
}

// Nothing is written when the move gives "". After a jump, the field is read back, so the caller
// gets the value as the field stores it.
std::string issue(dbf::Table& t, std::optional<int> skok) {
  const std::string last = t.get("lpp").text();
  const std::string next = skok ? SKOK_LPP(last, *skok) : NEXT_LPP(last);
  if (next.empty()) return next;
  t.put("lpp", dbf::Value(next));
  t.commit();
  return skok ? t.get("lpp").text() : next;
}

}  // namespace

std::string TAV_LPP(std::optional<int> skok) {
  dbf::Table& t = counterTable("klic");
  // goTo moves only the counter alias's record pointer; the selected work area is not changed.
  t.goTo(1);
  return issue(t, skok);
}

std::string PLC_LPP(std::optional<int> skok) {
  dbf::Table& t = counterTable("plic");
  t.goTo(1);
  return issue(t, skok);
}

// No goTo here: PUB_LPP issues from whatever record of "plic" is current.
std::string PUB_LPP(std::optional<int> skok) { return issue(counterTable("plic"), skok); }

double GET_LPP(std::uint32_t recordNumber) {
  dbf::Table& t = counterTable("lic");
  t.goTo(recordNumber);
  const double nr = t.get("nr").number() + 1;
  t.put("nr", dbf::Value(nr));
  return nr;
}

namespace detail {

std::string genNum(std::string_view code) {
  std::string s = padded(code);
  // Any byte of 127 or above, including 128..255, becomes code 1 and carries. A padded code 0 just
  // becomes 1. For example, a last byte of 0x7F becomes 0x01, and the byte before it goes up by
  // one.
  for (std::size_t i = kLppLength; i >= 1; --i) {
    auto c = static_cast<unsigned char>(s[i - 1]);
    if (c < 127) {
      s[i - 1] = static_cast<char>(c + 1);
      return s;
    }
    s[i - 1] = '\x01';
  }
  return {};
}

}  // namespace detail

}  // namespace tav::tables

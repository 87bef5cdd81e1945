/*
 * Shortens upper-case CP852 firm names in stages and tests the length after each stage. First
 * quotes become blanks. Then legal forms and groups of initials are replaced wholesale through
 * replacePairs. Then the kAbbreviations fragments are tried one at a time through replaceWord
 * until the name is shorter than the limit. ZASTEPUJE_FR performs a single replaceWord step with
 * the same test. Title case (PL_1) is applied only to what is handed back.
 */
#include "library/firm_names.h"

#include "library/texts.h"
#include "platform/core/codepage.h"

namespace tav::library {

using namespace tav::literals;

namespace {

// The limit when no maximum is given. shorter() wants strictly fewer characters, so the early
// tests pass up to 32.
constexpr int kDefaultLimit = 33;

struct Pair {
  std::string_view from;
  std::string_view to;
};

const Pair kLegalForms[] = {
    {"SPÓŁKA Z OGRANICZONĄ ODPOWIEDZIALNOŚCIĄ"_852, "Sp. z o.o. "},
    {"SPÓŁKA KOMANDYTOWA"_852, "Sp. Komandytowa"},
    {"SPÓŁKA KOMANDYTOWO-AKCYJNA"_852, "S.K.A. "},
    {"SPÓŁKA KOMANDYTOWO AKCYJNA"_852, "S.K.A. "},
    {"SPÓŁKA CYWILNA"_852, "S.C. "},
    {"SPÓŁKA JAWNA"_852, "S.J. "},
};

// Longer groups stand before their tails: were "P.U.H" replaced first, "P.P.U.H" would become
// "P.PUH." instead of "PPUH.".
const Pair kInitials[] = {
    {"P.P.U.H", "PPUH."}, {"F.P.U.H", "FPUH."}, {"P.U.H", "PUH."},
    {"F.U.H", "FUH."},    {"P.H.U", "PHU."},    {"F.H.U", "FHU."},
};

// "SPÓŁ" appears twice: a second word beginning with it is shortened by the second call.
const Pair kAbbreviations[] = {
    {"PRZEDSI", "Przed."},
    {"WYTWÓR"_852, "WYTW."},
    {"SPÓŁ"_852, "SP."},
    {"ZAKLAD", "Z-D"},
    {"ZAKŁ"_852, "Z-D"},
    {"HANDL", "H."},
    {"HANDE", "H."},
    {"WYROB", "WYR."},
    {"USŁ"_852, "USŁ."_852},
    {"PRODU", "PR."},
    {"ROLN", "ROL."},
    {"SPOL", "SP."},
    {"SPÓŁ"_852, "SP."},
    {"ARTYKU", "ART."},
    {"FABRYK", "FAB."},
    {"GOSPOD", "GOSP."},
    {"HURTOW", "HURT."},
    {"INSTAL", "INST."},
    {"MECHA", "MECH."},
    {"WIELOBR", "WB."},
    {"BUDO", "BUD."},
    {"IMPORT", "IMP."},
    {"EXP", "EX."},
    {"EKSP", "EX."},
    {"REMON", "REM."},
    {"MOTORYZ", "MOT."},
    {"AUTORYZ", "AUTOR."},
    {"OGRANICZONĄ"_852, "O."},
    {"ODPOWIEDZIALNOŚCIĄ"_852, "O. "},
};

// The characters that end the word replaceWord takes from the fragment onward.
constexpr std::string_view kSeparators = ".,;?=:-\" ";

// The size is compared as signed, so a limit of zero or below makes every name too long.
bool shorter(const std::string& s, int limit) { return static_cast<long>(s.size()) < limit; }

// Pairs are applied in table order, each to every occurrence in the previous result.
std::string replacePairs(std::string s, const Pair* begin, const Pair* end) {
  for (const Pair* p = begin; p != end; ++p) s = replaceAll(s, p->from, p->to);
  return s;
}

// The replacement of ZASTEPUJE_FR, without the title case: false when the fragment does
// not occur.
bool replaceWord(std::string& name, std::string_view fragment, std::string_view abbreviation) {
  const std::size_t at = name.find(fragment);
  if (at == std::string::npos) return false;
  // The word starts at the fragment itself, not at the start of the word holding it. In
  // "PRZEDSIEBIORSTWO HANDLOWE", the fragment "PRZEDSI" gives the word "PRZEDSIEBIORSTWO", up to
  // the blank.
  const std::size_t end = name.find_first_of(kSeparators, at);
  const std::string word = trim(std::string_view(name).substr(at, end == std::string::npos
                                                                     ? std::string::npos
                                                                     : end - at));
  // Every occurrence of that word is replaced, also inside longer words. The example becomes
  // "Przed. HANDLOWE", then "Przed.HANDLOWE" once ". " is collapsed.
  std::string s = trim(replaceAll(name, word, abbreviation));
  s = replaceAll(s, "-.", ".");
  s = replaceAll(s, ".-", ".");
  name = replaceAll(s, ". ", ".");
  return true;
}

}  // namespace

bool ZASTEPUJE_FR(std::string& name, std::string_view fragment, std::string_view abbreviation,
                 std::optional<int> max) {
  if (!replaceWord(name, fragment, abbreviation)) return false;
  // The title case is written back into the caller's name, not only tested.
  if (max) name = PL_1(name);
  return shorter(name, max.value_or(kDefaultLimit));
}

std::string PREP_SKR(std::string& name, std::optional<int> max) {
  const bool titleCase = max.has_value();
  const int limit = max.value_or(kDefaultLimit);
  // The search texts are in upper case: the name stays in upper case while it is being
  // shortened, and is put into title case only when it is returned.
  auto finished = [&](const std::string& s) {
    // With a maximum, a title-cased name longer than `limit` keeps its first `limit` characters
    // and is right-trimmed: a 14-character result with limit 10 keeps 10. A negative limit leaves
    // it empty.
    if (!titleCase) return s;
    std::string t = PL_1(s);
    if (!shorter(t, limit + 1)) t = rtrim(std::string_view(t).substr(0, limit < 0 ? 0 : limit));
    return t;
  };

  name = USUN_SPACJE(replaceAll(replaceAll(trim(name), "\"", " "), "'", " "));
  // A name that already fits only has its case changed; nothing is cut.
  if (shorter(name, limit)) return titleCase ? PL_1(name) : upper852(name);

  name = upper852(name);
  name = replacePairs(name, std::begin(kLegalForms), std::end(kLegalForms));
  name = trim(replaceAll(name, "..", "."));
  if (shorter(name, limit)) return finished(name);

  name = replacePairs(name, std::begin(kInitials), std::end(kInitials));
  // Table order is the priority: the loop stops at the first replacement after which the name
  // fits.
  for (const Pair& p : kAbbreviations) {
    if (!replaceWord(name, p.from, p.to)) continue;
    // The spaces as title case leaves them, so that the length tested is the result's.
    if (titleCase) name = USUN_SPACJE(name);
    if (shorter(name, limit)) return finished(name);
  }
  name = replaceAll(replaceAll(name, "-.", "."), ".-", ".");
  // This test accepts a name of exactly `limit` characters, one more than the earlier tests.
  if (shorter(name, limit + 1)) return finished(name);

  // Without a maximum the name is returned as it now is, even when it is still longer than the
  // limit.
  name = replaceAll(USUN_SPACJE(name), ". ", ".");
  return titleCase ? finished(name) : trim(name);
}

}  // namespace tav::library

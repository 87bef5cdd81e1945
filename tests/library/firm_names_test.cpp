#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "library/firm_names.h"
#include "platform/core/codepage.h"

using namespace tav;
using namespace tav::library;
using namespace tav::literals;

namespace {

std::string s852(std::string_view v) { return std::string(v); }

struct Case {
  std::string name;
  std::optional<int> max;
  std::string result;
  std::string variable;  // empty: the result
};

TEST(PrepSkr, Examples) {
  const std::string spzoo = s852("KOWALSKI I SYNOWIE SPÓŁKA Z OGRANICZONĄ ODPOWIEDZIALNOŚCIĄ"_852);
  const std::string przed =
      s852("PRZEDSIĘBIORSTWO HANDLOWE XYZ SPÓŁKA Z OGRANICZONĄ ODPOWIEDZIALNOŚCIĄ"_852);
  const std::string import = s852("IMPORT-EXPORT ARTYKUŁY SPOŻYWCZE HURTOWNIA NOWAK"_852);
  const Case cases[] = {
      {"Firma \"Kowalski\"", std::nullopt, "FIRMA KOWALSKI", "Firma Kowalski"},
      {"  Firma \"Kowalski\"", 20, "Firma Kowalski", "Firma Kowalski"},
      {"Bar 'Pod Lipami'", std::nullopt, "BAR POD LIPAMI", "Bar Pod Lipami"},
      {spzoo, std::nullopt, "KOWALSKI I SYNOWIE Sp. z o.o.", ""},
      {spzoo, 40, "Kowalski I Synowie Sp. Z O.O.", "KOWALSKI I SYNOWIE Sp. z o.o."},
      {przed, std::nullopt, "Przed.HANDLOWE XYZ Sp.z o.o.", ""},
      {przed, 33, "Przed.Handlowe Xyz Sp.Z O.O.", "Przed.HANDLOWE XYZ Sp.z o.o."},
      {s852("ZAKŁAD ELEKTROINSTALACYJNY JAN KOWALSKI"_852), std::nullopt,
       "Z-D ELEKTROINST.JAN KOWALSKI", ""},
      {import, std::nullopt, s852("IMP.EX.ART.SPOŻYWCZE HURT.NOWAK"_852), ""},
      // Title-case mode shortens as far as upper-case mode, then cuts to the maximum.
      {import, 20, s852("Imp.Ex.Art.Spożywcze"_852), s852("IMP.EX.ART.SPOŻYWCZE HURT.NOWAK"_852)},
      {import, 31, s852("Imp.Ex.Art.Spożywcze Hurt.Nowak"_852), s852("IMP.EX.ART.SPOŻYWCZE HURT.NOWAK"_852)},
      {s852("PRZEDSIĘBIORSTWO PRODUKCYJNO-HANDLOWE ALFA"_852), 25, "Przed.Produkcyjno-H.Alfa",
       "Przed.PRODUKCYJNO-H.ALFA"},
      {s852("P.P.U.H. MAREK NOWAK I WSPÓLNICY SPÓŁKA JAWNA"_852), std::nullopt,
       s852("PPUH..MAREK NOWAK I WSPÓLNICY S.J."_852), ""},
      {s852("NOWAK I S. JAN KOWALSKI WSPÓLNICY"_852), std::nullopt,
       s852("NOWAK I S. JAN KOWALSKI WSPÓLNICY"_852), ""},
      {s852("NOWAK I S. JANA KOWALSKI WSPÓLNICY"_852), std::nullopt,
       s852("NOWAK I S.JANA KOWALSKI WSPÓLNICY"_852), ""},
      // A legal form keeps the blank of its short form; initials without a final period
      // are contracted, and the last step drops the blanks after periods.
      {s852("ALFA SPÓŁKA KOMANDYTOWO-AKCYJNA W ORGANIZACJI"_852), std::nullopt,
       "ALFA S.K.A.  W ORGANIZACJI", ""},
      {s852("F.H.U ZENON BĄK SPÓŁKA CYWILNA ODDZIAŁ GDAŃSK"_852), std::nullopt,
       s852("FHU.ZENON BĄK S.C.ODDZIAŁ GDAŃSK"_852), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + (c.max ? std::to_string(*c.max) : "none"));
    std::string name = c.name;
    EXPECT_EQ(PREP_SKR(name, c.max), c.result);
    EXPECT_EQ(name, c.variable.empty() ? c.result : c.variable);
  }
}

TEST(PrepSkr, TitleCaseModeNeverExceedsTheMaximum) {
  const std::string names[] = {
      s852("IMPORT-EXPORT ARTYKUŁY SPOŻYWCZE HURTOWNIA NOWAK"_852),
      s852("PRZEDSIĘBIORSTWO PRODUKCYJNO-HANDLOWE ALFA"_852),
      s852("P.P.U.H. MAREK NOWAK I WSPÓLNICY SPÓŁKA JAWNA"_852),
      s852("Wytwórnia Wyrobów Metalowych i Usługi Remontowe Spółka Komandytowa"_852),
      s852("zakład   budowlany    \"budowlany\" spółdzielnia"_852),
  };
  for (const std::string& n : names) {
    for (int max : {0, 5, 12, 20, 25, 33, 40, 80}) {
      SCOPED_TRACE(n + " / " + std::to_string(max));
      std::string name = n;
      const std::string r = PREP_SKR(name, max);
      EXPECT_LE(static_cast<int>(r.size()), max);
      EXPECT_TRUE(r.empty() || (r.front() != ' ' && r.back() != ' '));
    }
  }
  // Later fragments still match after the first replacement: in upper-case mode and in
  // title-case mode the name is shortened by the same abbreviations.
  std::string a = s852("WYTWÓRNIA ARTYKUŁÓW MECHANICZNYCH I INSTALACYJNYCH BOREK"_852);
  std::string b = a;
  const std::string upper = PREP_SKR(a);
  const std::string title = PREP_SKR(b, 33);
  EXPECT_EQ(upper, "WYTW.ART.MECH.I INST.BOREK");
  EXPECT_EQ(title, "Wytw.Art.Mech.I Inst.Borek");
}

TEST(ZastepujeFr, ReplacesTheWholeWordEverywhere) {
  std::string name = s852("ZAKŁAD BUDOWLANY BUDOWLANY"_852);
  EXPECT_TRUE(ZASTEPUJE_FR(name, "BUDO", "BUD."));
  EXPECT_EQ(name, s852("ZAKŁAD BUD.BUD."_852));

  name = s852("ZAKŁAD BUDOWLANY BUDOWLANY"_852);
  EXPECT_FALSE(ZASTEPUJE_FR(name, "BUDO", "BUD.", 10));
  EXPECT_EQ(name, s852("Zakład Bud.Bud."_852));

  // Not found: false, the name unchanged; matching is case-sensitive.
  name = s852("Zakład Budowlany"_852);
  EXPECT_FALSE(ZASTEPUJE_FR(name, "BUDO", "BUD."));
  EXPECT_EQ(name, s852("Zakład Budowlany"_852));

  // The word begins at the fragment; letters before it stay. It ends at a separator.
  name = "ELEKTROINSTALACJE;NOWAK";
  EXPECT_TRUE(ZASTEPUJE_FR(name, "INSTAL", "INST."));
  EXPECT_EQ(name, "ELEKTROINST.;NOWAK");

  // "-." and ".-" lose their hyphen, ". " its blank.
  name = "IMPORT-EXPORT HURT";
  EXPECT_TRUE(ZASTEPUJE_FR(name, "EXP", "EX."));
  EXPECT_EQ(name, "IMPORT-EX.HURT");
  name = "IMPORT-EXPORT";
  EXPECT_TRUE(ZASTEPUJE_FR(name, "IMPORT", "IMP."));
  EXPECT_EQ(name, "IMP.EXPORT");

  // Shorter than the limit, not equal to it.
  name = "ABCDEFGH BUDOWA";  // becomes "ABCDEFGH BUD." (13 characters)
  EXPECT_FALSE(ZASTEPUJE_FR(name, "BUDO", "BUD.", 13));
  name = "ABCDEFGH BUDOWA";
  EXPECT_TRUE(ZASTEPUJE_FR(name, "BUDO", "BUD.", 14));
}

}  // namespace

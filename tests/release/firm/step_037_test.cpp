// Step 037: the mp marker of ks_kor by the period of v_data, names and NIPs from the client
// table, and document numbers taken from the KSeF invoices.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/firm/small_firm.h"
#include "release/firm/step_037.h"
#include "release/firm/steps.h"

namespace tav::release::firm::test {
namespace {

constexpr std::string_view kBefore = "026.01.034";
using dbf::Date;

std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

TEST(KliNazwa, ChoosesTheLongerNameAndNeverABlankOne) {
  struct Case {
    const char *sk, *pl, *want;
  };
  const std::vector<Case> cases = {
      {"ABC", "ABCDEFGH", "ABC"},            // 8 is not more than 3 + 5
      {"ABC", "ABCDEFGHI", "ABCDEFGHI"},
      {"", "ABCDEF", "ABCDEF"},
      {"", "ABCDE", "ABCDE"},                // the full name when there is no short one
      {"", "A", "A"},
      {"  XY  ", "", "XY"},
      {"", "", ""},
      {"Kowalski  i   Syn", "", "Kowalski i Syn"},
  };
  for (const Case& c : cases) EXPECT_EQ(KLI_NAZWA(c.sk, c.pl), pad80(c.want)) << c.sk << "|" << c.pl;
  EXPECT_EQ(KLI_NAZWA("", std::string(100, 'x') + " y"), std::string(80, 'x'));
}

class FixedClock : public TimeServices {
 public:
  void pause(int) override {}
  std::chrono::system_clock::time_point now() override {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 15;
    t.tm_hour = 12;
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
  }
};

struct Kor {
  const char *mp, *c2, *strona, *typr, *nip;
  Date d;
  const char* lppK;
};

Rec kor(const Kor& k) {
  return {{{"mp", Value(k.mp)}, {"c2", Value(k.c2)}, {"strona", Value(k.strona)}, {"typr", Value(k.typr)},
           {"nip", Value(k.nip)}, {"d_dok", Value(k.d)}, {"lpp_k", Value(k.lppK)}, {"nazwa", Value("STARA")}}};
}

class Step037 : public ::testing::Test {
 protected:
  void SetUp() override {
    f.write("klient\\klient", "", {
        {{{"symbol", Value("K1")}, {"nazwa_sk", Value("Bąk")}, {"nazwa_pl", Value("Bąk Sp. z o.o.")},
          {"nip", Value("527-000-00-00")}}},
        {{{"symbol", Value("K2")}, {"nazwa_sk", Value("")}, {"nazwa_pl", Value("Abc")}, {"nip", Value("BRAK")}}},
        {{{"symbol", Value("K3")}, {"nazwa_sk", Value("Pusty")}, {"nip", Value("")}}},
        {{{"symbol", Value("K4")}, {"nip", Value("PL5270000000")}}},
    });
    for (const char* t : {"ksef_bs", "ksef_bz", "ks_dok", "v_p", "vd", "v_z"}) f.write(t, "", {});
  }
  void period(Date from, Date to) { f.write("v_data", "", {{{{"mp_od", Value(from)}, {"mp_do", Value(to)}}}}); }
  std::vector<std::string> mp() {
    std::vector<std::string> v;
    for (const Row& r : f.rows("ks_kor")) v.push_back(text(r.at("mp")));
    return v;
  }
  FixedClock clock;
  ScopedTimeServices services{&clock};
  SmallFirm f{kBefore};
};

const Date kIn = Date::fromYmd(2026, 2, 10), kOut = Date::fromYmd(2026, 9, 1), kNone{};

TEST_F(Step037, MarkersByPeriodWithAndWithoutNip) {
  period(Date::fromYmd(2026, 1, 1), Date::fromYmd(2026, 6, 30));
  f.write("ks_kor", "", {
      kor({"R", "N", "N", " ", "123", kIn, ""}),   // NIP, inside, sales, R: T (c2 plays no part)
      kor({"R", "T", "W", " ", "123", kIn, ""}),   // NIP, inside, purchase: stays
      kor({"T", "T", "N", " ", "123", kOut, ""}),  // NIP, outside: N
      kor({"T", "T", "N", "X", "123", kOut, ""}),  // outside, typr X: stays
      kor({"R", "T", "N", " ", "", kIn, "K1"}),    // client's NIP taken: T
      kor({"R", "T", "N", " ", "", kIn, "K2"}),    // client NIP letters only: stays R
      kor({"T", "T", "N", " ", "", kOut, ""}),     // no NIP, outside, sales: N
      kor({"T", "T", "W", " ", "", kOut, ""}),     // no NIP, outside, purchase: stays
      kor({"R", "T", "N", " ", "", kNone, "K4"}),  // empty date is before the start: N
  });
  EXPECT_TRUE(I_26_01_037(f.ctx()));
  EXPECT_EQ(mp(), (std::vector<std::string>{"T", "R", "N", "T", "T", "R", "N", "T", "N"}));
  const auto r = f.rows("ks_kor");
  EXPECT_EQ(text(r[4].at("nip")), "5270000000");
  EXPECT_EQ(text(r[4].at("nazwa")), "Bąk Sp. z o.o.");
  EXPECT_EQ(text(r[5].at("nip")), "");
  EXPECT_EQ(text(r[5].at("nazwa")), "Abc");
  EXPECT_EQ(text(r[8].at("nip")), "5270000000");
  EXPECT_EQ(text(r[8].at("nazwa")), "STARA");  // the client has no name at all
  EXPECT_EQ(f.stamp().first, "026.01.037");
  EXPECT_TRUE(f.exists("klient\\klient.cdx"));
  EXPECT_TRUE(f.exists("ks_kor.cdx"));
}

TEST_F(Step037, PeriodWithoutDates) {
  // Both dates empty (and a table without records reads the same): no record is inside.
  for (bool noRecord : {false, true}) {
    if (noRecord) f.write("v_data", "", {});
    else period(kNone, kNone);
    f.write("ks_kor", "", {kor({"R", "T", "N", " ", "123", kIn, ""}), kor({"R", "T", "N", " ", "", kIn, "K1"}),
                           kor({"R", "T", "N", "X", "123", kIn, ""})});
    f.setVersion(kBefore);
    EXPECT_TRUE(I_26_01_037(f.ctx()));
    EXPECT_EQ(mp(), (std::vector<std::string>{"N", "N", "R"}));
  }
  // An empty start with a set end: everything up to the end, empty dates too, is inside.
  period(kNone, Date::fromYmd(2026, 3, 1));
  f.write("ks_kor", "", {kor({"R", "T", "N", " ", "123", kNone, ""}), kor({"R", "T", "N", " ", "123", kOut, ""})});
  EXPECT_TRUE(I_26_01_037(f.ctx()));
  EXPECT_EQ(mp(), (std::vector<std::string>{"T", "N"}));
}

TEST_F(Step037, DocumentNumbersFromTheInvoicesByKsefNumber) {
  period(kNone, kNone);
  f.write("ks_kor", "", {{{{"nr_ksef", Value("K1")}, {"strona", Value("N")}, {"nrfak", Value("x")}, {"nip", Value("1")}}},
                         {{{"nr_ksef", Value("K2")}, {"strona", Value("W")}, {"nip", Value("1")}}}});
  f.write("ksef_bs", "", {{{{"lpp", Value("S1")}, {"nr_ksef", Value("K1")}, {"nr_dok", Value("FV/1/2026")}}},
                          {{{"lpp", Value("S2")}, {"nr_ksef", Value("K1")}, {"nr_dok", Value("FV/DUP")}}}});
  f.write("ksef_bz", "", {{{{"lpp", Value("Z1")}, {"nr_ksef", Value("K2")}, {"nr_dok", Value("12/2026")}}}});
  f.write("ks_dok", "", {{{{"tk", Value("P")}, {"nr_ksef", Value("K1")}, {"nr_dok", Value("stary")}}},
                         {{{"tk", Value("Z")}, {"nr_ksef", Value("K2")}}},
                         {{{"tk", Value("K")}, {"nr_ksef", Value("K1")}, {"nr_dok", Value("bez")}}},
                         {{{"tk", Value("R")}, {"nr_ksef", Value("K1")}, {"nr_dok", Value("R-1")}}},
                         {{{"tk", Value("W")}, {"nr_ksef", Value("K2")}, {"nr_dok", Value("W-1")}}},
                         {{{"tk", Value("P")}, {"nr_ksef", Value("K5")}, {"nr_dok", Value("own")}}}});
  f.write("v_p", "", {{{{"nr_ksef", Value("K1")}, {"nrfak", Value("a")}}}, {{{"nrfak", Value("b")}}}});
  f.write("vd", "", {{{{"pz", Value("P")}, {"nr_ksef", Value("K1")}}}, {{{"pz", Value("Z")}, {"nr_ksef", Value("K2")}}},
                     {{{"pz", Value("X")}, {"nr_ksef", Value("K1")}, {"nrdok", Value("X-1")}}}});
  f.write("v_z", "", {{{{"nr_ksef", Value("K2")}}}, {{{"nr_ksef", Value("K1")}, {"nrfak", Value("own")}}}});
  EXPECT_TRUE(I_26_01_037(f.ctx()));
  auto col = [&](const char* t, const char* field) {
    std::vector<std::string> v;
    for (const Row& r : f.rows(t)) v.push_back(text(r.at(field)));
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(col("ks_dok", "nr_dok"), (V{"FV/1/2026", "12/2026", "bez", "R-1", "W-1", "own"}));
  EXPECT_EQ(col("v_p", "nrfak"), (V{"FV/1/2026", "b"}));
  EXPECT_EQ(col("vd", "nrdok"), (V{"FV/1/2026", "12/2026", "X-1"}));
  EXPECT_EQ(col("v_z", "nrfak"), (V{"12/2026", "own"}));
  EXPECT_EQ(col("ks_kor", "nrfak"), (V{"FV/1/2026", "12/2026"}));
  // The invoices' own indexes were built because they had none; an existing one is kept.
  EXPECT_TRUE(f.exists("ksef_bs.cdx"));
}

// The invoice a number names is the one a seek in the invoice table's own tag finds: the
// first visible record of equal keys, matched byte for byte, or as the tag's key
// expression makes the key when the firm's index has another one.
TEST_F(Step037, InvoiceFoundAsTheTagSeeksIt) {
  struct Case {
    bool deletedHidden;
    const char* tagKey;  // nullptr: the index the step builds
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {true, nullptr, {"LIVE", "own", "LOWER", "own"}},
      {false, nullptr, {"DEL", "own", "LOWER", "own"}},
      {true, "UPPER(nr_ksef)", {"LIVE", "LOWER", "own", "own"}},
      {true, "nr_dok", {"own", "own", "own", "LIVE"}},
  };
  for (const Case& c : cases) {
    ScopedFlag hidden{settings().deletedHidden, c.deletedHidden};
    period(kNone, kNone);
    f.write("ks_kor", "", {});
    f.write("ksef_bs", "", {{{{"nr_ksef", Value("K1")}, {"nr_dok", Value("DEL")}}, true},
                            {{{"nr_ksef", Value("K1")}, {"nr_dok", Value("LIVE")}}},
                            {{{"nr_ksef", Value("k2")}, {"nr_dok", Value("LOWER")}}}});
    if (c.tagKey) {
      auto t = dbf::openTable(f.firm("ksef_bs.dbf"), true, false);
      dbf::index::indexOn(*t, dbf::index::TagSpec("ksef", c.tagKey));
      t->close();
    }
    f.write("v_p", "", {{{{"nr_ksef", Value("K1")}, {"nrfak", Value("own")}}},
                        {{{"nr_ksef", Value("K2")}, {"nrfak", Value("own")}}},
                        {{{"nr_ksef", Value("k2")}, {"nrfak", Value("own")}}},
                        {{{"nr_ksef", Value("LIVE")}, {"nrfak", Value("own")}}}});
    f.setVersion(kBefore);
    EXPECT_TRUE(I_26_01_037(f.ctx()));
    std::vector<std::string> got;
    for (const Row& r : f.rows("v_p")) got.push_back(text(r.at("nrfak")));
    EXPECT_EQ(got, c.want) << c.deletedHidden << " " << (c.tagKey ? c.tagKey : "");
    std::filesystem::remove(f.host("ksef_bs.cdx"));
  }
}

// Without a client table the step fails only at a record that needs a client.
TEST(Step037Clients, MissingClientTableFailsOnlyWhenNeeded) {
  FixedClock clock;
  ScopedTimeServices services{&clock};
  SmallFirm f{kBefore};
  for (const char* t : {"ksef_bs", "ksef_bz", "ks_dok", "v_p", "vd", "v_z"}) f.write(t, "", {});
  f.write("v_data", "", {});
  f.write("ks_kor", "", {kor({"R", "T", "N", " ", "123", kIn, "K1"}), kor({"R", "T", "N", " ", "", kIn, ""})});
  EXPECT_TRUE(I_26_01_037(f.ctx()));
  f.write("ks_kor", "", {kor({"R", "T", "N", " ", "", kIn, "K1"})});
  EXPECT_THROW(I_26_01_037(f.ctx()), RuntimeError);
}

}  // namespace
}  // namespace tav::release::firm::test

/*
 * Tests PREPARE_KNIP, which fills ksef_nip.dbf in a temporary firm folder with per-NIP counters
 * tallied from the register tables ks_dok, ks_mag, mtua, ks_auto, st_fn and st_en. The fixture
 * creates ksef_nip.dbf with its nip tag. Each test then builds the registers it needs through
 * createTable, ksDok and dated, calls run() and reads the result back through records() or
 * counts(). The order matters: registers first, then run(), then reading. The workspace's index
 * opener is replaced for the fixture's lifetime and restored afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tables/ksef_counters.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::tables;

namespace {

// The counters of ksef_nip.dbf in the template's order: fields 2..15; "rez" is the one that
// no register increments. A field after the fifteenth is never touched.
const std::vector<std::string> kCounters = {"mrl", "tow", "ubo", "pal", "lea", "pzu", "inn",
                                            "mtp", "mru", "mtz", "rez", "mag", "sti", "sts"};

// NIP -> counter -> value, as read back from ksef_nip.dbf (non-zero counters only).
using Counts = std::map<std::string, std::map<std::string, int>>;

// One field value of a register record.
using Rec = std::map<std::string, dbf::Value>;

class KsefCountersTest : public ::testing::Test {
 protected:
  // The previous opener is captured before it is replaced, so the destructor can hand it back and
  // later tests see the workspace unchanged.
  KsefCountersTest() : previousOpener_(dbf::workspace().indexOpener()) {
    dbf::workspace().setIndexOpener(dbf::index::openIndexFile);
    // Layout: NIP, then the fourteen N6 counters as fields 2..15, then UWAGI as field 16, which
    // TotalsCoverEveryCounterField uses to show that fields past the fifteenth stay as they were.
    std::vector<dbf::FieldDesc> knip = {{"NIP", 'C', 10}};
    for (const std::string& c : kCounters) knip.push_back({c, 'N', 6});
    knip.push_back({"UWAGI", 'C', 10});
    createTable("ksef_nip", knip, {});
    // Builds the tag nip while the new table is still open as "tmp";
    // WithoutTheCounterTableNothingIsWritten erases this .cdx to show that run() then fails.
    dbf::index::indexOn(*dbf::workspace().find("tmp"), {"nip", "nip"});
    dbf::workspace().closeAll();
  }
  ~KsefCountersTest() override {
    dbf::workspace().closeAll();
    dbf::workspace().setIndexOpener(previousOpener_);
  }

  // Creates a table of the firm folder with the given records; it stays open as "tmp".
  void createTable(const std::string& name, const std::vector<dbf::FieldDesc>& fields,
                   const std::vector<Rec>& records) {
    // Closing "tmp" first lets successive calls reuse the alias: each new table replaces the one
    // created before it.
    dbf::workspace().close(std::string_view("tmp"));
    const std::string path = drive_.win(name + ".dbf");
    dbf::Table::create(path, fields);
    dbf::Table& t = dbf::workspace().use(path, "tmp", true, false);
    for (const Rec& r : records) {
      t.appendBlank();
      // Fields missing from a Rec stay blank, so the ks_mag record given no DATA has an empty
      // date.
      for (const auto& [field, value] : r) t.put(field, value);
    }
  }

  // NIP is 20 characters wide here, so formatted values such as "PL 123-456-32-18" fit
  // unshortened.
  void ksDok(const std::vector<Rec>& records) {
    createTable("ks_dok",
                {{"NIP", 'C', 20}, {"TK", 'C', 1}, {"TM", 'C', 1}, {"TYPR", 'C', 1},
                 {"P35", 'C', 1}, {"KWOTA1", 'N', 12, 2}, {"KWOTA2", 'N', 12, 2}},
                records);
  }
  // Layout: the NIP field, the date field, then any extra fields, e.g. RODZAJ for ks_mag.
  void dated(const std::string& name, const char* nipField, const char* dateField,
             const std::vector<Rec>& records, std::vector<dbf::FieldDesc> more = {}) {
    std::vector<dbf::FieldDesc> fields = {{nipField, 'C', 15}, {dateField, 'D', 8}};
    fields.insert(fields.end(), more.begin(), more.end());
    createTable(name, fields, records);
  }
  // Creates every register with no records, so a test fills only the ones it checks;
  // NothingToCountAndRegistersMissing skips this to get the unread list.
  void allRegistersEmpty() {
    ksDok({});
    dated("ks_mag", "NIP", "DATA", {}, {{"RODZAJ", 'C', 1}});
    createTable("mtua", {{"NIP", 'C', 15}, {"TYP", 'C', 1}}, {});
    dated("ks_auto", "NIP_Z", "DATA_Z", {});
    dated("st_fn", "NIP", "DATA", {});
    dated("st_en", "NIP", "DATA_ZAK", {});
    // The last register created, st_en, is still open as "tmp"; it is closed here.
    dbf::workspace().close(std::string_view("tmp"));
  }

  KnipResult run() {
    // Any register left open as "tmp" is closed before PREPARE_KNIP runs on the folder.
    dbf::workspace().close(std::string_view("tmp"));
    return PREPARE_KNIP(drive_.win());
  }

  // The records of ksef_nip.dbf in natural order: NIP and its non-zero counters.
  std::vector<std::pair<std::string, std::map<std::string, int>>> records() {
    std::vector<std::pair<std::string, std::map<std::string, int>>> out;
    // Read under its own alias "chk" in natural order, so the totals record's position among the
    // appended records can be checked.
    dbf::Table& t = dbf::workspace().use(drive_.win("ksef_nip.dbf"), "chk", true, true);
    for (t.goTop(); !t.eof(); t.skip()) {
      std::map<std::string, int> c;
      for (const std::string& f : kCounters)
        if (int v = static_cast<int>(t.get(f).number())) c[f] = v;
      out.emplace_back(t.get("nip").text(), c);
    }
    dbf::workspace().close(std::string_view("chk"));
    return out;
  }
  // The counterparty records (all but the totals record, which is the first appended).
  Counts counts() {
    auto all = records();
    EXPECT_FALSE(all.empty());
    if (all.empty()) return {};
    // The totals record, NIP "0000000000", must be the first record when ksef_nip.dbf started
    // empty.
    EXPECT_EQ(all.front().first, "0000000000");
    Counts c;
    for (std::size_t i = 1; i < all.size(); ++i) {
      // A NIP that appears in two records fails here before the later record overwrites the
      // earlier one in the map.
      EXPECT_EQ(c.count(all[i].first), 0u) << "two records for " << all[i].first;
      c[all[i].first] = all[i].second;
    }
    return c;
  }

  test::TempDrive drive_{'T'};
  dbf::IndexFileOpener previousOpener_;
};

dbf::Value day(int y, int m, int d) { return dbf::Value(dbf::Date::fromYmd(y, m, d)); }

TEST_F(KsefCountersTest, LedgerDocumentsByKind) {
  allRegistersEmpty();
  const char* A = "1111111111";
  const char* B = "7770001111";
  const char* C = "9540002220";
  auto doc = [](const char* nip, const char* tk, const char* tm, const char* typr = " ",
                const char* p35 = " ", double k1 = 0, double k2 = 0) {
    return Rec{{"NIP", nip}, {"TK", tk},   {"TM", tm},       {"TYPR", typr},
               {"P35", p35}, {"KWOTA1", k1}, {"KWOTA2", k2}};
  };
  // Tallies per the inline notes: A gets mrl 2, ubo 3 and tow 4; B gets one each of pal, lea, pzu
  // and inn. C and the malformed NIPs must get no record at all.
  ksDok({
      doc(A, "Z", "Z", "M"),                    // mrl, whatever its tk
      doc(A, "I", "Z", "M"),                    // mrl
      doc(A, "Z", " ", " ", " ", 100, 100),     // ubo
      doc(A, "Z", " ", " ", " ", 100, 0),       // tow
      doc(A, "Z", " ", " ", " ", 100, 30),      // tow and ubo
      doc(A, "Z", " ", " ", " ", 0, 0),         // tow
      doc(A, "Z", " ", " ", " ", 0, 50),        // tow and ubo
      doc(B, "X", "B"),                         // pal
      doc(B, "X", "L"),                         // lea
      doc(B, "X", "U"),                         // pzu
      doc(B, "I", " "),                         // inn
      doc(B, "X", " "),                         // not counted
      doc(C, "W", "B"),                         // tk W: skipped
      doc(C, "P", "B"),
      doc(C, "R", "B"),
      doc(C, "I", "B", " ", "S"),               // p35 S: skipped
      doc(C, "I", "B", " ", "A"),
      doc("123-456-32-19", "I", " "),           // wrong check digit
      doc("5260001230", "I", " "),              // remainder 10: never a valid NIP
      doc("123456321", "I", " "),               // nine digits
      doc("12345632180", "I", " "),             // eleven digits
      doc("", "I", " "),
  });
  KnipResult r = run();
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_TRUE(r.unread.empty());
  // counts() drops the totals record, so only the A and B records are compared here.
  EXPECT_EQ(counts(), (Counts{
                          {A, {{"mrl", 2}, {"ubo", 3}, {"tow", 4}}},
                          {B, {{"pal", 1}, {"lea", 1}, {"pzu", 1}, {"inn", 1}}},
                      }));
}

TEST_F(KsefCountersTest, EveryRegisterWithItsTestsAndTheTotals) {
  allRegistersEmpty();
  const char* A = "1234563218";
  const char* B = "6760003332";
  const char* C = "5210004449";
  // A ledger NIP with a prefix and separators must count toward A's record, giving A its inn 1.
  ksDok({{{"NIP", "PL 123-456-32-18"}, {"TK", "I"}},   // separators and prefix: the NIP of A
         {{"NIP", "0000000000"}, {"TK", "I"}}});         // absorbed into the totals record
  // By the notes, only dates from 2024 on count. RODZAJ "T" raises mtp, other kinds raise mru, "K"
  // raises nothing, and the undated B row counts nowhere.
  dated("ks_mag", "NIP", "DATA",
        {{{"NIP", A}, {"DATA", day(2023, 12, 31)}, {"RODZAJ", "T"}},  // before 2024
         {{"NIP", A}, {"DATA", day(2024, 1, 1)}, {"RODZAJ", "T"}},    // mtp
         {{"NIP", A}, {"DATA", day(2024, 1, 1)}, {"RODZAJ", " "}},    // mru
         {{"NIP", A}, {"DATA", day(2025, 5, 5)}, {"RODZAJ", "X"}},    // mru
         {{"NIP", A}, {"DATA", day(2025, 5, 5)}, {"RODZAJ", "K"}},    // never
         {{"NIP", B}, {"RODZAJ", "T"}},                               // no date
         {{"NIP", "123456321"}, {"DATA", day(2025, 5, 5)}}},
        {{"RODZAJ", 'C', 1}});
  createTable("mtua", {{"NIP", 'C', 15}, {"TYP", 'C', 1}},
              {{{"NIP", B}, {"TYP", "1"}}, {{"NIP", B}, {"TYP", "2"}}, {{"NIP", "1"}, {"TYP", "1"}}});
  dated("ks_auto", "NIP_Z", "DATA_Z",
        {{{"NIP_Z", C}, {"DATA_Z", day(2024, 2, 1)}}, {{"NIP_Z", C}, {"DATA_Z", day(2020, 2, 1)}}});
  // Only C's dated st_fn row raises sti; the undated one does not, and in st_en the blank NIP is
  // ignored while A gets sts.
  dated("st_fn", "NIP", "DATA", {{{"NIP", C}, {"DATA", day(2026, 1, 1)}}, {{"NIP", C}}});
  dated("st_en", "NIP", "DATA_ZAK",
        {{{"NIP", A}, {"DATA_ZAK", day(2024, 6, 1)}}, {{"NIP", " "}, {"DATA_ZAK", day(2024, 6, 1)}}});

  KnipResult r = run();
  EXPECT_TRUE(r.done);
  auto all = records();
  // Four records: the totals record plus A, B and C.
  ASSERT_EQ(all.size(), 4u);
  // The totals record holds the field-by-field sum of A, B and C, e.g. mru 2 from A alone and mag
  // 1 from C.
  EXPECT_EQ(all[0], (std::pair<std::string, std::map<std::string, int>>{
                        "0000000000",
                        {{"inn", 1}, {"mtp", 1}, {"mru", 2}, {"mtz", 1}, {"mag", 1}, {"sti", 1},
                         {"sts", 1}}}));
  EXPECT_EQ(counts(), (Counts{
                          {A, {{"inn", 1}, {"mtp", 1}, {"mru", 2}, {"sts", 1}}},
                          {B, {{"mtz", 1}}},
                          {C, {{"mag", 1}, {"sti", 1}}},
                      }));
  // PREPARE_KNIP must leave the workspace as it found it, with no alias open.
  EXPECT_EQ(dbf::workspace().current(), nullptr);  // every table closed, an empty area selected
  EXPECT_TRUE(dbf::workspace().aliases().empty());
}

TEST_F(KsefCountersTest, TotalsCoverEveryCounterField) {
  allRegistersEmpty();
  // A counter that no register increments is summed all the same, and fields after the
  // fifteenth are left alone.
  dbf::Table& t = dbf::workspace().use(drive_.win("ksef_nip.dbf"), "tmp", true, false);
  // The two counterparty records exist before run() while every register is empty, so their
  // counters stay as seeded and only the totals record is new.
  t.appendBlank();
  t.put("nip", "1111111111");
  t.put("rez", 5.0);
  t.put("uwagi", "x");
  t.appendBlank();
  t.put("nip", "7770001111");
  t.put("rez", 2.0);
  t.put("tow", 1.0);
  dbf::workspace().close(std::string_view("tmp"));

  run();
  auto all = records();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].first, "0000000000");  // appended last, first in the order nip
  // rez sums to 5 + 2 = 7 and tow to 1, and UWAGI is not summed.
  EXPECT_EQ(all[2].second, (std::map<std::string, int>{{"rez", 7}, {"tow", 1}}));
}

TEST_F(KsefCountersTest, NothingToCountAndRegistersMissing) {
  // Only ks_dok exists, and its one row has tk W, so nothing is counted.
  ksDok({{{"NIP", "1111111111"}, {"TK", "W"}}});
  dbf::workspace().close(std::string_view("tmp"));
  KnipResult r = run();
  EXPECT_TRUE(r.done);
  // The five missing registers are reported in the order they are read.
  EXPECT_EQ(r.unread, (std::vector<std::string>{"ks_mag.dbf", "mtua.dbf", "ks_auto.dbf",
                                                "st_fn.dbf", "st_en.dbf"}));
  auto all = records();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "0000000000");
  EXPECT_TRUE(all[0].second.empty());
}

TEST_F(KsefCountersTest, WithoutTheCounterTableNothingIsWritten) {
  allRegistersEmpty();
  const std::string before = drive_.read("ksef_nip.dbf");
  // Without the tag nip, run() must fail, leave the table byte-for-byte unchanged and close every
  // alias it opened.
  ASSERT_EQ(win::erase(drive_.win("ksef_nip.cdx")), 0);  // the tag nip is missing
  KnipResult r = run();
  EXPECT_FALSE(r.done);
  EXPECT_EQ(drive_.read("ksef_nip.dbf"), before);
  EXPECT_TRUE(dbf::workspace().aliases().empty());

  // With the table itself gone, run() must fail without creating a new ksef_nip.dbf.
  ASSERT_EQ(win::erase(drive_.win("ksef_nip.dbf")), 0);
  EXPECT_FALSE(run().done);
  EXPECT_FALSE(drive_.has("ksef_nip.dbf"));
}

}  // namespace

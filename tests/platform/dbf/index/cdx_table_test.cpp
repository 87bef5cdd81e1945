// Index files through tables and work areas: tag creation, maintenance by the table, seeks,
// orders, relations and NTX files.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/ntx.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/dbf/index/index_support.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using namespace tav::literals;
using tav::test::TempDrive;

namespace {

// Record numbers in the controlling order, from the top.
std::vector<std::uint32_t> walkOrder(Table& t) {
  std::vector<std::uint32_t> r;
  for (t.goTop(); !t.eof() && r.size() < 100; t.skip(1)) r.push_back(t.recNo());
  return r;
}

// Names that the Polish collation orders differently from their bytes.
const char* const kNames[] = {"Łódź", "Lublin", "Łask", "Lublin", "Ąbc", "Zabrze", "abc"};

class IndexedTable : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace().closeAll();
    Table::create(drive.win("miasta.dbf"),
                  {{"NAZWA", 'C', 10, 0}, {"KW", 'N', 8, 2}, {"DATA", 'D', 8, 0}, {"TM", 'C', 2, 0}});
    Table& t = open();
    int i = 0;
    for (const char* n : kNames) {
      t.appendBlank();
      t.put("NAZWA", Value(cp::utf8ToCp852(n)));
      t.put("KW", Value(100.0 - 25.5 * i));
      t.put("DATA", Value(Date::fromYmd(2025, 12 - i, 1)));
      t.put("TM", Value(i % 2 ? "B" : "A"));
      ++i;
    }
    t.commit();
  }
  void TearDown() override { workspace().closeAll(); }

  Table& open() { return workspace().use(drive.win("miasta.dbf"), "m", true, false); }

  TempDrive drive;
  ScopedFlag hidden{settings().deletedHidden, true};
};

}  // namespace

TEST_F(IndexedTable, TagsAreKeptInTheirOrderAndFollowTheTable) {
  Table& t = workspace().table();
  indexOn(t, TagSpec("naz", "nazwa"));
  indexOn(t, TagSpec("dat", "tm+dtos(data)"));
  EXPECT_EQ(structuralIndex(t)->tagNames(), (std::vector<std::string>{"NAZ", "DAT"}));
  workspace().closeAll();

  // The structural index opens with the table; the order is chosen by tag name.
  Table& u = open();
  ASSERT_NE(structuralIndex(u), nullptr);
  EXPECT_EQ(u.setOrder("naz"), "");
  EXPECT_EQ(walkOrder(u), (std::vector<std::uint32_t>{5, 2, 4, 3, 1, 6, 7}));
  EXPECT_EQ(u.setOrder("DAT"), "NAZ");
  EXPECT_EQ(walkOrder(u), (std::vector<std::uint32_t>{7, 5, 3, 1, 6, 4, 2}));

  // Changes through the table move the entries; an appended record joins the order.
  u.setOrder("naz");
  u.goTo(6);
  u.put("NAZWA", Value("Aaa"));
  u.appendBlank();
  u.put("NAZWA", Value("Łz"_852));
  u.goTo(1);
  u.deleteRecord();
  u.commit();
  EXPECT_EQ(walkOrder(u), (std::vector<std::uint32_t>{6, 5, 2, 4, 3, 8, 7}));
  workspace().closeAll();

  // Perl reads the same order from the file, and the file is sound.
  auto check = test::ix::checkStructure(drive.host("miasta.cdx"));
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(test::ix::perlTags(drive.host("miasta.cdx")), (std::vector<std::string>{"DAT", "NAZ"}));
  std::vector<std::uint32_t> perl;
  for (auto& e : test::ix::perlDump(drive.host("miasta.cdx"), "NAZ").entries) perl.push_back(e.first);
  EXPECT_EQ(perl, (std::vector<std::uint32_t>{6, 5, 2, 4, 3, 1, 8, 7}));
}

TEST_F(IndexedTable, SeekCases) {
  Table& t = workspace().table();
  indexOn(t, TagSpec("kw", "kw"));
  indexOn(t, TagSpec("data", "data"));
  indexOn(t, TagSpec("nazd", "nazwa", "", false, true));
  indexOn(t, TagSpec("naz", "nazwa"));
  t.goTo(3);
  t.deleteRecord();
  t.commit();
  struct Case {
    const char* tag;
    Value key;
    bool soft, last;
    bool found;
    std::uint32_t recno;  // 0: end of file
  };
  const Case cases[] = {
      {"naz", Value("Lublin"), false, false, true, 2},
      {"naz", Value("Lublin"), false, true, true, 4},
      {"naz", Value("Lu"), false, false, true, 2},
      {"naz", Value("Ł"_852), false, false, true, 1},  // 3 ("Łask") is deleted and hidden
      {"naz", Value("M"), true, false, false, 6},
      {"naz", Value("M"), false, false, false, 0},
      {"naz", Value("zzz"), true, false, false, 0},
      {"naz", Value(""), false, false, true, 5},
      {"naz", Value(" "), true, false, false, 5},
      {"naz", Value("Lublin    x"), false, false, true, 2},  // cut to the key length
      {"nazd", Value("Lublin"), false, false, true, 4},
      {"nazd", Value("Lublin"), false, true, true, 2},
      {"nazd", Value("M"), true, false, false, 1},
      {"nazd", Value("A"), true, false, false, 0},
      {"kw", Value(49.0), false, false, false, 0},  // only the deleted record 3 holds it
      {"kw", Value(49.0), true, false, false, 2},
      {"kw", Value(-2.0), false, false, true, 5},
      {"kw", Value(-50.0), true, false, false, 6},
      {"kw", Value(24.0), true, false, false, 2},
      {"data", Value(Date::fromYmd(2025, 9, 1)), false, false, true, 4},
      {"data", Value(Date::fromYmd(2025, 9, 2)), true, false, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + (c.key.isText() ? c.key.text() : "") + (c.soft ? " soft" : "") +
                 (c.last ? " last" : ""));
    t.setOrder(c.tag);
    bool found = t.seek(c.key, c.soft, c.last);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(t.found(), c.found);
    if (c.recno == 0) {
      EXPECT_TRUE(t.eof());
    }
    else EXPECT_EQ(t.recNo(), c.recno);
  }
  // A key of another type is an error of the seek.
  t.setOrder("naz");
  EXPECT_THROW(t.seek(Value(5.0), false, false), RuntimeError);
}

// PACK renumbers the records and rebuilds the tags from the packed file, also for the
// number that the record pointer stood on.
TEST_F(IndexedTable, PackRebuildsTheTagsFromThePackedRecords) {
  Table& t = workspace().table();
  indexOn(t, TagSpec("naz", "nazwa"));
  t.goTo(1);
  t.deleteRecord();
  t.goTo(3);  // "Łask", which becomes record 2; record 3 is then the second "Lublin"
  t.pack();
  EXPECT_EQ(walkOrder(t), (std::vector<std::uint32_t>{4, 1, 3, 2, 5, 6}));
  EXPECT_TRUE(t.seek(Value("Lublin"), false, true));
  EXPECT_EQ(t.recNo(), 3u);
  workspace().closeAll();
  std::vector<std::uint32_t> perl;
  for (auto& e : test::ix::perlDump(drive.host("miasta.cdx"), "NAZ").entries) perl.push_back(e.first);
  EXPECT_EQ(perl, (std::vector<std::uint32_t>{4, 1, 3, 2, 5, 6}));
}

TEST_F(IndexedTable, BadKeyExpressionsLeaveNoTagBehind) {
  Table& t = workspace().table();
  indexOn(t, TagSpec("naz", "nazwa"));
  for (const char* bad : {"nazwa+kw", "brak", "nieznana(nazwa)", "nazwa+", "dtos(nazwa)"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(indexOn(t, TagSpec("zly", bad)), RuntimeError);
  }
  EXPECT_EQ(structuralIndex(t)->tagNames(), (std::vector<std::string>{"NAZ"}));
}

// Tags built together, in one reading of the table, make the file that building them one
// after the other makes; from a definition that cannot be built on, the tags before it stay,
// as one by one, and its error is raised.
TEST_F(IndexedTable, TagsBuiltTogetherMakeTheFileOfTagsBuiltInTurn) {
  const std::string records = drive.read("miasta.dbf");
  const std::vector<TagSpec> defs = {TagSpec("naz", "nazwa"), TagSpec("kw", "kw"),
                                     TagSpec("dat", "dtos(data)+tm", "kw > 0"),
                                     TagSpec("tmn", "tm+upper(nazwa)", "", false, true),
                                     TagSpec("jed", "tm", "", true)};
  auto build = [&](const std::vector<TagSpec>& tags, bool together) {
    workspace().closeAll();
    drive.write("miasta.dbf", records);
    if (drive.has("miasta.cdx")) std::remove(drive.host("miasta.cdx").c_str());
    Table& t = open();
    std::size_t made = 0;
    bool raised = false;
    try {
      if (together) indexOn(t, tags, made);
      else
        for (const TagSpec& d : tags) {
          indexOn(t, d);
          ++made;
        }
    } catch (const RuntimeError&) {
      raised = true;
    }
    const std::string order = t.order() ? t.order()->tagName() : "";
    const std::uint32_t recno = t.recNo();
    workspace().closeAll();
    return std::make_tuple(drive.read("miasta.cdx"), drive.read("miasta.dbf"), made, raised, order, recno);
  };
  const auto inTurn = build(defs, false), together = build(defs, true);
  EXPECT_EQ(std::get<4>(together), "JED");
  EXPECT_TRUE(together == inTurn);

  for (const char* bad : {"brak", "dtos(nazwa)"}) {
    SCOPED_TRACE(bad);
    std::vector<TagSpec> withBad = defs;
    withBad.insert(withBad.begin() + 2, TagSpec("zly", bad));
    const auto badInTurn = build(withBad, false), badTogether = build(withBad, true);
    EXPECT_EQ(std::get<2>(badTogether), 2u);
    EXPECT_TRUE(std::get<3>(badTogether));
    EXPECT_TRUE(badTogether == badInTurn);
    EXPECT_EQ(std::get<4>(badTogether), std::get<4>(badInTurn));
    EXPECT_EQ(std::get<5>(badTogether), std::get<5>(badInTurn));
  }
}

// A tag whose key the table layer cannot evaluate here (another work area's field that is not
// open, a function of another program) is reported as a runtime error by every movement
// in its order, not only by the first one.
TEST_F(IndexedTable, TagThatCannotBeEvaluatedIsARuntimeErrorOfEveryMovement) {
  Table::create(drive.win("inne.dbf"), {{"NAZWA", 'C', 10, 0}});
  workspace().use(drive.win("inne.dbf"), "inne", true, false);
  Table& t = *workspace().find("m");
  indexOn(t, TagSpec("obca", "inne->nazwa+nazwa"));
  indexOn(t, TagSpec("naz", "nazwa"));
  workspace().closeAll();

  Table& u = open();
  EXPECT_EQ(u.setOrder("obca"), "");
  u.goTo(2);
  EXPECT_THROW(u.skip(1), RuntimeError);
  u.goTo(2);
  EXPECT_THROW(u.skip(-1), RuntimeError);
  EXPECT_THROW(u.goTop(), RuntimeError);
  EXPECT_THROW(u.seek(Value("x"), false, false), RuntimeError);
  // The other tags of the file work.
  u.setOrder("naz");
  EXPECT_EQ(walkOrder(u), (std::vector<std::uint32_t>{5, 2, 4, 3, 1, 6, 7}));
}

// The scenario of the disk self-test: an NTX on a field, a relation into that table and an
// NTX on the related table's field, changes, reindex, pack and zap.
TEST(NtxAndRelations, SelfTestScenario) {
  TempDrive drive;
  workspace().closeAll();
  ScopedFlag hidden(settings().deletedHidden, true);
  Table::create(drive.win("test.dbf"), {{"A", 'C', 10, 0}, {"B", 'C', 10, 0}});
  Table& test = workspace().use(drive.win("test.dbf"), "test", true, false);
  const char* times[] = {"10:00:05", "09:59:59", "10:00:01", "08:00:00", "10:00:03"};
  for (int i = 0; i < 5; ++i) {
    test.appendBlank();
    test.put("A", Value(std::string(9, '0') + std::to_string(i + 1)));
    test.put("B", Value(times[i]));
  }
  CopyScope onlyB;
  onlyB.fields = {"B"};
  test.copyTo(drive.win("test0.dbf"), onlyB);
  indexOnNtx(test, drive.win("test.ntx"), "ntx", "b");
  EXPECT_EQ(walkOrder(test), (std::vector<std::uint32_t>{4, 2, 3, 5, 1}));

  Table& test0 = workspace().use(drive.win("test0.dbf"), "test0", true, false);
  workspace().setRelation(test0, "test", "test0->b");
  test0.goTop();
  EXPECT_EQ(test.recNo(), 1u);  // test0's first record holds test's first time
  test0.goTo(4);
  EXPECT_EQ(test.recNo(), 4u);
  indexOnNtx(test0, drive.win("test0.ntx"), "ntx", "test->a");
  EXPECT_EQ(test0.order()->tagName(), "NTX");

  // Visit test in its order, deleting the even records and changing A.
  workspace().select("test");
  for (test.goTop(); !test.eof(); test.skip(1)) {
    if (test.recNo() % 2 == 0) test.deleteRecord();
    test.put("A", Value("11:11:11"));
  }
  test.commit();
  workspace().select("test0");
  reindex(test0);
  test0.pack();
  test0.zap();
  test0.commit();
  EXPECT_EQ(test0.lastRec(), 0u);
  workspace().clearRelations(test0);
  workspace().closeAll();

  // Perl reads the NTX of test in B order; records 2 and 4 are only marked deleted.
  auto dump = test::ix::perlDump(drive.host("test.ntx"), "-");
  std::vector<std::uint32_t> order;
  for (auto& e : dump.entries) order.push_back(e.first);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 2, 3, 5, 1}));
  EXPECT_EQ(test::ix::perlDump(drive.host("test0.ntx"), "-").entries.size(), 0u);
}

// A table created anew beside the index file of an earlier table of that name: the old .cdx
// is not its index (the new header has no structural index), so appends work and nothing is
// sought through stale tags; the index file of a table that has one opens with it.
TEST_F(IndexedTable, ALeftoverIndexFileIsNotTheIndexOfATableCreatedAnew) {
  workspace().closeAll();
  {
    Table& t = open();
    indexOn(t, TagSpec("nazwa", "nazwa"));
    workspace().closeAll();
  }
  Table& again = open();
  EXPECT_EQ(again.indexes().size(), 1u);  // flagged in the header: opens with the table
  workspace().closeAll();

  Table::create(drive.win("miasta.dbf"), {{"KOD", 'C', 6, 0}, {"ILE", 'N', 5, 0}});
  ASSERT_TRUE(drive.has("miasta.cdx"));
  Table& fresh = open();
  EXPECT_TRUE(fresh.indexes().empty());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(fresh.appendBlank());
    fresh.put("KOD", Value(std::to_string(100000 + i)));
    fresh.put("ILE", Value(i));
  }
  fresh.commit();
  EXPECT_EQ(fresh.lastRec(), 50u);
  EXPECT_EQ(fresh.order(), nullptr);
}

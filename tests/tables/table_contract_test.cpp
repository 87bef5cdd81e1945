// The contract of the table layer as the conversion and release steps use it, one row per
// rule, run against real tables and their .cdx files: opens that fail leave nothing under
// their alias, opens of an alias already open, appends with no table selected and appends
// from a table whose same-named field has another type.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/index_bag.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"
#include "tables/bulk_copy.h"
#include "tables/table_access.h"

using namespace tav;
using dbf::Table;
using dbf::Value;

namespace {

enum class Outcome { False, True, Raises };

class TableContract : public ::testing::Test {
 protected:
  TableContract() : previousOpener_(dbf::workspace().indexOpener()) {
    dbf::workspace().setIndexOpener(dbf::index::openIndexFile);
    // wersja.dbf, inne.dbf and trzy.dbf: KOD "c", "a", "b" with ILE 1, 2, 3, and a .cdx
    // with the tag KOD; typy.dbf: the same names, ILE a text; k66.dbf: one field, no record (66 bytes).
    for (const char* name : {"wersja", "inne", "trzy"}) makeTable(name, 'N', true);
    makeTable("typy", 'C', false);
    Table::create(drive_.win("k66.dbf"), {{"A", 'C', 1, 0}});
    drive_.write("zla.dbf", drive_.read("typy.dbf"));
    drive_.write("zla.cdx", std::string(1024, 'x'));  // not an index file
  }
  ~TableContract() override {
    dbf::workspace().closeAll();
    dbf::workspace().setIndexOpener(previousOpener_);
  }

  void makeTable(const std::string& name, char ileType, bool withIndex) {
    const std::string path = drive_.win(name + ".dbf");
    Table::create(path, {{"KOD", 'C', 3, 0}, {"ILE", ileType, 5, 0}});
    auto t = tav::dbf::openTable(path, true, false);
    int n = 0;
    for (const char* k : {"c", "a", "b"}) {
      t->appendBlank();
      t->put("KOD", Value(k));
      ++n;
      t->put("ILE", ileType == 'N' ? Value(n) : Value(std::to_string(n)));
    }
    if (withIndex) dbf::index::indexOn(*t, dbf::index::TagSpec("KOD", "KOD"));
    t->close();
  }

  // Before each row: "inne" open in a work area at record 2 and selected; "wb" open on
  // wersja.dbf at record 3, in record order.
  void prepare() {
    dbf::Workspace& ws = dbf::workspace();
    ws.closeAll();
    ASSERT_TRUE(tables::OTWORZ(dir(), "wersja", "wb"));
    ws.table().goTo(3);
    ASSERT_TRUE(tables::OTWORZ(dir(), "inne", "inne"));
    ws.table().goTo(2);
  }

  std::string dir() const { return drive_.win(); }

  test::TempDrive drive_{'T'};
  dbf::IndexFileOpener previousOpener_;
};

TEST_F(TableContract, EachRuleOverRealTables) {
  using tables::OTWORZ;
  using tables::S_OTWORZ;
  struct Row {
    const char* rule;
    std::function<bool()> action;
    Outcome outcome;
    const char* selected;  // the alias selected afterwards; "" an empty area
    const char* alias;     // the alias looked at afterwards
    const char* file;      // the table file it holds; "" none
    std::uint32_t recno;   // its record (when open; 0 not looked at)
    const char* order;     // its controlling order (when open)
    std::uint32_t inneRecords = 3;  // records of inne.dbf afterwards
  };
  const std::string d = dir();
  dbf::Workspace& ws = dbf::workspace();
  const auto emptyArea = [&] { ws.select(ws.areaOf("inne") + 5); };
  const std::vector<Row> rows = {
      {"OTWORZ: a missing table is false, nothing touched", [&] { return OTWORZ(d, "brak", "x"); },
       Outcome::False, "INNE", "x", "", 0, ""},
      {"OTWORZ: a table under 67 bytes is false", [&] { return OTWORZ(d, "k66", "x"); }, Outcome::False, "INNE",
       "x", "", 0, ""},
      {"OTWORZ: a tag without its .cdx is false", [&] { return OTWORZ(d, "typy", "x", "KOD"); }, Outcome::False,
       "INNE", "x", "", 0, ""},
      {"OTWORZ: never raises; a tag the .cdx does not hold leaves nothing under the alias",
       [&] { return OTWORZ(d, "trzy.dbf", "x", "BRAK"); }, Outcome::False, "", "x", "", 0, ""},
      {"OTWORZ: never raises; a .cdx that does not open leaves nothing under the alias",
       [&] { return OTWORZ(d, "zla", "x", "KOD"); }, Outcome::False, "", "x", "", 0, ""},
      {"OTWORZ: new without a tag, in record order at the first record", [&] { return OTWORZ(d, "typy", "x"); },
       Outcome::True, "X", "x", "typy.dbf", 1, ""},
      {"OTWORZ: new with a tag, at the first record in tag order",
       [&] { return OTWORZ(d, "trzy.dbf", "x", "kod"); }, Outcome::True, "X", "x", "trzy.dbf", 2, "KOD"},
      {"OTWORZ: an open alias is selected at its first record, whatever file it holds, no tag applied",
       [&] { return OTWORZ(d, "inne", "wb", "KOD"); }, Outcome::True, "WB", "wb", "wersja.dbf", 1, ""},
      {"S_OTWORZ: an open alias is selected, its record kept, no tag applied",
       [&] { return S_OTWORZ(d, "wersja", "wb", "KOD"); }, Outcome::True, "WB", "wb", "wersja.dbf", 3, ""},
      {"S_OTWORZ: never raises; a tag the .cdx does not hold leaves nothing under the alias",
       [&] { return S_OTWORZ(d, "trzy", "x", "BRAK"); }, Outcome::False, "", "x", "", 0, ""},
      {"S_OTWORZ: new with a tag, at the first record in tag order",
       [&] { return S_OTWORZ(d, "trzy", "x", "KOD"); }, Outcome::True, "X", "x", "trzy.dbf", 2, "KOD"},
      {"APPENDALL: no table selected is false",
       [&] {
         emptyArea();
         return tables::APPENDALL(d + "wersja.dbf");
       },
       Outcome::False, "", "inne", "inne.dbf", 2, ""},
      {"the layer's import: no table selected raises",
       [&] {
         emptyArea();
         ws.table().appendFrom(d + "wersja.dbf");
         return true;
       },
       Outcome::Raises, "", "inne", "inne.dbf", 0, ""},
      {"APPENDALL: a same-named field of another type is false, nothing appended",
       [&] { return tables::APPENDALL(d + "typy.dbf"); }, Outcome::False, "INNE", "inne", "inne.dbf", 2, ""},
      {"the layer's import: a same-named field of another type raises before the first record",
       [&] {
         ws.table().appendFrom(d + "typy.dbf");
         return true;
       },
       Outcome::Raises, "INNE", "inne", "inne.dbf", 0, ""},
      {"the layer's import: fields matched by name", [&] {
         ws.table().appendFrom(d + "trzy.dbf");
         return true;
       },
       Outcome::True, "INNE", "inne", "inne.dbf", 0, "", 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rule);
    prepare();
    Outcome got = Outcome::Raises;
    try {
      got = r.action() ? Outcome::True : Outcome::False;
    } catch (const RuntimeError&) {
    }
    EXPECT_EQ(got, r.outcome);
    EXPECT_EQ(ws.alias(), r.selected);
    const Table* t = ws.find(r.alias);
    if (*r.file == 0) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(tables::fieldCount(r.alias), 0);
    } else if (t == nullptr) {
      ADD_FAILURE() << "nothing open under " << r.alias;
    } else {
      EXPECT_EQ(t->path(), d + r.file);
      if (r.recno) {
        EXPECT_EQ(t->recNo(), r.recno);
      }
      EXPECT_EQ(t->order() ? t->order()->tagName() : "", r.order);
      EXPECT_EQ(tables::fieldCount(r.alias), 2);
    }
    if (Table* inne = ws.find("inne")) {
      EXPECT_EQ(inne->lastRec(), r.inneRecords);
      // No half-filled record: every record holds a code and a count.
      for (std::uint32_t n = 1; n <= inne->lastRec(); ++n) {
        inne->goTo(n);
        EXPECT_NE(inne->get("KOD").text(), "   ") << n;
        EXPECT_NE(inne->get("ILE").number(), 0) << n;
      }
    }
  }
}

}  // namespace

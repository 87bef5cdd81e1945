// Reaching tables by alias and keeping the caller's work areas: the raising alias lookup,
// the area guard, and the routines that walk another table under the guard, over real
// tables with their .cdx.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tables/employment.h"
#include "tables/vat_tables.h"
#include "platform/core/error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/index_bag.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"
#include "tables/area_guard.h"
#include "tables/table_access.h"

using namespace tav;
using dbf::Table;
using dbf::Value;

namespace {

class AreaKeeping : public ::testing::Test {
 protected:
  AreaKeeping() : previousOpener_(dbf::workspace().indexOpener()) {
    dbf::workspace().setIndexOpener(dbf::index::openIndexFile);
    // The caller's table: five records, controlled by its tag XD (descending X), on record 4.
    Table::create(drive_.win("other.dbf"), {{"X", 'N', 5, 0}});
    Table& o = dbf::workspace().use(drive_.win("other.dbf"), "other", true, false);
    for (int i = 1; i <= 5; ++i) {
      o.appendBlank();
      o.put("X", Value(i));
    }
    dbf::index::indexOn(o, dbf::index::TagSpec("xa", "x"));
    dbf::index::TagSpec xd("xd", "x");
    xd.descending = true;
    dbf::index::indexOn(o, xd);
    o.setOrder("xd");
    o.goTo(4);
  }
  ~AreaKeeping() override {
    dbf::workspace().closeAll();
    dbf::workspace().setIndexOpener(previousOpener_);
  }

  // A table under `alias` with `fields` (all C 10), two records with "K" in the first field,
  // the tags `tags` (name, key), left in natural order on record 1.
  Table& openTable(const char* alias, const std::vector<const char*>& fields,
                   const std::vector<std::pair<const char*, const char*>>& tags) {
    std::vector<dbf::FieldDesc> structure;
    for (const char* f : fields) structure.push_back({f, 'C', 10, 0});
    const std::string path = drive_.win(std::string(alias) + ".dbf");
    Table::create(path, structure);
    const int caller = dbf::workspace().selected();
    Table& t = dbf::workspace().use(path, alias, true, false);
    dbf::workspace().select(caller);
    for (int i = 0; i < 2; ++i) {
      t.appendBlank();
      t.put(1, Value("K"));
    }
    for (const auto& [name, key] : tags) dbf::index::indexOn(t, dbf::index::TagSpec(name, key));
    t.setOrder("");
    t.goTo(1);
    return t;
  }

  static std::string orderOf(const Table& t) { return t.order() ? t.order()->tagName() : ""; }

  test::TempDrive drive_{'T'};
  dbf::IndexFileOpener previousOpener_;
};

TEST_F(AreaKeeping, AliasLookupRaisesTheAliasErrorAndKeepsTheSelection) {
  dbf::Workspace& ws = dbf::workspace();
  Table& other = *ws.find("other");
  EXPECT_EQ(&tables::aliasTable("Other"), &other);

  for (auto lookup : {&tables::aliasTable, &tables::selectAlias}) {
    try {
      lookup("nieotwarty");
      ADD_FAILURE() << "no error for an alias that is not open";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.description, "Alias does not exist");
      EXPECT_EQ(e.genCode, 15);
      EXPECT_EQ(e.subSystem, "BASE");
      EXPECT_EQ(e.operation, "nieotwarty");
    }
    EXPECT_EQ(ws.alias(), "OTHER");
  }
  openTable("pa", {"LPP_P"}, {});
  EXPECT_EQ(ws.alias(), "OTHER");
  EXPECT_EQ(&tables::selectAlias("pa"), ws.find("pa"));
  EXPECT_EQ(ws.alias(), "PA");
}

TEST_F(AreaKeeping, GuardRestoresAreaOrdersAndRecordsWhenAnErrorPasses) {
  dbf::Workspace& ws = dbf::workspace();
  Table& other = *ws.find("other");
  Table& pa = openTable("pa", {"LPP_P", "SORT"}, {{"ppp", "lpp_p"}, {"sor", "sort"}});
  pa.setOrder("sor");
  pa.goTo(2);
  EXPECT_THROW(
      {
        tables::AreaGuard guard(/*withRecord=*/true);
        guard.keep("pa");  // the order only
        tables::selectAlias("pa").setOrder("ppp");
        pa.goTo(1);
        other.setOrder("xa");
        other.goTo(2);
        pa.get("brak");  // no such field
      },
      RuntimeError);
  EXPECT_EQ(ws.alias(), "OTHER");
  EXPECT_EQ(orderOf(other), "XD");
  EXPECT_EQ(other.recNo(), 4u);
  EXPECT_EQ(orderOf(pa), "SOR");
  EXPECT_EQ(pa.recNo(), 1u);  // its record was not kept

  // A kept table closed meanwhile is left alone; the area is selected again.
  {
    tables::AreaGuard guard;
    guard.keep("pa");
    tables::ZAMKNIJ("pa");
  }
  EXPECT_EQ(ws.alias(), "OTHER");
  EXPECT_EQ(ws.find("pa"), nullptr);
}

// The routines that walk pa or ptu from the caller's area: whatever fault ends the walk,
// the caller's area, its order and record, and the walked table's order come back.
TEST_F(AreaKeeping, RoutinesEndedByAnErrorLeaveTheCallersAreasAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void()> setUp;  // opens the walked table, or not
    const char* walked;                       // its alias, or nullptr
    std::function<void()> call;
  };
  // Both find the key "K" and then read a field.
  const auto employment = [] { tables::USTAL_ZATRUDNIENIE("K         ", "2020"); };
  const auto rates = [] { tables::WEZ_STAWKI(std::string_view("          "), "K         ", "          "); };
  const std::pair<const char*, const char*> ppp{"ppp", "lpp_p"}, sor{"sor", "lpp_p"};
  const std::pair<const char*, const char*> lpg{"lpg", "plik+lpp_g+kor"}, lpp{"lpp", "lpp_g"};
  const std::vector<Case> cases = {
      {"pa not open", [] {}, nullptr, employment},
      {"pa without the tag ppp", [&] { openTable("pa", {"LPP_P", "P5", "P6"}, {sor}); }, "pa",
       employment},
      {"pa without the field p5", [&] { openTable("pa", {"LPP_P"}, {ppp, sor}); }, "pa",
       employment},
      {"ptu not open", [] {}, nullptr, rates},
      {"ptu without the tag lpg", [&] { openTable("ptu", {"PLIK", "LPP_G", "KOR"}, {lpp}); },
       "ptu", rates},
      {"ptu without the field kas",
       [&] { openTable("ptu", {"PLIK", "LPP_G", "KOR"}, {lpg, lpp}); }, "ptu", rates},
  };
  dbf::Workspace& ws = dbf::workspace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Table* walked = c.walked ? ws.find(c.walked) : nullptr;
    if (walked) {
      walked->setOrder(std::string(c.walked) == "pa" ? "sor" : "lpp");
      walked->goTo(2);
    }
    ws.select("other");
    EXPECT_THROW(c.call(), RuntimeError);
    EXPECT_EQ(ws.alias(), "OTHER");
    Table& other = *ws.find("other");
    EXPECT_EQ(orderOf(other), "XD");
    EXPECT_EQ(other.recNo(), 4u);
    if (walked) {
      EXPECT_EQ(orderOf(*walked), std::string(c.walked) == "pa" ? "SOR" : "LPP");
      tables::ZAMKNIJ(c.walked);
    }
  }
}

}  // namespace

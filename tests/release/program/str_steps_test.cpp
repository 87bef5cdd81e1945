// The database-folder steps on a fixture database and kit.
#include <gtest/gtest.h>

#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "release/program/str_steps.h"

using namespace tav;
using namespace tav::release::program;
using tav::test::ProgramFixture;

namespace {

const engine::DatabaseStep& step(std::string_view name) {
  for (const auto& s : databaseSteps())
    if (s.name == name) return s;
  throw std::out_of_range(std::string(name));
}

}  // namespace

TEST(DatabaseSteps, TablesInVersionOrder) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < databaseSteps().size(); ++i) {
    names.emplace_back(databaseSteps()[i].name);
    if (i) {
      EXPECT_LT(databaseSteps()[i - 1].version, databaseSteps()[i].version);
    }
    EXPECT_EQ("STR_" + databaseSteps()[i].version.program().substr(0, 2) + "_01_" +
                  databaseSteps()[i].version.wariant(),
              names.back());
  }
  EXPECT_EQ(names.size(), 11u);
  ASSERT_EQ(publicSteps().size(), 1u);
  EXPECT_EQ(publicSteps()[0].name, "PUB_26_01_001");
}

TEST(DatabaseSteps, Step001DeletesTheObsoleteFilesAndCopiesItsFiles) {
  ProgramFixture f;
  // Private keys that a user left in the shared folder; some obsolete files are missing.
  for (const char* key : {"baza/str/p_key.pem", "baza/str/t_key.pem"}) f.d.write(key, "-----BEGIN PRIVATE KEY-----");
  ASSERT_TRUE(f.has("baza/str/d_key.pem"));
  ASSERT_TRUE(f.has("baza/str/pt.fpt"));
  ASSERT_FALSE(f.has("baza/str/ksf_sa.dbf"));
  const auto kitBefore = f.snapshot("kit");
  auto ctx = f.context();
  step("STR_26_01_001").run(ctx);
  for (std::string_view n : obsoleteStrFiles001()) EXPECT_FALSE(f.has("baza/str/" + std::string(n))) << n;
  ASSERT_EQ(copiedStrFiles001().size(), 24u);
  for (std::string_view n : copiedStrFiles001())
    EXPECT_EQ(f.read("baza/str/" + std::string(n)), f.read("kit/str/" + std::string(n))) << n;
  // The keys went nowhere else: the kit is as it was.
  EXPECT_EQ(f.snapshot("kit"), kitBefore);
}

TEST(DatabaseSteps, EachStepCopiesItsListAndNothingElse) {
  struct Case {
    const char* step;
    std::vector<std::string> copied;
  };
  const std::vector<Case> cases = {
      {"STR_26_01_003", {"firma.dbf", "v_inne.dbf", "v_jpkd.dbf", "v_jpke.dbf", "v7_jpk.dbf"}},
      {"STR_26_01_005", {}},
      {"STR_26_01_006", {"folio.dbf"}},
      {"STR_26_01_008", {"orv_imp.dbf"}},
      {"STR_26_01_015", {"ksef_nip.dbf", "ksef_p.dbf"}},
      {"STR_26_01_027", {"ksefz.xlsx"}},
      {"STR_26_01_030", {"data.dbf", "idw_lst.dbf", "ks_dok.dbf", "rfolio.dbf", "rk_200.dbf"}},
      {"STR_26_01_032", {"afaktury.cfg", "ksef_bs.dbf", "ksef_bs.fpt", "ksef_bz.dbf", "ksef_bz.fpt", "ods_tab.dbf"}},
      {"STR_26_01_038", {"platnik.dbf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ProgramFixture f;
    auto before = f.snapshot("baza");
    auto ctx = f.context();
    step(c.step).run(ctx);
    for (const std::string& n : c.copied) before["str/" + n] = f.read("kit/str/" + n);
    EXPECT_EQ(f.snapshot("baza"), before);
  }
  ProgramFixture f;
  const auto before = f.snapshot("baza");
  auto ctx = f.context();
  publicSteps()[0].run(ctx);
  EXPECT_EQ(f.snapshot("baza"), before);
}

TEST(DatabaseSteps, Step007CopiesTheKsefTemplatesAndIndexesTheRatesByDate) {
  ProgramFixture f;
  ScopedFlag hidden(settings().deletedHidden, true);
  auto ctx = f.context();
  step("STR_26_01_007").run(ctx);
  for (const char* n : {"sld_buff.dbf", "ksef_bs.dbf", "ksef_bsa.dbf", "ksef_bz.dbf", "ksef_bza.dbf",
                        "ksef_bz.fpt", "ksef_bs.fpt", "v_oss.dbf"})
    EXPECT_EQ(f.read(std::string("baza/str/") + n), f.read(std::string("kit/str/") + n)) << n;
  auto t = dbf::openTable(f.data + "str\\euro.dbf", false, true);
  auto* cdx = dbf::index::structuralIndex(*t);
  ASSERT_NE(cdx, nullptr);
  EXPECT_EQ(cdx->tagNames(), std::vector<std::string>{"DAT"});
  t->setOrder("dat");
  ASSERT_TRUE(t->seek(dbf::Value("20260114"), false));
  EXPECT_EQ(t->get("data").date().dtos(), "20260114");
  EXPECT_FALSE(t->seek(dbf::Value("20260117"), false));  // a Saturday
}

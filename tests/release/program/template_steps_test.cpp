// The template steps of the program folder and L26_01_001 on a fixture installation.
#include <gtest/gtest.h>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "support/child_process.h"
#include "tables/index_rebuild.h"

using namespace tav;
using namespace tav::release::program;
using engine::Version;
using tav::test::ProgramFixture;

namespace {

const TemplateStep& step(std::string_view name) {
  for (const auto& s : templateSteps())
    if (s.name == name) return s;
  throw std::out_of_range(std::string(name));
}

// The deletion marks of the template list, record by record.
std::vector<bool> deletedMarks(const std::string& table) {
  ScopedFlag shown(settings().deletedHidden, false);
  auto t = dbf::openTable(table, false, true);
  std::vector<bool> marks;
  for (t->goTop(); !t->eof(); t->skip(1)) marks.push_back(t->deleted());
  return marks;
}

}  // namespace

TEST(TemplateSteps, FifteenStepsInVersionOrder) {
  ASSERT_EQ(templateSteps().size(), 15u);
  for (std::size_t i = 1; i < templateSteps().size(); ++i)
    EXPECT_LT(templateSteps()[i - 1].version, templateSteps()[i].version);
  EXPECT_EQ(templateSteps().back().name, "L26_01_034");
  EXPECT_EQ(forcedTemplates().size(), 10u);
  EXPECT_EQ(obsoleteProgramFiles().size(), 148u);
}

TEST(TemplateSteps, RenewedTemplatesReplaceBothCopiesAndTheListLosesTheirRecords) {
  ProgramFixture f;
  ScopedFlag hidden(settings().deletedHidden, true);
  f.d.write("baza/txt/st_1b.txt", "kopia bazy");
  // Records: "st_1p.txt", "  ST_1P.TXT  ", "st_1p", "st_1p.txt.bak", "", fakkor.txt, oss_ewi1.txt,
  // faktura_zw.txt, (deleted) kso_1.txt, wlasny.txt.
  const std::string list = f.data + "str\\wzorce.dbf";
  ASSERT_EQ(deletedMarks(list), (std::vector<bool>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  runTemplateStep(step("L26_01_005"), f.prog, f.data);
  for (const char* n : {"st_1p.txt", "st_1b.txt"}) {
    EXPECT_EQ(f.read(std::string("prog/txt/") + n), f.read(std::string("kit/txt/") + n)) << n;
    EXPECT_FALSE(f.has(std::string("baza/txt/") + n)) << n;
  }
  EXPECT_EQ(deletedMarks(list), (std::vector<bool>{1, 1, 0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(dbf::workspace().find("wzorce"), nullptr);

  // A record another workstation holds locked stays.
  {
    test::ChildHolding other([list] {
      static std::unique_ptr<dbf::Table> t;
      t = dbf::openTable(list, false, false);
      t->goTo(6);
      return t->rlock();
    });
    ASSERT_TRUE(other.ok());
    runTemplateStep(step("L26_01_016"), f.prog, f.data);
    other.release();
  }
  EXPECT_EQ(deletedMarks(list), (std::vector<bool>{1, 1, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(f.time.pauses.empty());
  EXPECT_FALSE(f.has("baza/txt/fakkor.txt"));
  EXPECT_EQ(f.read("prog/txt/faktura.txt"), f.read("kit/txt/faktura.txt"));

  // The log clean-up takes the text logs of logs\ only.
  runTemplateStep(step("L26_01_030"), f.prog, f.data);
  EXPECT_EQ(f.d.names("baza/logs"), (std::vector<std::string>{"ksef.dat", "stare"}));
  EXPECT_TRUE(f.has("baza/logs/stare/2024.txt"));

  // The steps without templates change nothing.
  const auto prog = f.snapshot("prog"), data = f.snapshot("baza");
  for (const char* n : {"L26_01_007", "L26_01_024", "L26_01_029"}) runTemplateStep(step(n), f.prog, f.data);
  EXPECT_EQ(f.snapshot("prog"), prog);
  EXPECT_EQ(f.snapshot("baza"), data);
}

TEST(TemplateSteps, Step001RetiresTheTemplateListAndTheObsoleteProgramFiles) {
  ProgramFixture f;
  ASSERT_EQ(tables::INDEXON(f.data + "str\\wzorce", {{"lpp", "nazwa+plik"}}), 0);
  f.d.write("baza/str/wzorce.fpt", "memo");
  f.d.write("prog/txt/pit_zap.txt", "stary");
  f.d.write("prog/mask/99_99_99.scn", "maska");
  f.d.write("prog/txt/ew_kas.txt", "zmieniony przez biuro");
  ASSERT_TRUE(f.has("prog/mask/01_01_01.scn"));
  ASSERT_TRUE(f.has("prog/pirwand/pzg_8.txt"));
  const std::string dataEwKas = f.read("baza/txt/ew_kas.txt");
  runTemplateStep(step("L26_01_001"), f.prog, f.data);
  for (const char* gone : {"baza/str/wzorce.dbf", "baza/str/wzorce.cdx", "baza/str/wzorce.fpt",
                           "prog/mask/01_01_01.scn", "prog/mask/13_01_01.scn", "prog/txt/pit_zap.txt",
                           "prog/txt/rap_26l.txt", "prog/pirwand/pzg_8.txt", "prog/pirwand/dsf_2.txt"})
    EXPECT_FALSE(f.has(gone)) << gone;
  for (const char* kept : {"prog/mask/99_99_99.scn", "prog/mask/ksef_01.scn", "prog/pirwand/vat7_23.txt"})
    EXPECT_TRUE(f.has(kept)) << kept;
  for (std::string_view n : forcedTemplates())
    EXPECT_EQ(f.read("prog/txt/" + std::string(n)), f.read("kit/txt/" + std::string(n))) << n;
  EXPECT_EQ(f.read("baza/txt/ew_kas.txt"), dataEwKas);

  // The later steps of the same run find no template list and change nothing of it.
  runTemplateStep(step("L26_01_005"), f.prog, f.data);
  EXPECT_FALSE(f.has("baza/str/wzorce.dbf"));
}

TEST(TemplateSteps, StepsChosenByTheProgramFolderAndTheDatabaseEachForItsOwnHalf) {
  struct Case {
    const char* what;
    Version programFolder;
    Version database;
    std::vector<std::string> renewed;  // steps whose templates the program folder gets
    bool databaseHalf;                 // the database's copies of 016 deleted
  };
  const std::vector<std::string> all = {"L26_01_004", "L26_01_005", "L26_01_006", "L26_01_008",
                                        "L26_01_014", "L26_01_016", "L26_01_025", "L26_01_027",
                                        "L26_01_028", "L26_01_030", "L26_01_034"};
  const std::vector<Case> cases = {
      {"an old installation", Version(25, 1, 50), Version(25, 1, 50), all, true},
      {"program and database at 016", Version(26, 1, 16), Version(26, 1, 16),
       {"L26_01_025", "L26_01_027", "L26_01_028", "L26_01_030", "L26_01_034"}, false},
      {"both at 034", Version(26, 1, 34), Version(26, 1, 34), {}, false},
      {"a second workstation of an upgraded database", Version(25, 12, 10), Version(26, 1, 40), all, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFixture f;
    f.d.write("baza/txt/fakkor.txt", "kopia bazy");
    const auto dataBefore = f.read("baza/str/wzorce.dbf");
    runTemplateSteps(f.prog, f.data, c.programFolder, c.database);
    for (const std::string& s : all) {
      const bool expected = std::find(c.renewed.begin(), c.renewed.end(), s) != c.renewed.end();
      for (std::string_view n : step(s).templates)
        EXPECT_EQ(f.read("prog/txt/" + std::string(n)) == f.read("kit/txt/" + std::string(n)), expected)
            << s << " " << n;
    }
    EXPECT_EQ(!f.has("baza/txt/fakkor.txt"), c.databaseHalf);
    EXPECT_EQ(!f.has("baza/str/wzorce.dbf"), c.databaseHalf);
    if (!c.databaseHalf) {
      EXPECT_EQ(f.read("baza/str/wzorce.dbf"), dataBefore);
    }
  }
}

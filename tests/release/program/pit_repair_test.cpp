// The repair of the shared PIT tables on a small database of known records.
#include <gtest/gtest.h>

#include "fixtures/builder.h"
#include "fixtures/layouts.h"
#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/index_rebuild.h"

using namespace tav;
using namespace tav::literals;
using namespace tav::release::program;
using dbf::Value;
using fixtures::Place;
using fixtures::TableWriter;
using tav::test::RecordingProgress;
using tav::test::TempDrive;

namespace {

using Row = std::vector<std::pair<const char*, Value>>;

void write(const std::string& pub, std::string_view name, const std::vector<Row>& rows) {
  TableWriter w(pub + std::string(name), fixtures::currentLayout(fixtures::table(Place::DatabasePublic, name)));
  for (const Row& r : rows) {
    w.append();
    for (const auto& [field, v] : r) w.set(field, v);
  }
  w.close();
}

void index(const std::string& pub) {
  for (const SharedIndexEntry& e : sharedIndexCatalogue()) {
    if (e.folder == "public\\" && (e.table == "fpit" || e.table == "wpit" || e.table == "pit_zap" || e.table == "wf")) {
      ASSERT_EQ(tables::INDEXON(pub + std::string(e.table), e.tags), 0) << e.table;
    }
  }
}

struct Record {
  bool deleted;
  std::map<std::string, Value> fields;
};

std::vector<Record> records(const std::string& table, std::vector<std::string> fields) {
  ScopedFlag shown(settings().deletedHidden, false);
  auto t = dbf::openTable(table, false, true);
  std::vector<Record> out;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    Record r{t->deleted(), {}};
    for (const std::string& f : fields) r.fields[f] = t->get(f);
    out.push_back(r);
  }
  return out;
}

class PitRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    dbf::workspace().closeAll();
    d.makeDir("baza/public");
    // Firm records: F2 and F3 repeat F1; F4 differs from F1 in the firm only; F5 has no lpp.
    write(pub, "fpit",
          {{{"lpp", "F1        "}, {"pit", "PIT4"}, {"rmc", "202501"}, {"nrfir", "   1"}, {"kw_zap", 999.0}},
           {{"lpp", "F2        "}, {"pit", "PIT4"}, {"rmc", "202501"}, {"nrfir", "   1"}},
           {{"lpp", "F3        "}, {"pit", "PIT4"}, {"rmc", "202501"}, {"nrfir", "   1"}},
           {{"lpp", "F4        "}, {"pit", "PIT4"}, {"rmc", "202501"}, {"nrfir", "   2"}, {"kw_zap", 5.0}},
           {{"lpp", ""}, {"pit", "PIT4"}, {"rmc", "202502"}, {"nrfir", "   3"}}});
    // Person records: W1 and W2 of one person, W3 repeats W2, W4 without lpp, W5 of a person
    // without a firm link.
    write(pub, "wpit",
          {{{"lpp", "W1        "}, {"pit", "PIT5"}, {"lpp_o", "O1        "}, {"rmc", "202501"}, {"kw_zap", 1.0}},
           {{"lpp", "W2        "}, {"pit", "PIT5"}, {"lpp_o", "O1        "}, {"rmc", "202502"}, {"kw_zap", 77.0}},
           {{"lpp", "W3        "}, {"pit", "PIT5"}, {"lpp_o", "O1        "}, {"rmc", "202502"}},
           {{"lpp", ""}, {"pit", "PIT5"}, {"lpp_o", "O2        "}, {"rmc", "202503"}},
           {{"lpp", "W5        "}, {"pit", "PIT5"}, {"lpp_o", "O9        "}, {"rmc", "202501"}}});
    write(pub, "pit_zap",
          {// 1, 2: W1's payments
           {{"lpp", "Z1"}, {"lpp_w", "W1        "}, {"data_z", Value(dbf::Date::fromYmd(2025, 2, 10))},
            {"kwota_gl", 100.0}, {"odsetki", 12.5}},
           {{"lpp", "Z2"}, {"lpp_w", "W1        "}, {"data_z", Value(dbf::Date::fromYmd(2025, 2, 20))},
            {"kwota_gl", 50.0}, {"odsetki", 0.0}},
           // 3: a payment of the duplicate W3, handed to W2
           {{"lpp", "Z3"}, {"lpp_w", "W3        "}, {"kwota_gl", 30.0}, {"odsetki", 5.0}},
           // 4: F1's payment; 5, 6: payments of the duplicates F2 and F3, handed to F1
           {{"lpp", "Z4"}, {"lpp_f", "F1        "}, {"kwota_gl", 100.0}, {"odsetki", 12.5}, {"nrfir", "   9"}},
           {{"lpp", "Z5"}, {"lpp_f", "F2        "}, {"kwota_gl", 40.0}, {"odsetki", 0.0}},
           {{"lpp", "Z6"}, {"lpp_f", "F3        "}, {"kwota_gl", 10.0}, {"odsetki", 1.0}},
           // 7: both links: its firm ends as the person's link has it
           {{"lpp", "Z7"}, {"lpp_w", "W5        "}, {"lpp_f", "F4        "}, {"kwota_gl", 20.0}, {"odsetki", 0.0}},
           // 8: a person without a firm link, linked to W5 only
           {{"lpp", "Z8"}, {"lpp_w", "W5        "}, {"kwota_gl", 1.0}, {"odsetki", 0.0}, {"nrfir", "   4"}},
           // 9: no link at all
           {{"lpp", "Z9"}, {"kwota_gl", 500.0}, {"odsetki", 50.0}}});
    write(pub, "wf",
          {{{"lpp", "L1"}, {"lpp_o", "O1        "}, {"nrfir", "   7"}},
           {{"lpp", "L2"}, {"lpp_o", "O1        "}, {"nrfir", "   8"}}});
    index(pub);
  }
  void TearDown() override { dbf::workspace().closeAll(); }

  TempDrive d;
  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
  const std::string pub = d.win("baza\\public\\");
};

}  // namespace

TEST_F(PitRepair, DuplicatesGoTheirPaymentsStayAndEverySumIsRecomputed) {
  RecordingProgress progress;
  ASSERT_TRUE(repairPitPayments(d.win("baza\\"), &progress));

  auto f = records(pub + "fpit.dbf", {"lpp", "kw_zap", "kw_odsetek"});
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ((std::vector<bool>{f[0].deleted, f[1].deleted, f[2].deleted, f[3].deleted, f[4].deleted}),
            (std::vector<bool>{false, true, true, false, false}));
  // 87.50 of its own, 40 and 9 of the removed duplicates.
  EXPECT_DOUBLE_EQ(f[0].fields["kw_zap"].number(), 136.5);
  EXPECT_DOUBLE_EQ(f[0].fields["kw_odsetek"].number(), 13.5);
  EXPECT_DOUBLE_EQ(f[3].fields["kw_zap"].number(), 20.0);
  // A record without an identifier collects nothing, not the payments without a firm link.
  EXPECT_DOUBLE_EQ(f[4].fields["kw_zap"].number(), 0.0);
  EXPECT_DOUBLE_EQ(f[4].fields["kw_odsetek"].number(), 0.0);

  auto w = records(pub + "wpit.dbf", {"kw_zap", "kw_ods"});
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ((std::vector<bool>{w[0].deleted, w[1].deleted, w[2].deleted, w[3].deleted, w[4].deleted}),
            (std::vector<bool>{false, false, true, false, false}));
  EXPECT_DOUBLE_EQ(w[0].fields["kw_zap"].number(), 137.5);
  EXPECT_DOUBLE_EQ(w[0].fields["kw_ods"].number(), 12.5);
  EXPECT_DOUBLE_EQ(w[1].fields["kw_zap"].number(), 25.0);
  EXPECT_DOUBLE_EQ(w[1].fields["kw_ods"].number(), 5.0);
  EXPECT_DOUBLE_EQ(w[3].fields["kw_zap"].number(), 0.0);
  EXPECT_DOUBLE_EQ(w[4].fields["kw_zap"].number(), 21.0);

  auto z = records(pub + "pit_zap.dbf", {"lpp_f", "lpp_w", "nrfir", "lpp_o"});
  ASSERT_EQ(z.size(), 9u);
  EXPECT_EQ(z[2].fields["lpp_w"].text(), "W2        ");
  EXPECT_EQ(z[4].fields["lpp_f"].text(), "F1        ");
  EXPECT_EQ(z[5].fields["lpp_f"].text(), "F1        ");
  // Person payments take the person and the first firm of the person's links.
  EXPECT_EQ(z[0].fields["nrfir"].text(), "   7");
  EXPECT_EQ(z[0].fields["lpp_o"].text(), "O1        ");
  EXPECT_EQ(z[2].fields["nrfir"].text(), "   7");
  // Firm payments take their record's firm.
  EXPECT_EQ(z[3].fields["nrfir"].text(), "   1");
  EXPECT_EQ(z[4].fields["nrfir"].text(), "   1");
  // W5's person has no link: pass 4's firm (F4's) stays, or the payment's own.
  EXPECT_EQ(z[6].fields["nrfir"].text(), "   2");
  EXPECT_EQ(z[7].fields["nrfir"].text(), "   4");
  EXPECT_EQ(z[7].fields["lpp_o"].text(), "          ");
  EXPECT_EQ(z[8].fields["nrfir"].text(), "    ");

  ASSERT_EQ(progress.restarts.size(), 3u);
  EXPECT_EQ(progress.restarts[0].caption, "Sumowanie zapłat (1)..."_852);
  EXPECT_EQ(progress.restarts[1].caption, " Sumowanie zapłat (2)..."_852);
  EXPECT_EQ(progress.restarts[2].caption, " Sumowanie zapłat (3)..."_852);
  EXPECT_DOUBLE_EQ(progress.restarts[0].total, 0.05);
  EXPECT_DOUBLE_EQ(progress.restarts[2].total, 0.09);
  for (const auto& r : progress.restarts) EXPECT_EQ(r.advances, 1);

  // A second run changes nothing.
  const std::string fpit = d.read("baza/public/fpit.dbf"), wpit = d.read("baza/public/wpit.dbf"),
                    zap = d.read("baza/public/pit_zap.dbf");
  ASSERT_TRUE(repairPitPayments(d.win("baza\\"), nullptr));
  EXPECT_EQ(d.read("baza/public/fpit.dbf"), fpit);
  EXPECT_EQ(d.read("baza/public/wpit.dbf"), wpit);
  EXPECT_EQ(d.read("baza/public/pit_zap.dbf"), zap);
}

TEST_F(PitRepair, HundredsOfRecordsAdvanceOncePerHundred) {
  {
    TableWriter w(pub + "wpit", fixtures::currentLayout(fixtures::table(Place::DatabasePublic, "wpit")));
    for (int i = 0; i < 250; ++i) {
      w.append();
      w.set("lpp", Value("P" + std::to_string(1000 + i)));
      w.set("rmc", Value(std::to_string(200000 + i)));
    }
    w.close();
  }
  index(pub);
  RecordingProgress progress;
  ASSERT_TRUE(repairPitPayments(d.win("baza\\"), &progress));
  EXPECT_DOUBLE_EQ(progress.restarts[0].total, 2.5);
  EXPECT_EQ(progress.restarts[0].advances, 3);
}

// A fixture firm of release 25.12 through every step of 26.01: what steps 025 to 040 leave,
// read back by the independent readers, and a second pass that changes nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/win/fileops.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"

namespace tav::release::firm {
namespace {

using tav::test::firm::World;

int fields(const World& w, const char* table) {
  return static_cast<int>(tav::test::firm::fieldNames(w.firmDir() + table + ".dbf").size());
}

// Memo texts by invoice and field name.
std::map<std::string, std::string> memos(const World& w, const char* table) {
  std::map<std::string, std::string> m;
  for (const auto& r : tav::test::firm::records(w.firmDir() + table + ".dbf"))
    for (const char* f : {"tresc", "uwagi"}) m[r["lpp"].text() + f] = r[f].text();
  return m;
}

TEST(SecondHalfOnAFixtureFirm, EveryStepThenNothingMore) {
  World w(300, 1);
  engine::FirmContext ctx = w.context(1, "025.12.010");
  std::map<std::string, std::string> bs, bz;
  for (const engine::FirmStep& s : firmSteps()) {
    if (s.version == stepVersion(33)) {
      bs = memos(w, "ksef_bs");
      bz = memos(w, "ksef_bz");
    }
    ASSERT_TRUE(s.run(ctx)) << s.name;
  }

  const std::string dir = w.firmDir();
  const auto stamp = tav::test::firm::records(dir + "wersja.dbf");
  EXPECT_EQ(stamp[0]["baza"].text(), "026.01.040");
  EXPECT_EQ(stamp[0]["wariant"].text(), "040");
  for (auto [table, count] : std::map<const char*, int>{{"ksef_bs", 176}, {"ksef_bz", 215}, {"vd", 83},
                                                         {"rk_200", 32}, {"data", 56}, {"ks_dok", 93},
                                                         {"skl_52r", 34}})
    EXPECT_EQ(fields(w, table), count) << table;
  // The memo texts arrived in the fields of the same names; deleted invoices stayed behind.
  EXPECT_EQ(memos(w, "ksef_bs"), bs);
  EXPECT_EQ(memos(w, "ksef_bz"), bz);
  for (const auto& r : tav::test::firm::records(dir + "ksef_bz.dbf"))
    EXPECT_EQ(r["opis"].text().find('\0'), std::string::npos);
  for (const auto& r : tav::test::firm::records(dir + "v_opis.dbf"))
    EXPECT_EQ(r["dok"].text().find('\0'), std::string::npos);
  for (const char* w8 : {"ksef_bs.dbf", "ksef_bs.fpt", "bs.dbf", "bz.fpt", "bz.ok"})
    EXPECT_FALSE(win::exists(dir + "bak\\" + w8)) << w8;
  EXPECT_EQ(tav::test::firm::tagList(dir + "ksef_bz.dbf"),
            (std::vector<std::string>{"dat:data_p1", "lpp:lpp", "kkk:is_k", "ksef:nr_ksef"}));

  tav::test::firm::expectReadersAgree(dir);

  // A firm already at 026.01.040: no step changes a byte of its folder.
  const auto before = tav::test::firm::snapshot(w.hostFirm());
  engine::FirmContext done = w.context(1, "026.01.040");
  for (const engine::FirmStep& s : firmSteps()) ASSERT_TRUE(s.run(done)) << s.name;
  EXPECT_TRUE(tav::test::firm::differences(before, tav::test::firm::snapshot(w.hostFirm())).empty());
}

}  // namespace
}  // namespace tav::release::firm

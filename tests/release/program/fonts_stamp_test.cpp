// Font removal over the session's font table, and the update stamp of the database.
#include <gtest/gtest.h>

#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/fonts.h"
#include "platform/win/testhooks.h"
#include "release/program/program.h"
#include "release/program/program_fixture.h"
#include "support/child_process.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::release::program;
using tav::test::ProgramFixture;
using tav::test::TempDrive;

// Each case writes its files into czytaj.to, registers every one as a font resource, optionally
// holds one file busy, then calls USUN_FONTY and checks the removal paths in order and the names
// left in the folder. With no fonts, nothing is removed and both files stay. In the held case
// b.ttf is removed twice and is the only file left, zmiany.chm included among those deleted.
TEST(FontRemoval, FontsLeaveTheTableBeforeTheFolderIsEmptied) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* busy;                      // a file another process holds, or nullptr
    std::vector<std::string> removals;     // names below the folder
    // The names expected in czytaj.to after the call, as d.names lists them.
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"two fonts, one in capitals", {"A.TTF", "b.ttf", "zmiany.chm"}, nullptr, {"a.ttf", "b.ttf"}, {}},
      {"no fonts", {"zmiany.chm", "czytaj.txt"}, nullptr, {}, {"czytaj.txt", "zmiany.chm"}},
      {"a font that cannot be deleted", {"A.TTF", "b.ttf", "zmiany.chm"}, "b.ttf",
       {"a.ttf", "b.ttf", "b.ttf"}, {"b.ttf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDrive d;
    test::RecordingTime time;
    d.makeDir("czytaj.to");
    for (const std::string& n : c.files) d.write("czytaj.to/" + n, "font " + n);
    for (const std::string& n : c.files) win::addFontResource(d.win("czytaj.to\\" + n));
    // Kept until the checks are done, so the held file is still busy during USUN_FONTY and when
    // the leftovers are listed.
    std::unique_ptr<win::testhooks::BusyFile> busy;
    if (c.busy) busy = std::make_unique<win::testhooks::BusyFile>(d.win(std::string("czytaj.to\\") + c.busy));
    // Created just before the call, so it records only the font removals USUN_FONTY makes; the
    // expected paths use lower-case names even for A.TTF.
    win::testhooks::FontRemovals removals;
    USUN_FONTY(d.win("czytaj.to\\"));
    std::vector<std::string> expected;
    for (const std::string& n : c.removals) expected.push_back(d.win("czytaj.to\\" + n));
    EXPECT_EQ(removals.paths(), expected);
    EXPECT_EQ(d.names("czytaj.to"), c.left);
    busy.reset();
    // Unregisters every font of the case, so the next case starts with none of them in the
    // session's table.
    for (const std::string& n : c.files) win::removeFontResource(d.win("czytaj.to\\" + n));
  }
  USUN_STARE_FONTY();
}

// The fixture's nv_t_down0 starts as "08:13:01", so the blanks checked at the end show that the
// call cleared it.
TEST(UpdateStamp, RecordsTheInstalledVersionAndClearsTheDownloads) {
  ProgramFixture f;
  const std::string table = f.data + "public\\pub_dat.dbf";
  ASSERT_EQ(test::field(table, "nv_t_down0"), "08:13:01");
  DATA_AKTUALIZACJI(f.data, "26.01.034");
  // No work area named pdat remains open after the call.
  EXPECT_EQ(dbf::workspace().find("pdat"), nullptr);
  const std::tm now = localNow();
  // The check date is today's local date in dtos form, e.g. 2026-01-05 gives "20260105".
  EXPECT_EQ(test::field(table, "nv_d_check"), dbf::Date::fromYmd(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday).dtos());
  // The clock is not fixed, so only the time's shape is checked: eight characters with ':' at
  // index 2, as in "HH:MM:SS".
  EXPECT_EQ(test::field(table, "nv_t_check").size(), 8u);
  EXPECT_EQ(test::field(table, "nv_t_check")[2], ':');
  // "Zainstalowano: " (15 characters) plus "26.01.034" (9) gives the 24 compared.
  EXPECT_EQ(test::field(table, "nv_r_check").substr(0, 24), "Zainstalowano: 26.01.034");
  EXPECT_EQ(test::field(table, "nv_d_down0"), "        ");
  EXPECT_EQ(test::field(table, "nv_d_down1"), "        ");
  EXPECT_EQ(test::field(table, "nv_t_down0"), "        ");
  EXPECT_EQ(test::field(table, "nv_t_down1"), "        ");
}

TEST(UpdateStamp, MissingEmptyOrLockedTableIsLeftAlone) {
  {
    ProgramFixture f;
    // Without the table, the call must not create it.
    win::erase(f.data + "public\\pub_dat.dbf");
    DATA_AKTUALIZACJI(f.data, "26.01.034");
    EXPECT_FALSE(f.has("baza/public/pub_dat.dbf"));
  }
  {
    ProgramFixture f;
    {
      auto t = dbf::openTable(f.data + "public\\pub_dat.dbf", true, false);
      // Zapped to no records; the file must then come back from the call byte for byte unchanged.
      t->zap();
    }
    const std::string before = f.read("baza/public/pub_dat.dbf");
    DATA_AKTUALIZACJI(f.data, "26.01.034");
    EXPECT_EQ(f.read("baza/public/pub_dat.dbf"), before);
  }
  {
    ProgramFixture f;
    const std::string path = f.data + "public\\pub_dat.dbf";
    const std::string before = f.read("baza/public/pub_dat.dbf");
    // The child locks the first record and keeps the table open through the static pointer after
    // the lambda returns.
    test::ChildHolding other([path] {
      static std::unique_ptr<dbf::Table> t;
      t = dbf::openTable(path, false, false);
      t->goTop();
      return t->rlock();
    });
    ASSERT_TRUE(other.ok());
    DATA_AKTUALIZACJI(f.data, "26.01.034");
    // The call pauses ten times on the locked record before giving up and leaving the file as it
    // was.
    EXPECT_EQ(f.time.pauses.size(), 10u);
    other.release();
    EXPECT_EQ(f.read("baza/public/pub_dat.dbf"), before);
  }
}

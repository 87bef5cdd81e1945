// Index files written by real xBase programs: the table layer walks them in the same order as
// Perl XBase reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

using namespace tav;
using namespace tav::dbf;

namespace {

// The samples folder, or "" when it is not there (CI without the shared folder).
std::string samples() {
  std::string s = std::string(TAV_SHARED_DIR) + "/formats/samples";
  if (std::filesystem::exists(s + "/rooms.cdx") && std::filesystem::exists(s + "/ntx-char.ntx")) return s;
  return {};
}

std::vector<std::uint32_t> walk(Table& t) {
  std::vector<std::uint32_t> r;
  for (t.goTop(); !t.eof() && r.size() < 10000; t.skip(1)) r.push_back(t.recNo());
  return r;
}

std::vector<std::uint32_t> recnos(const test::ix::PerlTag& t) {
  std::vector<std::uint32_t> r;
  for (auto& e : t.entries) r.push_back(e.first);
  return r;
}

}  // namespace

TEST(IndexSamples, TableLayerWalksRealFilesAsPerlReadsThem) {
  const std::string dir = samples();
  if (dir.empty()) GTEST_SKIP() << "samples missing";
  if (std::system(test::ix::perlReader("-MXBase::Index -e1 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "Perl XBase missing";
  workspace().closeAll();
  ScopedFlag shown(settings().deletedHidden, false);

  // rooms.dbf with its structural rooms.cdx: five tags, two with FOR conditions.
  Table& rooms = workspace().use(win::windowsPathOf(dir + "/rooms.dbf"), "rooms", false, true);
  index::CdxIndex* cdx = index::structuralIndex(rooms);
  ASSERT_NE(cdx, nullptr);
  std::vector<std::string> names = cdx->tagNames();
  EXPECT_EQ(names, (std::vector<std::string>{"ROOMNAME", "FACILITY", "AUDIO", "MAIN", "FILM"}));
  for (const auto& tag : names) {
    SCOPED_TRACE(tag);
    rooms.setOrder(tag);
    auto perl = test::ix::perlDump(dir + "/rooms.cdx", tag);
    ASSERT_FALSE(perl.entries.empty());
    EXPECT_EQ(walk(rooms), recnos(perl));
  }
  // A seek in a tag of a foreign file.
  rooms.setOrder("ROOMNAME");
  EXPECT_TRUE(rooms.seek(Value("BAY 7"), false, false));
  EXPECT_EQ(rooms.get("ROOMNAME").text().substr(0, 5), "BAY 7");

  // ntx-char.dbf with a Clipper NTX whose key names the table's alias.
  Table& nt = workspace().use(win::windowsPathOf(dir + "/ntx-char.dbf"), "ntx_char", false, true);
  nt.openIndex(win::windowsPathOf(dir + "/ntx-char.ntx"));
  EXPECT_EQ(nt.setOrder("ntx-char"), "");
  auto perl = test::ix::perlDump(dir + "/ntx-char.ntx", "-");
  ASSERT_EQ(perl.entries.size(), 68u);
  EXPECT_EQ(walk(nt), recnos(perl));
  EXPECT_TRUE(nt.seek(Value("10"), false, false));
  EXPECT_EQ(nt.recNo(), perl.entries[4].first);
  workspace().closeAll();
}

// Seeks on the edges of a tag, against a search over a sort that the test computes itself:
// before the first key and after the last, every prefix of every key, runs of equal keys
// spread over many pages, soft and last seeks, ascending and descending CDX tags and an NTX
// file; then the same through a table whose deleted records are hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/index/ntx.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using namespace tav::literals;
using namespace std::literals;
using tav::test::TempDrive;
using tav::test::ix::MemorySource;

namespace {

constexpr int kWidth = 8;

// Keys of a few long runs of equal keys (each over many leaf pages), prefixes of one
// another, the empty key, keys of the full width and Polish letters.
std::vector<std::string> makeKeys(std::uint32_t n) {
  static const std::string_view runs[] = {"Lublin"sv, "Lub"sv, "Łódź"_852, ""sv, "zzzzzzzz"sv, "ab"sv};
  static const std::string_view others[] = {"A"sv, "Ą"_852, "a"sv, "Lublina"sv, "Luc"sv, "Ł"_852, "M"sv, "ŻŻŻŻŻŻŻŻ"_852, "0"sv, "ab a"sv};
  std::mt19937 rng(5);
  std::vector<std::string> keys;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string k(rng() % 4 ? runs[rng() % std::size(runs)] : others[rng() % std::size(others)]);
    k.resize(kWidth, ' ');
    keys.push_back(k);
  }
  return keys;
}

// The probes: every prefix of every distinct key, and texts before, between and after them.
std::vector<std::string> probes(const std::vector<std::string>& keys) {
  const std::string_view fixed[] = {""sv,        " "sv,     "\x01"sv,      "0"sv,    "9"sv,    "AA"sv,
                                     "Lu"sv,      "Lublin  "sv, "Lublinx"sv, "Lublin   xyz"sv,   "ŁÓDŹ"_852,
                                     "Łz"_852,    "zzzzzzzzz"sv, "ż"_852,     "\xFF"sv, "ab a"sv, "ab b"sv, "ab"sv};
  std::vector<std::string> p(std::begin(fixed), std::end(fixed));
  std::vector<std::string> distinct(keys);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (const auto& k : distinct)
    for (std::size_t len = 1; len <= k.size(); ++len) p.push_back(k.substr(0, len));
  return p;
}

std::string weigh(std::string s) {
  static const auto w = test::ix::polishWeights();
  for (auto& c : s) c = static_cast<char>(w[static_cast<unsigned char>(c)]);
  return s;
}

// Compares a key cut to the probe's length with the probe (the probe cut to the key width).
int comparePrefix(const std::string& key, std::string probe) {
  if (probe.size() > key.size()) probe.resize(key.size());
  return weigh(key.substr(0, probe.size())).compare(weigh(probe));
}

struct Expect {
  bool found = false;
  std::uint32_t recno = 0;
};

// The seek over `order` (record numbers in the tag's order) as the tag must answer it.
Expect expectSeek(const std::vector<std::pair<std::uint32_t, std::string>>& order, const std::string& probe,
                  bool descending, bool soft, bool last) {
  Expect e;
  std::size_t firstMatch = order.size(), lastMatch = order.size();
  for (std::size_t i = 0; i < order.size(); ++i)
    if (comparePrefix(order[i].second, probe) == 0) {
      if (firstMatch == order.size()) firstMatch = i;
      lastMatch = i;
    }
  if (firstMatch < order.size()) {
    e.found = true;
    e.recno = order[last ? lastMatch : firstMatch].first;
    return e;
  }
  if (!soft) return e;
  for (const auto& [r, k] : order) {
    const int c = comparePrefix(k, probe);
    if (descending ? c < 0 : c > 0) {
      e.recno = r;
      break;
    }
  }
  return e;
}

}  // namespace

TEST(IndexSeek, EdgesOfTheOrderAgainstAComputedSearch) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(std::vector<FieldDesc>{{"K", 'C', kWidth, 0}});
  const auto keys = makeKeys(6000);
  for (const auto& k : keys) src->put(src->append(), "K", Value(k));
  auto cdx = CdxIndex::create(drive.win("s.cdx"), src);
  Order& up = cdx->createTag(TagSpec("up", "k"));
  Order& down = cdx->createTag(TagSpec("down", "k", "", false, true));
  auto ntx = NtxIndex::create(drive.win("s.ntx"), src, "up", "k");  // the second index format

  std::vector<std::pair<std::uint32_t, std::string>> ascending;
  for (std::uint32_t r = 1; r <= keys.size(); ++r) ascending.emplace_back(r, keys[r - 1]);
  test::ix::sortEntries(ascending, true);
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());

  int checked = 0;
  for (const auto& probe : probes(keys)) {
    for (int mode = 0; mode < 8; ++mode) {
      const bool desc = mode & 1, soft = mode & 2, last = mode & 4;
      const Expect want = expectSeek(desc ? descending : ascending, probe, desc, soft, last);
      const Order::SeekResult got = (desc ? down : up).seek(Value(probe), soft, last);
      ASSERT_EQ(got.found, want.found) << "'" << probe << "' mode " << mode;
      ASSERT_EQ(got.recno, want.recno) << "'" << probe << "' mode " << mode;
      // The walk goes on from the found record in the tag's order.
      if (want.recno != 0) {
        const auto& order = desc ? descending : ascending;
        auto at = std::find_if(order.begin(), order.end(), [&](const auto& e) { return e.first == want.recno; });
        const std::uint32_t next = at + 1 == order.end() ? 0 : (at + 1)->first;
        ASSERT_EQ((desc ? down : up).next(got.recno), next) << "'" << probe << "' mode " << mode;
      }
      if (!desc) {
        const Order::SeekResult n = ntx->seek(Value(probe), soft, last);
        ASSERT_EQ(n.found, want.found) << "NTX '" << probe << "' mode " << mode;
        ASSERT_EQ(n.recno, want.recno) << "NTX '" << probe << "' mode " << mode;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 400);
}

// Through a table: deleted records are hidden, so a seek passes over them within the run
// of equal keys and, when no visible record holds the key, a soft seek stops on the first
// visible record after the run.
TEST(IndexSeek, TableSeeksPassHiddenRecords) {
  TempDrive drive;
  workspace().closeAll();
  ScopedFlag hidden(settings().deletedHidden, true);
  Table::create(drive.win("h.dbf"), {{"K", 'C', kWidth, 0}});
  Table& t = workspace().use(drive.win("h.dbf"), "h", true, false);
  const auto keys = makeKeys(3000);
  std::mt19937 rng(8);
  std::vector<bool> deleted;
  for (const auto& k : keys) {
    t.appendBlank();
    t.put("K", Value(k));
    // Every "Lub" record is deleted: the key is held by hidden records only.
    const bool del = k.rfind("Lub ", 0) == 0 || rng() % 3 == 0;
    if (del) t.deleteRecord();
    deleted.push_back(del);
  }
  indexOn(t, TagSpec("up", "k"));
  indexOn(t, TagSpec("down", "k", "", false, true));

  std::vector<std::pair<std::uint32_t, std::string>> ascending;
  for (std::uint32_t r = 1; r <= keys.size(); ++r)
    if (!deleted[r - 1]) ascending.emplace_back(r, keys[r - 1]);
  test::ix::sortEntries(ascending, true);
  auto descending = ascending;
  std::reverse(descending.begin(), descending.end());

  for (const auto& probe : probes(keys)) {
    for (int mode = 0; mode < 8; ++mode) {
      const bool desc = mode & 1, soft = mode & 2, last = mode & 4;
      // Over the visible records alone the table's seek is the tag's seek.
      const Expect want = expectSeek(desc ? descending : ascending, probe, desc, soft, last);
      t.setOrder(desc ? "down" : "up");
      const bool found = t.seek(Value(probe), soft, last);
      ASSERT_EQ(found, want.found) << "'" << probe << "' mode " << mode;
      if (want.recno == 0) {
        ASSERT_TRUE(t.eof()) << "'" << probe << "' mode " << mode << " at " << t.recNo();
      }
      else ASSERT_EQ(t.recNo(), want.recno) << "'" << probe << "' mode " << mode;
    }
  }
  workspace().closeAll();
}

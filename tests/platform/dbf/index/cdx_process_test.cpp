// One compound index shared by two processes, as by two workstations: one appends and
// changes records while the other seeks and walks the order.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/dbf/index/cdx.h"
#include "platform/dbf/index/index_support.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "support/temp_drive.h"

using namespace tav;
using namespace tav::dbf;
using namespace tav::dbf::index;
using tav::test::TempDrive;
using tav::test::ix::MemorySource;

namespace {

const std::vector<FieldDesc> kFields = {{"K", 'C', 10, 0}, {"N", 'N', 8, 0}};

std::string keyOf(std::mt19937& rng) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  for (int i = 0; i < 6; ++i) s += letters[rng() % 26];
  return s;
}

// The writer: appends `count` records one by one.
int writer(const std::string& path, int count) {
  try {
    auto t = openTable(path, false, false);
    std::mt19937 rng(77);
    for (int i = 1; i <= count; ++i) {
      while (!t->appendBlank()) usleep(100);
      t->put("K", Value(keyOf(rng)));
      t->put("N", Value(i));
      t->unlock();
    }
    t->close();
    return 0;
  } catch (const RuntimeError& e) {
    std::fprintf(stderr, "writer: %s %s\n", e.description.c_str(), e.operation.c_str());
    return 2;
  } catch (...) {
    return 3;
  }
}

}  // namespace

TEST(CdxProcesses, OneAppendsWhileTheOtherSeeksAndWalks) {
  TempDrive drive;
  const std::string path = drive.win("w.dbf");
  Table::create(path, kFields);
  {
    auto t = openTable(path, true, false);
    for (int i = 0; i < 300; ++i) {
      t->appendBlank();
      t->put("K", Value("A" + std::to_string(100000 + i * 7)));
    }
    // Several tags, so that each append writes several pages.
    indexOn(*t, TagSpec("n", "n"));
    indexOn(*t, TagSpec("kd", "k", "", false, true));
    indexOn(*t, TagSpec("nk", "str(n)+k"));
    indexOn(*t, TagSpec("k", "k"));
    t->close();
  }
  const int kAppends = 15000;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(writer(path, kAppends));
  ASSERT_GT(child, 0);

  // The reader: walks the whole order and seeks the keys it read, until the writer ends.
  int status = 0;
  bool done = false;
  int rounds = 0;
  std::string failure;
  try {
    auto t = openTable(path, false, false);
    t->setOrder("k");
    std::mt19937 rng(3);
    while (!done && failure.empty()) {
      done = ::waitpid(child, &status, WNOHANG) == child;
      // Seeks of random keys, each followed by a short walk that must keep the order.
      for (int i = 0; i < 50 && failure.empty(); ++i) {
        const std::string probe = keyOf(rng).substr(0, 1 + rng() % 3);
        t->seek(Value(probe), true, false);
        std::string prev;
        for (int n = 0; n < 30 && !t->eof() && failure.empty(); ++n, t->skip(1)) {
          const std::string k = t->get("K").text();
          if (n == 0 && collation::compare(k.substr(0, probe.size()), probe) < 0)
            failure = "round " + std::to_string(rounds) + ": seek of '" + probe + "' stood on '" + k + "'";
          if (n > 0 && collation::compare(prev, k) > 0)
            failure = "round " + std::to_string(rounds) + ": '" + k + "' after '" + prev + "'";
          prev = k;
        }
      }
      // The whole order, and the keys it read found again.
      std::string prev;
      std::uint32_t seen = 0;
      std::vector<std::string> sample;
      for (t->goTop(); !t->eof() && failure.empty(); t->skip(1)) {
        const std::string k = t->get("K").text();
        if (seen > 0 && collation::compare(prev, k) > 0)
          failure = "round " + std::to_string(rounds) + ": '" + k + "' after '" + prev + "'";
        if (seen % 97 == 0) sample.push_back(k);
        prev = k;
        if (++seen > 10 * kAppends) failure = "the walk does not end";
      }
      for (const auto& k : sample) {
        if (!failure.empty()) break;
        if (!t->seek(Value(k), false, false)) {
          failure = "round " + std::to_string(rounds) + ": '" + k + "' not found";
        } else if (t->get("K").text() != k) {
          failure = "round " + std::to_string(rounds) + ": seek of '" + k + "' stood on '" + t->get("K").text() + "'";
        }
      }
      ++rounds;
    }
    t->close();
  } catch (const RuntimeError& e) {
    failure = "reader: " + e.description + " " + e.operation + " " + e.filename;
  }
  if (!done) ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(failure, "");
  EXPECT_GT(rounds, 1);

  // At the end the file holds every record once, in the order a fresh build gives.
  auto t = openTable(path, true, false);
  EXPECT_EQ(t->lastRec(), 300u + kAppends);
  auto src = std::make_shared<MemorySource>(kFields);
  t->scan([&](const RecordImage& r) { src->records.emplace_back(r.bytes, t->layout().recordLength()); });
  auto fresh = CdxIndex::create(drive.win("fresh.cdx"), src);
  Order& want = fresh->createTag(TagSpec("k", "k"));
  Order* got = structuralIndex(*t)->order("k");
  std::vector<std::uint32_t> a, b;
  for (std::uint32_t r = want.first(); r != 0; r = want.next(r)) a.push_back(r);
  for (std::uint32_t r = got->first(); r != 0 && b.size() <= a.size(); r = got->next(r)) b.push_back(r);
  EXPECT_EQ(b, a);
  t->close();
  auto check = test::ix::checkStructure(drive.host("w.cdx"), "N=N");
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
}

// A shared open that rebuilds the file (REINDEX, or a rollback of changes the tags were
// told of) makes the other opens read it again.
TEST(CdxShared, RebuildByOneOpenIsSeenByTheOther) {
  TempDrive drive;
  auto src = std::make_shared<MemorySource>(kFields);
  for (int i = 0; i < 3000; ++i) src->put(src->append(), "K", Value("B" + std::to_string(100000 + i)));
  auto a = CdxIndex::create(drive.win("r.cdx"), src, win::Share::Shared);
  a->createTag(TagSpec("k", "k"));
  auto b = CdxIndex::open(drive.win("r.cdx"), src, win::Share::Shared);
  auto walk = [](Order& o) {
    std::vector<std::uint32_t> r;
    for (std::uint32_t x = o.first(); x != 0 && r.size() <= 3000; x = o.next(x)) r.push_back(x);
    return r;
  };
  const auto before = walk(*b->order("k"));
  // Every key changes behind the index's back; the rebuild catches up.
  for (std::uint32_t r = 1; r <= 3000; ++r) src->put(r, "K", Value("A" + std::to_string(999999 - r)));
  a->rebuild();
  const auto want = walk(*a->order("k"));
  EXPECT_NE(want, before);
  EXPECT_EQ(walk(*b->order("k")), want);
  a->close();
  b->close();
}

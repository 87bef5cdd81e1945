// Index benchmark: index_bench --records N --out DIR
// Writes DIR/idx.dbf with a C(10) key of random text over the Polish alphabet, a date and
// an N(12,2) amount, builds its CDX with three tags, times 100,000 random seeks, and times
// GNU sort on the first tag's keys written to a text file, for comparison in one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "bench/bench_args.h"
#include "platform/core/error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

using namespace tav::dbf;
using tav::bench::since;
using namespace tav::literals;

int main(int argc, char** argv) {
  tav::bench::Args args;
  if (!tav::bench::parseArgs(argc, argv, "index_bench", 1, args)) return 2;
  const long records = args.records;
  const std::string& out = args.out;
  try {
    std::filesystem::create_directories(out);
    const std::string host = std::filesystem::absolute(out).string();
    tav::win::mapDrive('B', host);
    const std::string path = "B:\\idx.dbf";
    std::filesystem::remove(std::filesystem::path(host) / "idx.cdx");
    Table::create(path, {{"KEY", 'C', 10, 0}, {"DATA", 'D', 8, 0}, {"KWOTA", 'N', 12, 2}});

    // The table, and the first tag's keys as text lines for sort.
    const std::string letters(
        "AĄBCĆDEĘFGHIJKLŁMNŃOÓPQRSŚTUVWXYZŹŻaąbcćdeęfghijklłmnńoópqrsśtuvwxyzźż"_852);
    std::mt19937 rng(2026);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(letters.size()) - 1), day(0, 3650),
        cents(-100000000, 100000000);
    const std::int32_t base = Date::fromYmd(2016, 1, 1).jd;
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(records));
    auto t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable(path, true, false);
      std::string k(10, ' ');
      for (long i = 0; i < records; ++i) {
        for (auto& c : k) c = letters[static_cast<std::size_t>(pick(rng))];
        tb->appendBlank();
        tb->put(1, Value(k));
        tb->put(2, Value(Date{base + day(rng)}));
        tb->put(3, Value(cents(rng) / 100.0));
        keys.push_back(k);
      }
      tb->close();
    }
    std::printf("table of %ld records written: %.3f s\n", records, since(t0));

    const char* exprs[] = {"key", "dtos(data)+key", "strzero(kwota*100,14,0)"};
    const char* names[] = {"key", "dat", "kwz"};
    auto tb = openTable(path, true, false);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      auto t1 = std::chrono::steady_clock::now();
      index::indexOn(*tb, index::TagSpec(names[i], exprs[i]));
      std::printf("tag \"%s\": %.3f s\n", exprs[i], since(t1));
    }
    std::printf("build 3 tags over %ld records: %.3f s\n", records, since(t0));

    // Random seeks of existing keys in the first tag.
    tb->setOrder("key");
    std::uniform_int_distribution<long> which(0, records - 1);
    long found = 0;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) found += tb->seek(Value(keys[static_cast<std::size_t>(which(rng))]), false, false);
    const double tableSeeks = since(t0);
    // The same seeks in the index alone (no record read).
    Order* order = tb->order();
    long inIndex = 0;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i)
      inIndex += order->seek(Value(keys[static_cast<std::size_t>(which(rng))]), false, false).found;
    std::printf("100000 random seeks: %.3f s (%ld found; in the index alone %.3f s)\n", tableSeeks, found,
                since(t0));
    tb->close();
    if (found != 100000 || inIndex != 100000) return 1;

    // GNU sort on the same keys (UTF-8 lines, the C locale: plain byte order).
    const std::string txt = host + "/keys.txt";
    {
      std::ofstream f(txt, std::ios::binary);
      for (const auto& k : keys) f << tav::cp::cp852ToUtf8(k) << '\n';
    }
    t0 = std::chrono::steady_clock::now();
    const std::string cmd = "LC_ALL=C sort -o '" + host + "/keys.sorted' '" + txt + "'";
    if (std::system(cmd.c_str()) != 0) return 1;
    std::printf("sort limit: %.3f s\n", since(t0));
    std::filesystem::remove(txt);
    std::filesystem::remove(host + "/keys.sorted");
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

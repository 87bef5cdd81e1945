// Table layer benchmark: dbf_bench --records N --out DIR
// Writes DIR/bench.dbf (+ .fpt) with a field of every type, reads it back in order and
// replaces one field in every record, timing each phase; then copies the table's files with
// cp for comparison with the append.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_args.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

using namespace tav::dbf;
using tav::bench::since;

int main(int argc, char** argv) {
  tav::bench::Args args;
  if (!tav::bench::parseArgs(argc, argv, "dbf_bench", 0, args)) return 2;
  const long records = args.records;
  const std::string& out = args.out;
  try {
    std::filesystem::create_directories(out);
    tav::win::mapDrive('B', std::filesystem::absolute(out).string());
    const std::string path = "B:\\bench.dbf";
    Table::create(path, {{"MEMO", 'M', 10, 0},
                         {"DATA", 'D', 8, 0},
                         {"KWOTA", 'N', 12, 2},
                         {"KOD", 'C', 10, 0},
                         {"NAZWA", 'C', 40, 0},
                         {"OK", 'L', 1, 0}});
    const Date base = Date::fromYmd(2020, 1, 1);

    auto t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable(path, true, false);
      // The code "%010ld" of the record number, and the number in the texts "memo <n>" and
      // "Nazwa rekordu <n>", counted up digit by digit in buffers of their own (the values
      // cost little, so that the figure is the table layer's).
      char code[10] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};
      constexpr std::size_t kNamePrefix = 14, kMemoPrefix = 5;
      char name[kNamePrefix + 20] = "Nazwa rekordu 0";
      char memo[kMemoPrefix + 20] = "memo ";
      std::size_t digits = 1;  // of the number, after the name's prefix
      for (long i = 1; i <= records; ++i) {
        for (int d = 9; d >= 0 && ++code[d] > '9'; --d) code[d] = '0';
        char* number = name + kNamePrefix;
        std::size_t d = digits;
        while (d > 0 && ++number[d - 1] > '9') number[--d] = '0';
        if (d == 0) {
          std::memmove(number + 1, number, digits++);
          number[0] = '1';
        }
        tb->appendBlank();
        if (i % 10 == 0) {
          std::memcpy(memo + kMemoPrefix, number, digits);
          tb->put(1, Value(std::string_view(memo, kMemoPrefix + digits)));
        } else {
          tb->put(1, Value(std::string_view()));
        }
        tb->put(2, Value(Date{base.jd + static_cast<std::int32_t>(i % 3000)}));
        tb->put(3, Value(static_cast<double>(i) / 100.0));
        tb->put(4, Value(std::string_view(code, 10)));
        tb->put(5, Value(std::string_view(name, kNamePrefix + digits)));
        tb->put(6, Value::logical(i % 2 == 0));
      }
      tb->close();
    }
    const double append = since(t0);
    std::printf("append %ld records: %.3f s\n", records, append);

    t0 = std::chrono::steady_clock::now();
    long seen = 0;
    double sum = 0;
    std::size_t memoBytes = 0;
    {
      auto tb = openTable(path, true, true);
      for (tb->goTop(); !tb->eof(); tb->skip()) {
        memoBytes += tb->get(1).text().size();
        sum += tb->get(3).number() + tb->get(2).date().jd;
        seen += tb->get(4).text().size() + tb->get(5).text().size() + tb->get(6).logicalValue();
      }
      tb->close();
    }
    std::printf("scan: %.3f s\n", since(t0));

    t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable(path, true, false);
      for (tb->goTop(); !tb->eof(); tb->skip()) tb->put(3, Value(tb->get(3).number() + 1));
      tb->close();
    }
    std::printf("replace: %.3f s\n", since(t0));

    const auto dbfSize = std::filesystem::file_size(std::filesystem::path(out) / "bench.dbf");
    const auto fptSize = std::filesystem::file_size(std::filesystem::path(out) / "bench.fpt");
    std::printf("file size: %llu bytes (bench.dbf), %llu bytes (bench.fpt)\n",
                static_cast<unsigned long long>(dbfSize), static_cast<unsigned long long>(fptSize));
    // The append against writing the same bytes with cp (the table and its memo file).
    const std::string dir = std::filesystem::absolute(out).string();
    std::filesystem::remove_all(dir + "/cp");
    std::filesystem::create_directories(dir + "/cp");
    t0 = std::chrono::steady_clock::now();
    const std::string cp = "cp '" + dir + "/bench.dbf' '" + dir + "/bench.fpt' '" + dir + "/cp/'";
    if (std::system(cp.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    const double copy = since(t0);
    std::filesystem::remove_all(dir + "/cp");
    std::printf("cp of the table: %.3f s; append / cp: %.2f\n", copy, copy > 0 ? append / copy : 0.0);
    if (sum < 0 || seen < 0 || (memoBytes == 0 && records >= 10)) return 1;
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

// Bulk copy benchmark: copy_bench --records N --out DIR
// Writes DIR/zrodlo.dbf (+ .fpt, + .cdx with one tag) of N records with a memo in every
// tenth, then times COPY TO, APPEND FROM into an empty table, APPEND FROM into a table
// with an open index, and the rewrites that add a field (DODAJ_POLA) and turn a numeric
// identifier into text (ZMIEN_ID).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_args.h"
#include "platform/core/error.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"
#include "tables/id_convert.h"
#include "tables/restructure.h"

using namespace tav::dbf;
using tav::bench::since;

namespace {

const std::vector<FieldDesc> kStructure{{"ID", 'N', 10, 0},    {"MEMO", 'M', 10, 0},
                                        {"DATA", 'D', 8, 0},    {"KWOTA", 'N', 12, 2},
                                        {"KOD", 'C', 10, 0},    {"NAZWA", 'C', 40, 0},
                                        {"OK", 'L', 1, 0}};

// Files of the table `name` under `dir` removed.
void removeTable(const std::filesystem::path& dir, const std::string& name) {
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) std::filesystem::remove(dir / (name + ext));
}

}  // namespace

int main(int argc, char** argv) {
  tav::bench::Args args;
  if (!tav::bench::parseArgs(argc, argv, "copy_bench", 1, args)) return 2;
  const long records = args.records;
  try {
    const std::filesystem::path dir = std::filesystem::absolute(args.out);
    std::filesystem::create_directories(dir);
    tav::win::mapDrive('B', dir.string());
    for (const char* n : {"zrodlo", "kopia", "dopis", "dopisx", "stary", "_zrodlo"}) removeTable(dir, n);
    const std::string source = "B:\\zrodlo.dbf";
    Table::create(source, kStructure);
    const Date base = Date::fromYmd(2020, 1, 1);
    {
      auto tb = openTable(source, true, false);
      char code[24];
      for (long i = 1; i <= records; ++i) {
        tb->appendBlank();
        tb->put(1, Value(static_cast<double>(i)));
        if (i % 10 == 0) tb->put(2, Value("memo " + std::to_string(i)));
        tb->put(3, Value(Date{base.jd + static_cast<std::int32_t>(i % 3000)}));
        tb->put(4, Value(static_cast<double>(i) / 100.0));
        std::snprintf(code, sizeof code, "%010ld", (i * 7919) % 1000003);
        tb->put(5, Value(std::string_view(code, 10)));
        tb->put(6, Value("Nazwa rekordu " + std::to_string(i)));
        tb->put(7, Value::logical(i % 2 == 0));
        if (i % 100 == 0) tb->deleteRecord();
      }
      index::indexOn(*tb, index::TagSpec("KOD", "KOD"));
      tb->close();
    }

    auto t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable(source, true, true);
      tb->copyTo("B:\\kopia.dbf");
      tb->close();
    }
    std::printf("copy to %ld records: %.3f s\n", records, since(t0));

    Table::create("B:\\dopis.dbf", kStructure);
    t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable("B:\\dopis.dbf", true, false);
      tb->appendFrom(source);
      tb->close();
    }
    std::printf("append from %ld records: %.3f s\n", records, since(t0));

    Table::create("B:\\dopisx.dbf", kStructure);
    {
      auto tb = openTable("B:\\dopisx.dbf", true, false);
      index::indexOn(*tb, index::TagSpec("KOD", "KOD"));
      index::indexOn(*tb, index::TagSpec("DATA", "DTOS(DATA)+KOD"));
      tb->close();
    }
    t0 = std::chrono::steady_clock::now();
    {
      auto tb = openTable("B:\\dopisx.dbf", true, false);
      tb->appendFrom(source);
      tb->close();
    }
    std::printf("append from into 2 tags %ld records: %.3f s\n", records, since(t0));

    t0 = std::chrono::steady_clock::now();
    if (!tav::tables::DODAJ_POLA("B:\\", "zrodlo.dbf", {{"PTU", 'C', 2, 0}})) {
      std::fprintf(stderr, "DODAJ_POLA failed\n");
      return 1;
    }
    std::printf("DODAJ_POLA %ld records: %.3f s\n", records, since(t0));

    t0 = std::chrono::steady_clock::now();
    if (!tav::tables::ZMIEN_ID("B:\\", "zrodlo.dbf", {"ID"})) {
      std::fprintf(stderr, "ZMIEN_ID failed\n");
      return 1;
    }
    std::printf("ZMIEN_ID %ld records: %.3f s\n", records, since(t0));

    auto check = openTable(source, true, true);
    if (check->lastRec() != static_cast<std::uint32_t>(records) || check->fieldCount() != 8 ||
        check->field(1).type != 'C') return 1;
  } catch (const tav::RuntimeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

/*
 * Gives every fuzz target one scratch folder mapped as drive F:, so tables are opened by drive
 * paths while their bytes are written by host paths. scratch() must run before any F: path is
 * used, and seedFiles() calls it first for that reason. Input bytes reach the folder through
 * put(), either whole or after parts() has cut them. seedFiles() builds a sound table once per
 * process for the targets that damage only one of its files.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/path.h"

namespace tav::fuzz {

const std::string& scratch() {
  static const std::string dir = [] {
    // The process id in the name keeps separate fuzzing processes out of each other's files.
    std::string d = (std::filesystem::temp_directory_path() / ("tavfuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(d);
    win::mapDrive('F', d);
    return d;
  }();
  return dir;
}

void put(const std::string& name, std::string_view bytes) {
  std::ofstream out(scratch() + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string_view> parts(const std::uint8_t* data, std::size_t size, std::size_t n) {
  static constexpr std::string_view kCut = "\n--8<--\n";
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> out;
  // At most n-1 cuts are made and the rest goes whole into the last part. For example, with n=2
  // the input "A\n--8<--\nB\n--8<--\nC" gives "A" and "B\n--8<--\nC". Missing parts come back
  // empty.
  while (out.size() + 1 < n) {
    std::size_t at = all.find(kCut);
    if (at == std::string_view::npos) break;
    out.push_back(all.substr(0, at));
    all.remove_prefix(at + kCut.size());
  }
  out.push_back(all);
  while (out.size() < n) out.emplace_back();
  return out;
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

const SeedFiles& seedFiles() {
  static const SeedFiles files = [] {
    using namespace tav::dbf;
    // Maps F: before Table::create is given an F: path.
    scratch();
    Table::create("F:\\seed.dbf", {{"KOD", 'C', 12, 0}, {"KWOTA", 'N', 10, 2}, {"DATA", 'D', 8, 0},
                                   {"OK", 'L', 1, 0}, {"UWAGI", 'M', 10, 0}});
    auto t = openTable("F:\\seed.dbf", true, false);
    for (int i = 1; i <= 300; ++i) {
      t->appendBlank();
      // Multiplying by 7919 modulo 1000 spreads the keys out of order: i=1 gives K919 and i=2
      // gives K838.
      t->put("KOD", Value("K" + std::to_string(i * 7919 % 1000)));
      t->put("KWOTA", Value(i * 1.25));
      t->put("DATA", Value(Date::fromYmd(2025, 1 + i % 12, 1 + i % 28)));
      t->put("OK", Value::logical(i % 3 == 0));
      // Every fourth record gets a memo of i%90 characters (i=4 gives 4), and every eleventh is
      // deleted, which is 27 of the 300.
      if (i % 4 == 0) t->put("UWAGI", Value(std::string(std::size_t(i % 90), 'm')));
      if (i % 11 == 0) t->deleteRecord();
    }
    index::indexOn(*t, index::TagSpec("KOD", "KOD"));
    index::indexOn(*t, index::TagSpec("KWOTA", "KWOTA", "OK"));
    index::indexOn(*t, index::TagSpec("DATA", "DATA", "", true, true));
    index::indexOnNtx(*t, "F:\\seed.ntx", "seed", "KOD");
    // The table is closed before its files are read back, so the seeds hold what the table layer
    // left on disk.
    t->close();
    SeedFiles f;
    f.dbf = slurp(scratch() + "/seed.dbf");
    f.fpt = slurp(scratch() + "/seed.fpt");
    f.cdx = slurp(scratch() + "/seed.cdx");
    f.ntx = slurp(scratch() + "/seed.ntx");
    // scripts/fuzz takes them as seeds of the index targets.
    if (const char* out = std::getenv("TAV_FUZZ_SEEDS"); out && *out)
      for (const char* ext : {"dbf", "fpt", "cdx", "ntx"})
        std::filesystem::copy_file(scratch() + "/seed." + ext, std::string(out) + "/seed." + ext,
                                   std::filesystem::copy_options::overwrite_existing);
    return f;
  }();
  return files;
}

}  // namespace tav::fuzz

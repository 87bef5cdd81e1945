// Every routine that rewrites a table, run with the disk filling up at points all through its
// writes: each failed run must report it and leave the old table byte for byte, with no work
// file behind, and a run on a disk with room then completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/testhooks.h"
#include "support/recording_time.h"
#include "support/temp_drive.h"
#include "tables/add_fields.h"
#include "tables/bulk_copy.h"
#include "tables/fixture.h"
#include "tables/rewrites.h"

using namespace tav::tables;
using namespace tav::test;
namespace dbf = tav::dbf;
namespace fs = std::filesystem;
using tav::win::testhooks::DiskSpace;

namespace {

constexpr int kRecords = 600;

// The files of a drive: path below the root ("/" separated) -> contents; folders end in "/".
using Tree = std::map<std::string, std::string>;

Tree snapshot(const TempDrive& d) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(d.hostRoot())) {
    std::string rel = fs::relative(e.path(), d.hostRoot()).string();
    if (e.is_directory()) {
      t[rel + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      t[rel] = bytes.str();
    }
  }
  return t;
}

void restore(const TempDrive& d, const Tree& t) {
  for (const auto& e : fs::directory_iterator(d.hostRoot())) fs::remove_all(e.path());
  for (const auto& [rel, bytes] : t) {
    if (rel.back() == '/') fs::create_directories(d.host(rel));
    else d.write(rel, bytes);
  }
}

// The work files (names beginning with "~") anywhere on the drive.
std::vector<std::string> workFilesOnDrive(const TempDrive& d) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(d.hostRoot()))
    if (e.path().filename().string()[0] == '~') out.push_back(fs::relative(e.path(), d.hostRoot()).string());
  return out;
}

// A refused file as the sweep counts its phases: the path below the drive root, a copy's
// temporary file as "~tav".
std::string phaseOf(const TempDrive& d, const std::string& host) {
  std::string rel = fs::relative(host, d.hostRoot()).string();
  auto slash = rel.rfind('/');
  std::string name = rel.substr(slash + 1);
  if (name.rfind("~tav", 0) == 0) name = "~tav";
  return rel.substr(0, slash + 1) + name;
}

struct Case {
  Rewrite r;
  std::string table;                // the rewritten table, below the drive root, without extension
  std::vector<std::string> phases;  // files whose writes the sweep must stop at least once
  bool inPlace = false;             // appends to the table itself (no rewrite)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.r.what; }

std::vector<std::string> freshFiles(const std::string& folder, const std::string& name) {
  return {folder + "~n_" + name + ".dbf", folder + "~n_" + name + ".fpt", folder + "~n_" + name + ".cdx"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The invoices of new\src.dbf, appended or exported by some of the routines.
void writeSource(const TempDrive& d) {
  writeTable(d.win("new\\src.dbf"), invoiceStructure(), invoiceRows(kRecords / 2));
}

std::vector<Case> cases() {
  std::vector<Case> out;
  const auto fresh = freshFiles("f/", "fv");
  for (const Rewrite& r : invoiceRewrites()) {
    const std::string what = r.what;
    std::vector<std::string> phases = fresh;
    if (what == "DODAJ_POLA") phases = std::vector<std::string>{"f/~n_stary.dbf", "f/~n_stary.fpt"} + fresh;
    if (what == "ID_PRZEPISZ" || what == "PRZEPISZ") phases = std::vector<std::string>{"f/~tav"} + fresh;
    out.push_back({r, "f/fv", phases});
  }
  // EXPORTUJ replaces f\kopia.dbf (an older export, indexed) by the records of new\src.dbf.
  out.push_back(
      {{"EXPORTUJ",
        [](const TempDrive& d) {
          writeSource(d);
          writeTable(d.win("f\\kopia.dbf"), invoiceStructure(), invoiceRows(kRecords));
          indexTable(d.win("f\\kopia.dbf"), invoiceTags());
        },
        [](const TempDrive& d) {
          auto& ws = dbf::workspace();
          ws.use(d.win("new\\src.dbf"), "zrodlo", true, false);
          bool ok = EXPORTUJ(d.win("f\\kopia.dbf"));
          ws.close(std::string_view("zrodlo"));
          return ok;
        },
        [](const TempDrive& d, const Lines&) { return shownOnly(dumpTable(d.win("new\\src.dbf"))); }, 'N'},
       "f/kopia",
       freshFiles("f/", "kopia")});
  // PRZEPISZ_KLI brings the firm's client table firma\klient\klient.dbf into the structure
  // of the kit's kit\klient.dbf, through the work copy in firma\bak\.
  out.push_back(
      {{"PRZEPISZ_KLI",
        [](const TempDrive& d) {
          d.makeDir("kit");
          d.makeDir("firma/klient");
          auto s = invoiceStructure();
          s.push_back({"KSEF", 'C', 1, 0});
          writeTable(d.win("kit\\klient.dbf"), s,
                     {Row{false, {dbf::Value(1), dbf::Value("wzorzec"), dbf::Value(0), dbf::Value(dbf::Date{}),
                                  dbf::Value::logical(false), dbf::Value("memo wzorca")}}});
          writeTable(d.win("firma\\klient\\klient.dbf"), invoiceStructure(), invoiceRows(kRecords));
          indexTable(d.win("firma\\klient\\klient.dbf"), invoiceTags());
        },
        [](const TempDrive& d) { return PRZEPISZ_KLI(d.win("kit\\"), d.win("firma\\")); },
        [](const TempDrive&, const Lines& b) { return withFieldAppended(shownOnly(b), ""); }, 'N'},
       "firma/klient/klient",
       std::vector<std::string>{"firma/bak/~tav", "firma/bak/~n_klient.dbf", "firma/bak/~n_klient.fpt"} +
           freshFiles("firma/klient/", "klient")});
  // APPENDALL appends new\src.dbf to the open table itself.
  out.push_back({{"APPENDALL", writeSource,
                  [](const TempDrive& d) {
                    auto& ws = dbf::workspace();
                    ws.use(d.win("f\\fv.dbf"), "fv", true, false);
                    bool ok = APPENDALL(d.win("new\\src.dbf"));
                    // The caller closes its table; what it cannot write shows in the table.
                    ok = tav::guarded([&] { ws.close(std::string_view("fv")); }) && ok;
                    return ok;
                  },
                  [](const TempDrive& d, const Lines& b) {
                    Lines out = b;
                    for (const auto& l : shownOnly(dumpTable(d.win("new\\src.dbf")))) out.push_back(l);
                    return out;
                  },
                  'N'},
                 "f/fv",
                 {"f/fv.dbf", "f/fv.fpt", "f/fv.cdx"},
                 true});
  return out;
}

class DiskFull : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    d.makeDir("f");
    d.makeDir("new");
    writeTable(d.win("f\\fv.dbf"), invoiceStructure(), invoiceRows(kRecords));
    indexTable(d.win("f\\fv.dbf"), invoiceTags());
    GetParam().r.prepare(d);
    start = snapshot(d);
    before = dumpTable(table("dbf"));
  }

  std::string table(const char* ext) const {
    std::string rel = GetParam().table + "." + ext;
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return d.win(rel);
  }
  std::string hostTable(const char* ext) const { return d.host(GetParam().table + "." + ext); }

  // Runs the routine; a runtime error escaping it is a fault of its own.
  bool run() {
    const auto areas = dbf::workspace().aliases();
    bool ok = false;
    try {
      ok = GetParam().r.run(d);
    } catch (const tav::RuntimeError& e) {
      ADD_FAILURE() << "raised " << e.what();
    }
    EXPECT_EQ(dbf::workspace().aliases(), areas) << "work areas left open";
    return ok;
  }

  // The table once the routine has completed, and no work file on the drive.
  void expectCompleted() {
    const Lines after = dumpTable(table("dbf"));
    EXPECT_EQ(after, GetParam().r.expected(d, before));
    if (layout.empty()) layout = structureText(table("dbf"));
    EXPECT_EQ(structureText(table("dbf")), layout);
    expectTagMatchesTable(table("dbf"), "NR", "NR", false);
    expectTagMatchesTable(table("dbf"), "DOBRE", "ID", true);
    EXPECT_EQ(workFilesOnDrive(d), std::vector<std::string>{});
  }

  IndexOpener layer{dbf::index::openIndexFile};
  tav::ScopedFlag hidden{tav::settings().deletedHidden, true};
  RecordingTime time;
  TempDrive d;
  Tree start;
  Lines before;
  std::string layout;  // the structure after the first completed run
};

}  // namespace

TEST_P(DiskFull, AFailedWriteAnywhereLeavesTheOldTableAndARerunCompletes) {
  const Case& c = GetParam();
  // The routine's write volume: the most its files take at any moment, on a disk with room.
  std::uint64_t volume = 0;
  {
    DiskSpace disk(d.win(), std::uint64_t(1) << 40);
    ASSERT_TRUE(run());
    volume = disk.peak();
  }
  expectCompleted();
  expectReadersAgree(hostTable("dbf"), dumpTable(table("dbf")));
  // Exactly that much room is enough.
  restore(d, start);
  {
    DiskSpace disk(d.win(), volume);
    EXPECT_TRUE(run());
    EXPECT_EQ(disk.refusals(), 0);
  }

  // The disk fills up every volume/64 bytes, every 128 bytes of the first 2 KiB (small
  // copies of templates come first) and one byte short of the volume.
  std::set<std::uint64_t> points;
  for (std::uint64_t k = 0; k < 64; ++k) points.insert(volume * k / 64);
  for (std::uint64_t b = 0; b < 2048 && b < volume; b += 128) points.insert(b);
  points.insert(volume - 1);
  std::set<std::string> phases;
  int point = 0;
  for (std::uint64_t room : points) {
    SCOPED_TRACE(std::string(c.r.what) + ", disk full after " + std::to_string(room) + " of " +
                 std::to_string(volume) + " bytes");
    restore(d, start);
    {
      DiskSpace disk(d.win(), room);
      EXPECT_FALSE(run());
      ASSERT_GT(disk.refusals(), 0);
      phases.insert(phaseOf(d, disk.firstRefused()));
    }
    if (c.inPlace) {
      // The records appended before the disk filled up are whole, the others are not there,
      // and the index holds exactly the table's records.
      const Lines found = dumpTable(table("dbf"));
      const Lines all = c.r.expected(d, before);
      ASSERT_GE(found.size(), before.size());
      ASSERT_LE(found.size(), all.size());
      EXPECT_TRUE(std::equal(found.begin(), found.end(), all.begin()));
      expectTagMatchesTable(table("dbf"), "NR", "NR", false);
      expectTagMatchesTable(table("dbf"), "DOBRE", "ID", true);
      if (point % 8 == 0) expectReadersAgree(hostTable("dbf"), found);
    } else {
      for (const char* ext : {"dbf", "fpt", "cdx"}) {
        const std::string rel = c.table + "." + ext;
        ASSERT_EQ(d.has(rel), start.count(rel) == 1) << rel;
        if (d.has(rel)) {
          EXPECT_TRUE(d.read(rel) == start.at(rel)) << rel << " changed";
        }
      }
    }
    EXPECT_EQ(workFilesOnDrive(d), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) break;

    // With room again, the same call completes (an append adds its records once more).
    ++point;
    const Lines original = before;
    if (c.inPlace) before = dumpTable(table("dbf"));
    ASSERT_TRUE(run());
    expectCompleted();
    before = original;
  }
  for (const auto& phase : c.phases) EXPECT_EQ(phases.count(phase), 1u) << "never full while writing " << phase;
}

INSTANTIATE_TEST_SUITE_P(Rewrites, DiskFull, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.r.what;
                           name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                           return name;
                         });

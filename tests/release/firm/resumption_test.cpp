// A step that fails at any of its file operations (a full disk, a table another program
// holds, a folder that refuses writes) raises and leaves the firm at its version; once the
// upgrade engine has put back the step's tables, as it does for a step whose stamp is
// missing, a rerun ends with every table equal, record by record, to a run that never
// failed. Whatever changed besides the step's tables is a work file of the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/core/error.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "platform/win/testhooks.h"
#include "readers.h"
#include "release/firm/firm_world.h"
#include "release/firm/framework.h"
#include "release/firm/steps.h"
#include "support/recording_time.h"

using namespace tav;
using namespace tav::release::firm;
using namespace tav::test::firm;
using win::testhooks::BusyFile;
using win::testhooks::DiskSpace;
using win::testhooks::ReadOnlyFolder;

namespace {


// Files of the firm folder that belong to a table of the step (any of its three files).
bool ofStepTables(const std::string& rel, const engine::FirmStep& s) {
  const std::string name = ascii::lower(rel);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = name.substr(dot + 1), base = name.substr(0, dot);
  if (ext != "dbf" && ext != "fpt" && ext != "cdx") return false;
  return std::find(s.tables.begin(), s.tables.end(), base) != s.tables.end();
}

// Work files a failed step may leave: fresh and backup tables, old copies, exports.
bool isWorkFile(const std::string& rel) {
  const std::string name = ascii::lower(rel);
  if (name[0] == '~') return true;
  for (const char* n : {"abs.", "absa.", "abz.", "abza.", "as.", "aptu."})
    if (name.rfind(n, 0) == 0) return true;
  return false;
}

class Resumption : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    for (const auto& s : firmSteps())
      if (s.version.number() == GetParam()) step = &s;
    ASSERT_NE(step, nullptr);
    // The firm as the steps before this one leave it (017 converts a firm stopped at 016).
    engine::Version upTo = step->version.number() == 17 ? stepVersion(16) : step->version;
    auto c = w.context();
    for (const auto& s : firmSteps())
      if (s.version < upTo && c.firmVersion < s.version) s.run(c);
    if (step->version.number() == 17) {
      edit(w.firmDir() + "wersja.dbf", [](dbf::Table& t) {
        t.put("baza", dbf::Value("026.01.016"));
        t.put("wariant", dbf::Value("016"));
      });
    }
    version = records(w.firmDir() + "wersja.dbf")[0]["baza"].text();
    start = snapshot(w.drive.hostRoot());
    firmStart = snapshot(w.hostFirm());
    ASSERT_TRUE(run());
    reference = state();
  }

  bool run() {
    auto c = w.context(1, version);
    return step->run(c);
  }

  // The firm's tables as the table layer reads them, the names of its files and the tags.
  std::string state() {
    std::string s;
    for (const std::string& t : fixtures::oracle::tablesUnder(w.firmDir())) {
      s += fixtures::oracle::tableLayerDump(t);
      for (const auto& tag : tagList(t)) s += tag + "\n";
    }
    for (const auto& [rel, bytes] : snapshot(w.hostFirm())) s += rel + "\n";
    for (const auto& n : w.drive.names("prog/temp")) s += "temp/" + n + "\n";
    return s;
  }

  // After a failure: the version kept, nothing but the step's tables and work files changed;
  // then the step's tables put back and the step run again.
  void expectResumes(const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(records(w.firmDir() + "wersja.dbf")[0]["baza"].text(), version);
    const Files now = snapshot(w.hostFirm());
    for (const std::string& rel : differences(firmStart, now))
      EXPECT_TRUE(ofStepTables(rel, *step) || isWorkFile(rel)) << rel << " changed outside the step's tables";
    Files back = now;
    for (auto it = back.begin(); it != back.end();)
      it = ofStepTables(it->first, *step) ? back.erase(it) : std::next(it);
    for (const auto& [rel, bytes] : firmStart)
      if (ofStepTables(rel, *step)) back[rel] = bytes;
    restore(w.hostFirm(), back);
    ASSERT_TRUE(run());
    EXPECT_EQ(state(), reference);
  }

  test::RecordingTime time;
  ScopedFlag hidden{settings().deletedHidden, true};
  World w;
  const engine::FirmStep* step = nullptr;
  std::string version;
  Files start, firmStart;
  std::string reference;
};

}  // namespace

TEST_P(Resumption, DiskFullAtEveryWrite) {
  restore(w.drive.hostRoot(), start);
  std::uint64_t volume = 0;
  {
    DiskSpace disk(w.drive.win(), std::uint64_t(1) << 40);
    ASSERT_TRUE(run());
    volume = disk.peak();
  }
  EXPECT_EQ(state(), reference);
  if (volume == 0) {
    // A step that only rewrites bytes its files have needs no room at all.
    restore(w.drive.hostRoot(), start);
    DiskSpace disk(w.drive.win(), 0);
    ASSERT_TRUE(run());
    EXPECT_EQ(state(), reference);
    return;
  }
  std::set<std::uint64_t> points;
  for (std::uint64_t k = 0; k < 24; ++k) points.insert(volume * k / 24);
  for (std::uint64_t b = 0; b < 4096 && b < volume; b += 512) points.insert(b);
  if (volume > 0) points.insert(volume - 1);
  std::set<std::string> refused;
  for (std::uint64_t room : points) {
    restore(w.drive.hostRoot(), start);
    {
      DiskSpace disk(w.drive.win(), room);
      EXPECT_THROW(run(), RuntimeError) << "room " << room << " of " << volume;
      refused.insert(disk.firstRefused());
    }
    expectResumes("disk full after " + std::to_string(room) + " of " + std::to_string(volume));
    if (HasFailure()) break;
  }
  RecordProperty("refused_files", static_cast<int>(refused.size()));
}

TEST_P(Resumption, TableHeldByAnotherProgram) {
  for (std::string_view table : step->tables) {
    restore(w.drive.hostRoot(), start);
    const std::string file = w.firmDir() + std::string(table) + ".dbf";
    if (!w.drive.has("baza/firma1/" + std::string(table) + ".dbf")) continue;
    bool raised = false;
    {
      BusyFile busy(file);
      try {
        run();
      } catch (const RuntimeError&) {
        raised = true;
      }
    }
    if (!raised) {
      // A table the step had no need to open (the partners of a firm that is not lump-sum).
      EXPECT_EQ(state(), reference) << table;
      continue;
    }
    expectResumes(std::string("busy ") + std::string(table));
    if (HasFailure()) break;
  }
}

TEST_P(Resumption, FolderRefusingWrites) {
  for (const std::string& folder : {w.firmDir(), w.prog + "temp\\"}) {
    restore(w.drive.hostRoot(), start);
    bool raised = false;
    {
      ReadOnlyFolder ro(folder);
      try {
        run();
      } catch (const RuntimeError&) {
        raised = true;
      }
    }
    if (folder == w.firmDir()) {
      EXPECT_TRUE(raised);
    }
    if (!raised) {
      EXPECT_EQ(state(), reference) << folder;
      continue;
    }
    expectResumes("read-only " + folder);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, Resumption,
                         ::testing::Values(1, 3, 5, 6, 7, 12, 13, 15, 16, 17, 18, 23, 24),
                         [](const auto& info) { return "I_26_01_" + std::to_string(info.param); });

#include "engine/self_test.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "library/fileops.h"
#include "library/folders.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/index/table_index.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "shell/alarm.h"
#include "tables/restructure.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

// The database layer's time text hh:mm:ss.
std::string timeText() {
  const std::tm t = localNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// Creates a folder `base` + "~" + a number that did not exist; the name of the last
// attempt when none could be created (nullopt owner: the folder is not the test's).
struct Scratch {
  std::string folder;  // without the closing "\"
  bool owned = false;
};

Scratch createScratch(const std::string& base) {
  static std::mt19937 random{std::random_device{}()};
  Scratch s;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "~%06u", unsigned(random() % 1000000));
    s.folder = base + suffix;
    const int r = library::MKDIR(s.folder);
    if (r == 0) {
      s.owned = true;
      return s;
    }
    if (r != win::kErrAlreadyExists) return s;  // nothing can be created there
  }
  return s;
}

// The files that the test makes in its scratch folder: its tables and their NTX indexes, the
// field adding's saved copy "stary.dbf" and the work names of the swaps of the saved copy and
// of test.dbf (the fresh table "~n_", the old files "~o_" with the markers of those a table
// lacks, the swap's lock "~s_").
bool isSelfTestFile(std::string_view name) {
  static const char* const kNames[] = {"test.dbf",     "test0.dbf",    "test.ntx",     "test0.ntx",
                                       "stary.dbf",    "~n_stary.dbf", "~o_stary.dbf", "~o_stary.fpt",
                                       "~o_stary.cdx", "~s_stary.lck", "~n_test.dbf",  "~o_test.dbf",
                                       "~o_test.fpt",  "~s_test.lck"};
  const std::string n = ascii::lower(name);
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* k) { return n == k; });
}

// Removes the folders `base` + "~" + six digits that a test stopped in the middle left: a
// folder holding nothing but files of the names the test makes. Any other entry keeps the
// folder with every file in it.
void removeLeftScratch(const std::string& base) {
  const std::string parent = base.substr(0, base.rfind('\\') + 1);
  const std::string name = base.substr(parent.size());
  for (const win::DirEntry& e : win::listFolder(base + "~*", "DHS")) {
    if (e.attrs.find('D') == std::string::npos || !isSelfTestScratchName(e.name, name)) continue;
    const auto files = library::onlyFilesNamed(parent + e.name + "\\", isSelfTestFile);
    if (!files) continue;
    for (const std::string& f : *files) library::DEL_FILE(f);
    win::rmdir(parent + e.name);
  }
}

// Closes the test's own table `table` when it is still open under `alias`.
void closeIfOpen(std::string_view alias, const dbf::Table* table) {
  dbf::Workspace& ws = dbf::workspace();
  if (!table || ws.find(alias) != table) return;
  const int selected = ws.selected();
  guarded([&] { ws.close(alias); });
  ws.select(selected);
}

}  // namespace

int TEST_TAV(std::string_view parentDir, std::string_view baseName, const SelfTestObserver& afterStep) {
  dbf::Workspace& ws = dbf::workspace();
  int step = 0;
  Scratch scratch;
  std::string dir;  // the scratch folder with its "\"
  dbf::Table* test = nullptr;   // the test's own tables, once opened
  dbf::Table* test0 = nullptr;
  auto passed = [&] {
    if (afterStep) afterStep(step, dir);
  };
  const bool ok = guarded([&] {
    step = 1;
    const std::string base = std::string(parentDir) + std::string(baseName);
    passed();

    step = 2;
    removeLeftScratch(base);
    scratch = createScratch(base);
    dir = scratch.folder + "\\";
    const std::vector<dbf::FieldDesc> structure = {
        {"A", 'C', 10, 0}, {"B", 'C', 10, 0}, {"C", 'C', 10, 0},
        {"D", 'C', 10, 0}, {"E", 'C', 10, 0}, {"F", 'C', 10, 0}};
    passed();

    step = 3;
    dbf::Table::create(dir + "test.dbf", structure);
    passed();

    step = 4;
    test = &ws.use(dir + "test.dbf", "test", true, false);
    passed();

    step = 5;
    for (int i = 1; i <= 5; ++i) {
      test->appendBlank();
      test->put("A", dbf::Value(std::string(9, '0') + std::to_string(i)));
      test->put("B", dbf::Value(timeText()));
    }
    passed();

    step = 6;
    dbf::CopyScope fieldB;
    fieldB.fields = {"B"};
    test->copyTo(dir + "test0.dbf", fieldB);
    passed();

    step = 7;
    dbf::index::indexOnNtx(*test, dir + "test.ntx", "ntx", "b");
    passed();

    step = 8;
    test0 = &ws.use(dir + "test0.dbf", "test0", true, false);
    passed();

    step = 9;
    dbf::workspace().setRelation(*test0, "test", "test0->b");
    test0->goTop();
    passed();

    step = 10;
    dbf::index::indexOnNtx(*test0, dir + "test0.ntx", "ntx", "test->a");
    test0->goTop();
    ws.select("test");
    test->goTop();
    while (!test->eof()) {
      if (test->recNo() % 2 == 0) test->deleteRecord();
      test->put("A", dbf::Value(timeText()));
      test->skip();
    }
    ws.select("test0");
    passed();

    step = 11;
    dbf::index::reindex(*test0);
    passed();

    step = 12;
    test0->pack();
    passed();

    step = 13;
    test0->zap();
    passed();

    step = 14;
    test0->commit();
    passed();

    step = 15;
    dbf::workspace().clearRelations(*test0);
    passed();

    step = 16;
    ws.close(std::string_view("test0"));
    test0 = nullptr;
    passed();

    step = 17;
    ws.select("test");
    ws.close(std::string_view("test"));
    test = nullptr;
    passed();

    step = 18;
    tables::DODAJ_POLA(dir, "test.dbf", {{"PTU1", 'C', 2, 0}, {"PTU2", 'C', 3, 0}, {"PTU3", 'C', 4, 0}});
    passed();

    step = 19;
    if (scratch.owned) {
      library::DEL_KAT(dir, "*.*");
      win::rmdir(scratch.folder);
    }
    passed();
  });

  closeIfOpen("test0", test0);
  closeIfOpen("test", test);
  // What the test made goes, whatever step failed.
  if (scratch.owned && win::isFolder(scratch.folder)) {
    library::DEL_KAT(dir, "*.*");
    win::rmdir(scratch.folder);
  }
  return ok ? 0 : step;
}

bool isSelfTestScratchName(std::string_view name, std::string_view baseName) {
  return name.size() == baseName.size() + 7 && ascii::lower(name.substr(0, baseName.size())) == ascii::lower(baseName) &&
         name[baseName.size()] == '~' && ascii::allDigits(name.substr(baseName.size() + 1));
}

bool holdsOnlySelfTestFiles(const std::string& folder) {
  return library::onlyFilesNamed(folder, isSelfTestFile).has_value();
}

void removeStoppedSelfTests(std::string_view parentDir, std::string_view baseName) {
  removeLeftScratch(std::string(parentDir) + std::string(baseName));
}

bool SA_BLEDY(std::string_view parentDir, std::string_view kind) {
  const bool local = kind == "P";
  shell::AlarmResult notice =
      local ? shell::ALARM({}, "1", "Test dysków lokalnych"_852,
                           "Trwa testowanie dostepu do lokalnych dysków twardych..."_852)
            : shell::ALARM({}, "1", "Test dysków sieciowych"_852,
                           "Trwa testowanie dostepu do dysków twardych serwera..."_852);
  const int failed = TEST_TAV(parentDir, "Test");
  if (notice.window) notice.window->destroy();
  if (failed == 0) return false;
  shell::ALARM({}, "3", std::string("Błąd nr ("_852) + std::to_string(failed) + ")",
               local ? "Na dysku lokalnym nie można przeprowadzić wszystkich operacji;"
                       "prawdopodobnie są blokowane przez program antywirusowy, lub;"
                       "użytkownik ma zbyt ograniczone uprawnienia!"_852
                     : "Na dysku sieciowym nie można przeprowadzić wszystkich operacji;"
                       "prawdopodobnie są blokowane przez program antywirusowy, lub;"
                       "użytkownik ma zbyt ograniczone uprawnienia!"_852);
  return true;
}

}  // namespace tav::engine

// A first installation killed at a change of its folders is tried again with the same folders,
// installs, and leaves the folders as a run that nothing stopped leaves them: one that adopts an
// older database, killed at the changes of its program folder (the hold, the disk self-test, the
// firm runners' folders and their work tables, the program files), and one that makes a new
// database, killed in the database folder's disk self-test, while the new database is copied
// and the kit archived, while the program files are placed and while the installation is
// recorded (the shortcuts). A retry refused for a user's file, or the upgrade screen's refusal
// of the folder, keeps what the next retry needs. The killed runs are children of this test
// program (started again for the one test StoppedFirstInstallChild.DISABLED_Run) with the
// program's own release; each run has a folder of its own, mapped as drive F: with the program
// folder TAV, the database folder DANE and the shortcuts' folders PULPIT and MENU, so that every
// run names the same folders.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "app/release_2601.h"
#include "engine/firm_workers.h"
#include "engine/first_install_sequence.h"
#include "engine/install_services.h"
#include "engine/release.h"
#include "engine/upgrade_sequence.h"
#include "engine_fixture.h"
#include "harness/upgrade_harness.h"
#include "library/program_hold.h"
#include "platform/core/codepage.h"
#include "platform/core/settings.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/gui_testing.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/testhooks.h"
#include "shell/runwide.h"
#include "support/child_process.h"

namespace tav::engine {
namespace {

namespace fs = std::filesystem;
using namespace tav::engine::testing;
using namespace tav::literals;

constexpr const char* kProg = "F:\\TAV\\";
constexpr const char* kData = "F:\\DANE\\";

// One run's folder, on the fixture's drive (host path).
std::string runFolder(const std::string& tag) { return EngineFixture::drive().hostRoot() + "/run_" + tag; }

// A new run folder with an empty program folder, the shortcuts' folders and, with `database`, a
// fresh copy of the built database "stopped".
void prepareRun(const std::string& tag, bool database) {
  const std::string run = runFolder(tag);
  fs::remove_all(run);
  for (const char* folder : {"/TAV", "/PULPIT", "/MENU"}) fs::create_directories(run + folder);
  if (database) EngineFixture::freshDatabase("stopped", "run_" + tag + "/DANE");
}

// Starts this test program again as the child that installs into the run `tag` with `workers`
// firm workers (0: as many as the processors); it dies at the change numbered `dieAt` (0:
// never) of those below `watch` and, with a `trace`, writes there the host path of every such
// change. With `screen` "upgrade" it runs the upgrade screen over the program folder instead.
// The texts of the messages it shows go to the run's messages.txt.
pid_t startChild(const std::string& tag, const std::string& watch, long dieAt, const std::string& trace, int workers,
                 const std::string& year, const std::string& screen = "first", const std::string& previous = "") {
  return test::startSelf("StoppedFirstInstallChild.DISABLED_Run",
                         {{"TAV_STOP_ROOT", EngineFixture::drive().hostRoot()},
                          {"TAV_STOP_RUN", runFolder(tag)},
                          {"TAV_STOP_WATCH", watch},
                          {"TAV_STOP_YEAR", year},
                          {"TAV_STOP_DIE_AT", std::to_string(dieAt)},
                          {"TAV_STOP_TRACE", trace},
                          {"TAV_STOP_WORKERS", std::to_string(workers)},
                          {"TAV_STOP_SCREEN", screen},
                          {"TAV_STOP_PREVIOUS", previous},
                          {"TAV_REGISTRY", runFolder(tag) + "/registry.ini"}});
}

harness::Snapshot snapshotOfRun(const std::string& tag) {
  return harness::snapshotOf({{"TAV", runFolder(tag) + "/TAV"},
                              {"TAVDANE", runFolder(tag) + "/DANE"},
                              {"PULPIT", runFolder(tag) + "/PULPIT"},
                              {"MENU", runFolder(tag) + "/MENU"}});
}

// The messages that the runs of `tag` showed, each on a line, and none from then on.
std::string takeMessages(const std::string& tag) {
  const std::string file = runFolder(tag) + "/messages.txt";
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(file);
  return text;
}

// The changes of an uninterrupted run, as host paths.
std::vector<std::string> changesOf(const std::string& trace) {
  std::vector<std::string> changes;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) changes.push_back(line);
  return changes;
}

// The number (from 1) of the first change of the program files (the read-me folder).
long firstProgramFileChange(const std::vector<std::string>& changes) {
  const auto programFiles = std::find_if(changes.begin(), changes.end(), [](const std::string& p) {
    return p.find("/TAV/czytaj.to") != std::string::npos;
  });
  EXPECT_NE(programFiles, changes.end());
  return long(programFiles - changes.begin()) + 1;
}

// The numbers of the changes from the first program file up to the removal of the hold's file,
// which ends the installation (a run killed after it has installed).
std::vector<long> programFileChanges(const std::vector<std::string>& changes) {
  const auto end = std::find_if(changes.rbegin(), changes.rend(), [](const std::string& p) {
    return p.ends_with(std::string("/TAV/temp/") + library::kProgramHoldName);
  });
  EXPECT_NE(end, changes.rend());
  std::vector<long> out;
  for (long n = firstProgramFileChange(changes); n <= long(changes.rend() - end); ++n) out.push_back(n);
  return out;
}

// The changes of an uninterrupted run up to the program files (their first change, the
// read-me folder, ends them).
std::vector<std::string> changesBeforeTheProgramFiles(const std::string& trace) {
  std::vector<std::string> changes = changesOf(trace);
  changes.resize(std::size_t(firstProgramFileChange(changes) - 1));
  return changes;
}

// `count` of `from`, spread evenly (all when fewer), first and last among them.
std::vector<long> spread(const std::vector<long>& from, std::size_t count) {
  if (from.size() <= count) return from;
  std::vector<long> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(from[i * (from.size() - 1) / (count - 1)]);
  return out;
}

// A database of the year after the working one, as a first installation for that year finds it
// (`finished`: upgraded already), and in STARY the installed program of the working year, whose
// settings (two files, and a folder that stays behind) the installation carries over.
constexpr const char* kPrevious = "F:\\STARY\\";
void prepareNextYear(const std::string& tag, bool finished) {
  prepareRun(tag, true);
  {
    auto t = dbf::openTable(EngineFixture::drive().win("run_" + tag + "\\DANE\\wersja.dbf"), true, false);
    t->goTop();
    t->put("rok", dbf::Value(std::string("2027")));
    if (finished) {
      t->put("baza", dbf::Value(std::string("026.01.040")));
      t->put("ok", dbf::Value(std::string("T")));
    }
    t->close();
  }
  const std::string previous = runFolder(tag) + "/STARY";
  fs::copy(EngineFixture::host(EngineFixture::program("stopped")), previous, fs::copy_options::recursive);
  std::ofstream(previous + "/setings/drukarki.ini", std::ios::binary) << "[drukarka]\r\nnazwa=HP\r\n";
  fs::create_directories(previous + "/setings/stare");
  std::ofstream(previous + "/setings/stare/ns.cfg", std::ios::binary) << "STACJA0\r\n";
}

// Kills a run of the kind `ref` at each of `points`, runs it again to its end and compares its
// folders with those of the uninterrupted run `ref`. `prepare` makes a run's folders.
void killAndRetry(const std::string& ref, const std::vector<std::string>& changes, std::vector<long> points,
                  const std::string& watch, const std::function<void(const std::string&)>& prepare, int workers,
                  const std::string& year, const std::string& previous = "") {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const harness::Snapshot want = snapshotOfRun(ref);
  ASSERT_TRUE(want.count("TAV/tav.exe"));
  for (long n : points) {
    SCOPED_TRACE("killed at change " + std::to_string(n) + " (" + changes[std::size_t(n - 1)] + ")");
    const std::string tag = ref + "_" + std::to_string(n);
    prepare(tag);
    EXPECT_GE(test::waitGroup(startChild(tag, watch, n, "", workers, year, "first", previous)), 128);
    if (n < firstProgramFileChange(changes)) {
      EXPECT_FALSE(fs::exists(runFolder(tag) + "/TAV/tav.exe"));
    }
    EXPECT_EQ(test::waitGroup(startChild(tag, watch, 0, "", workers, year, "first", previous)), 0);
    const std::vector<std::string> differences = harness::differencesOf(want, snapshotOfRun(tag));
    for (const std::string& d : differences) ADD_FAILURE() << d;
    if (differences.empty()) fs::remove_all(runFolder(tag));
  }
}

TEST(StoppedFirstInstall, IsTriedAgainWithTheSameFolders) {
  EngineFixture::build("stopped", 3, 30);
  const std::string year =
      trim(firstValue(EngineFixture::drive().win("d_stopped\\wersja.dbf"), "rok").text());
  // The firms in worker processes (their work tables in temp\1\, temp\2\, ...), or in the
  // installer's own process (its work tables in temp\0\).
  for (int workers : {0, 1}) {
    SCOPED_TRACE(workers == 1 ? "one worker" : "workers");
    // One run that nothing stops: the changes of its program folder up to the program files.
    const std::string ref = "adopt" + std::to_string(workers);
    const std::string trace = EngineFixture::drive().hostRoot() + "/" + ref + ".txt";
    prepareRun(ref, true);
    ASSERT_EQ(test::waitGroup(startChild(ref, kProg, 0, trace, workers, year)), 0);
    const std::vector<std::string> changes = changesOf(trace);
    const std::vector<long> placing = programFileChanges(changes);
    // Kill points: the first, middle and last change of the disk self-test, up to twelve of the
    // others before the program files, spread evenly, and eight from the program files' placing
    // to the end, the first and the last among them.
    std::vector<long> selfTest, others;
    for (long n = 1; n < firstProgramFileChange(changes); ++n)
      (changes[std::size_t(n - 1)].find("/Test~") != std::string::npos ? selfTest : others).push_back(n);
    ASSERT_FALSE(selfTest.empty());
    ASSERT_GE(others.size(), 5u);
    ASSERT_GE(placing.size(), 8u);
    std::vector<long> points = {selfTest.front(), selfTest[selfTest.size() / 2], selfTest.back()};
    for (long n : spread(others, 12)) points.push_back(n);
    for (long n : spread(placing, 8)) points.push_back(n);
    killAndRetry(ref, changes, points, kProg, [](const std::string& tag) { prepareRun(tag, true); }, workers, year);
  }
}

TEST(StoppedFirstInstall, ANewDatabaseIsTriedAgainWithTheSameFolders) {
  EngineFixture::build("stopped", 3, 30);
  const std::string ref = "new";
  const std::string trace = EngineFixture::drive().hostRoot() + "/" + ref + ".txt";
  prepareRun(ref, false);
  ASSERT_EQ(test::waitGroup(startChild(ref, "F:\\", 0, trace, 1, "2026")), 0);
  const std::vector<std::string> changes = changesOf(trace);
  const long programFiles = firstProgramFileChange(changes);
  // Kill points: the first, middle and last change of the database folder's disk self-test,
  // and up to ten changes of the new database (its folders, the kit's files, the archive).
  std::vector<long> selfTest, database;
  for (long n = 1; n < programFiles; ++n) {
    const std::string& c = changes[std::size_t(n - 1)];
    if (c.find("/DANE/Test~") != std::string::npos) selfTest.push_back(n);
    else if (c.find("/DANE/") != std::string::npos) database.push_back(n);
  }
  ASSERT_FALSE(selfTest.empty());
  ASSERT_GE(database.size(), 10u);
  ASSERT_TRUE(std::any_of(database.begin(), database.end(), [&](long n) {
    return changes[std::size_t(n - 1)].find("/DANE/install/") != std::string::npos;
  }));
  std::vector<long> points = {selfTest.front(), selfTest[selfTest.size() / 2], selfTest.back()};
  for (long n : spread(database, 10)) points.push_back(n);
  // The first and last change of the kit archive's work copy.
  std::vector<long> archive;
  for (long n : database)
    if (changes[std::size_t(n - 1)].find("/DANE/install/~tav") != std::string::npos) archive.push_back(n);
  ASSERT_FALSE(archive.empty());
  points.push_back(archive.front());
  points.push_back(archive.back());
  // Twelve changes from the first program file to the end (the program's tables, the
  // shortcuts), the first and the last among them, and the first change of the shortcuts.
  const std::vector<long> placing = programFileChanges(changes);
  std::vector<long> shortcuts;
  for (long n : placing)
    if (changes[std::size_t(n - 1)].find("/PULPIT/") != std::string::npos ||
        changes[std::size_t(n - 1)].find("/MENU/") != std::string::npos)
      shortcuts.push_back(n);
  ASSERT_FALSE(shortcuts.empty());
  for (long n : spread(placing, 12)) points.push_back(n);
  points.push_back(shortcuts.front());
  killAndRetry(ref, changes, points, "F:\\", [](const std::string& tag) { prepareRun(tag, false); }, 1, "2026");
}

// A first installation that adopts a database of the next year, upgraded on the way or finished
// already, carrying over the settings of the program of the working year: killed anywhere (in
// the upgrade, at every change of the settings' copy, among the program files, in the record of
// the installation), it is tried again with the same folders and answers and installs the
// program for the database's year with those settings, as a run that nothing stopped.
TEST(StoppedFirstInstall, AnInstallationForTheNextYearIsTriedAgainWithTheSameFolders) {
  EngineFixture::build("stopped", 3, 30);
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "a finished database" : "a database to upgrade");
    const std::string ref = finished ? "next_done" : "next";
    const std::string trace = EngineFixture::drive().hostRoot() + "/" + ref + ".txt";
    prepareNextYear(ref, finished);
    ASSERT_EQ(test::waitGroup(startChild(ref, "F:\\", 0, trace, 1, "2026", "first", kPrevious)), 0);
    const harness::Snapshot want = snapshotOfRun(ref);
    ASSERT_EQ(firstValue(EngineFixture::drive().win("run_" + ref + "\\TAV\\wersja.dbf"), "rok").text(), "2027");
    ASSERT_EQ(firstValue(EngineFixture::drive().win("run_" + ref + "\\DANE\\wersja.dbf"), "rok").text(), "2027");
    ASSERT_TRUE(want.count("TAV/setings/ns.cfg"));
    ASSERT_TRUE(want.count("TAV/setings/drukarki.ini"));
    ASSERT_TRUE(fs::exists(runFolder(ref) + "/MENU/Quendris/Tav-2027"));
    const std::vector<std::string> changes = changesOf(trace);
    const std::vector<long> installing = programFileChanges(changes);
    // Every change of the settings' copy, the first and last of the kit archive's work copy
    // after an upgrade, and sixteen spread over the whole run up to the end of the installation.
    std::vector<long> points, settingsCopy, archive, all;
    for (long n = 1; n <= installing.back(); ++n) {
      all.push_back(n);
      const std::string& c = changes[std::size_t(n - 1)];
      if (c.find("/TAV/setings/") != std::string::npos) settingsCopy.push_back(n);
      if (c.find("/DANE/install/~tav") != std::string::npos) archive.push_back(n);
    }
    ASSERT_GE(settingsCopy.size(), 2u);
    ASSERT_EQ(archive.empty(), finished);
    points = spread(all, 16);
    points.insert(points.end(), settingsCopy.begin(), settingsCopy.end());
    if (!finished) {
      points.push_back(archive.front());
      points.push_back(archive.back());
    }
    killAndRetry(ref, changes, points, "F:\\", [&](const std::string& tag) { prepareNextYear(tag, finished); }, 1,
                 "2026", kPrevious);
  }
}

// A first installation of a new database stopped in the program folder's disk self-test, the
// database folder's, the copy of the new database or the kit archive. The user puts a file
// into the program folder: the retry is refused and changes nothing; the user removes it, and
// the next retry installs, as a run that nothing stopped. The same when the upgrade screen has
// refused the program folder (it holds no program) in between.
TEST(StoppedFirstInstall, ARefusedRetryKeepsWhatTheNextRetryNeeds) {
  EngineFixture::build("stopped", 3, 30);
  const std::string ref = "kept";
  const std::string trace = EngineFixture::drive().hostRoot() + "/" + ref + ".txt";
  prepareRun(ref, false);
  ASSERT_EQ(test::waitGroup(startChild(ref, "F:\\", 0, trace, 1, "2026")), 0);
  const harness::Snapshot want = snapshotOfRun(ref);
  const std::vector<std::string> changes = changesBeforeTheProgramFiles(trace);
  // The middle one of the changes below `part` (a self-test's scratch folder exists then).
  auto middle = [&](const char* part) {
    std::vector<long> of;
    for (long n = 1; n <= long(changes.size()); ++n)
      if (changes[std::size_t(n - 1)].find(part) != std::string::npos) of.push_back(n);
    EXPECT_FALSE(of.empty()) << part;
    return of.empty() ? 1 : of[of.size() / 2];
  };
  const std::vector<std::pair<std::string, long>> points = {{"the program folder's self-test", middle("/TAV/Test~")},
                                                            {"the database folder's self-test", middle("/DANE/Test~")},
                                                            {"the new database's copy", middle("/DANE/str/")},
                                                            {"the kit archive", middle("/DANE/install/~tav")}};
  const std::string notEmpty("Katalog w którym zostanie zainstalowany Program;musi być pusty!"_852);
  const std::string noProgram("Wskazany katalog z bieżącym Programem nie zawiera;Programu TAV w wersji Windows"_852);
  for (const auto& [where, n] : points) {
    for (const bool upgradeScreen : {false, true}) {
      SCOPED_TRACE(where + (upgradeScreen ? ", refused by the upgrade screen" : ", refused for a user's file"));
      const std::string tag = ref + "_" + std::to_string(n) + (upgradeScreen ? "u" : "f");
      prepareRun(tag, false);
      ASSERT_GE(test::waitGroup(startChild(tag, "F:\\", n, "", 1, "2026")), 128);
      const std::string user = runFolder(tag) + "/TAV/notatki.txt";
      if (!upgradeScreen) std::ofstream(user) << "notatki";
      const harness::Snapshot stopped = snapshotOfRun(tag);
      takeMessages(tag);
      EXPECT_EQ(test::waitGroup(startChild(tag, "F:\\", 0, "", 1, "2026", upgradeScreen ? "upgrade" : "first")), 1);
      EXPECT_EQ(takeMessages(tag), (upgradeScreen ? noProgram : notEmpty) + "\n");
      for (const std::string& d : harness::differencesOf(stopped, snapshotOfRun(tag))) ADD_FAILURE() << "refused: " << d;
      fs::remove(user);
      EXPECT_EQ(test::waitGroup(startChild(tag, "F:\\", 0, "", 1, "2026")), 0);
      const std::vector<std::string> differences = harness::differencesOf(want, snapshotOfRun(tag));
      for (const std::string& d : differences) ADD_FAILURE() << d;
      if (differences.empty()) fs::remove_all(runFolder(tag));
    }
  }
}

// The child: the first installation's worker (or the upgrade screen's) with the program's
// services (every question answered with its first button, the messages' texts written to the
// run's messages.txt), as main() assembles the program; exit code 0 when installed.
TEST(StoppedFirstInstallChild, DISABLED_Run) {
  const char* root = std::getenv("TAV_STOP_ROOT");
  ASSERT_TRUE(root);
  const std::string trace = std::getenv("TAV_STOP_TRACE");
  win::mapDrive('E', root);
  win::mapDrive('F', std::getenv("TAV_STOP_RUN"));
  gui::initApplication();
  installRelease(app::release2601());
  setFirmWorkers(std::atoi(std::getenv("TAV_STOP_WORKERS")));
  win::setCurrentFolder("E:\\kit\\");
  shell::rw().wersja_p = "26.01.040";
  shell::rw().wersja_b = "026.01.040";
  settings().roczek = std::getenv("TAV_STOP_YEAR");
  gui::Dialog::Options o;
  o.title = "Pierwsza instalacja programu";
  auto* screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
  screen->show();
  shell::rw().cPulpit = "F:\\PULPIT\\";
  shell::rw().cMenu = "F:\\MENU\\";
  InstallServices s = realInstallServices();
  // The user points to the installed program of the working year when asked for it.
  if (const std::string previous = std::getenv("TAV_STOP_PREVIOUS"); !previous.empty())
    s.pickFolder = [previous](const std::string&) { return previous; };
  const std::string messages = std::string(std::getenv("TAV_STOP_RUN")) + "/messages.txt";
  s.messageBox = [&](std::string_view, std::string_view, std::string_view text, const std::vector<std::string>&,
                     std::optional<int>) {
    std::ofstream(messages, std::ios::app | std::ios::binary) << text << "\n";
    return 1;
  };
  bool installed = false;
  {
    win::testhooks::ChangeCounter counter(std::getenv("TAV_STOP_WATCH"), std::atol(std::getenv("TAV_STOP_DIE_AT")),
                                          !trace.empty());
    if (std::string(std::getenv("TAV_STOP_SCREEN")) == "upgrade")
      installed = upgrade_screen::INSTALUJ(screen, cp::cp1250ToCp852(kProg), s).koniec;
    else
      installed = first_install::INSTALUJ(screen, cp::cp1250ToCp852(kProg), cp::cp1250ToCp852(kData), s).koniec;
    if (!trace.empty()) {
      std::ofstream out(trace);
      for (const std::string& p : counter.paths()) out << p << "\n";
    }
  }
  dbf::workspace().closeAll();
  delete screen;
  // The drive belongs to the parent: nothing of it is removed here.
  std::_Exit(installed ? 0 : 1);
}

}  // namespace
}  // namespace tav::engine

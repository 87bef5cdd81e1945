// A first installation that adopts an older database, killed at a change of its program folder
// before the program files (the hold, the disk self-test, the firm workers' folders and their
// work tables), is tried again with the same folders and installs. The killed runs are
// children of this test program (started again for the one test StoppedFirstInstallChild.
// DISABLED_Run) with the program's own release.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/release_2601.h"
#include "engine/firm_workers.h"
#include "engine/first_install_sequence.h"
#include "engine/install_services.h"
#include "engine/release.h"
#include "engine_fixture.h"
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

// Starts this test program again as the child that installs into `prog` with the database
// `data` with `workers` firm workers (0: as many as the processors); it dies at the change
// numbered `dieAt` of the program folder (0: never) and, with a `trace`, writes there the host
// path of every change of the program folder.
pid_t startChild(const std::string& prog, const std::string& data, long dieAt, const std::string& trace,
                 int workers) {
  return test::startSelf("StoppedFirstInstallChild.DISABLED_Run",
                         {{"TAV_STOP_ROOT", EngineFixture::drive().hostRoot()},
                          {"TAV_STOP_PROG", prog},
                          {"TAV_STOP_DB", data},
                          {"TAV_STOP_DIE_AT", std::to_string(dieAt)},
                          {"TAV_STOP_TRACE", trace},
                          {"TAV_STOP_WORKERS", std::to_string(workers)}});
}

TEST(StoppedFirstInstall, IsTriedAgainWithTheSameFolders) {
  EngineFixture::build("stopped", 3, 30);
  // The firms in worker processes (their work tables in temp\1\, temp\2\, ...), or in the
  // installer's own process (its work tables in temp\).
  for (int workers : {0, 1}) {
    SCOPED_TRACE(workers == 1 ? "one worker" : "workers");
    // One run that nothing stops: the changes of its program folder up to the program files.
    const std::string ref = "stop" + std::to_string(workers);
    const std::string trace = EngineFixture::drive().hostRoot() + "/" + ref + ".txt";
    win::mkdir(EngineFixture::drive().win("np_" + ref));
    ASSERT_EQ(test::waitGroup(startChild(EngineFixture::drive().win("np_" + ref + "\\"),
                                   EngineFixture::freshDatabase("stopped", "nd_" + ref), 0, trace, workers)),
              0);
    std::vector<std::string> changes;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) changes.push_back(line);
    const auto programFiles = std::find_if(changes.begin(), changes.end(), [](const std::string& p) {
      return p.find("/czytaj.to") != std::string::npos;
    });
    ASSERT_NE(programFiles, changes.end());
    // Kill points: the first, middle and last change of the disk self-test, and up to twelve
    // of the others, spread evenly.
    std::vector<long> selfTest, others;
    for (long n = 1; n <= long(programFiles - changes.begin()); ++n)
      (changes[std::size_t(n - 1)].find("/Test~") != std::string::npos ? selfTest : others).push_back(n);
    ASSERT_FALSE(selfTest.empty());
    ASSERT_GE(others.size(), 5u);
    std::vector<long> points = {selfTest.front(), selfTest[selfTest.size() / 2], selfTest.back()};
    for (std::size_t i = 0; i < 12; ++i) points.push_back(others[i * (others.size() - 1) / 11]);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());

    for (long n : points) {
      SCOPED_TRACE("killed at change " + std::to_string(n) + " (" + changes[std::size_t(n - 1)] + ")");
      const std::string tag = ref + "_" + std::to_string(n);
      const std::string prog = EngineFixture::drive().win("np_" + tag + "\\");
      const std::string data = EngineFixture::freshDatabase("stopped", "nd_" + tag);
      win::mkdir(prog);
      EXPECT_GE(test::waitGroup(startChild(prog, data, n, "", workers)), 128);
      EXPECT_FALSE(win::exists(prog + "tav.exe"));
      EXPECT_EQ(test::waitGroup(startChild(prog, data, 0, "", workers)), 0);
      EXPECT_TRUE(win::exists(prog + "tav.exe"));
      for (const win::DirEntry& e : win::listFolder(prog + "Test~*", "D")) ADD_FAILURE() << e.name << " left";
    }
  }
}

// The child: the first installation's worker with the program's services (every question
// answered with its first button), as main() assembles the program; exit code 0 when installed.
TEST(StoppedFirstInstallChild, DISABLED_Run) {
  const char* root = std::getenv("TAV_STOP_ROOT");
  ASSERT_TRUE(root);
  const std::string prog = std::getenv("TAV_STOP_PROG"), data = std::getenv("TAV_STOP_DB");
  const std::string trace = std::getenv("TAV_STOP_TRACE");
  win::mapDrive('E', root);
  gui::initApplication();
  installRelease(app::release2601());
  setFirmWorkers(std::atoi(std::getenv("TAV_STOP_WORKERS")));
  win::setCurrentFolder("E:\\kit\\");
  shell::rw().wersja_p = "26.01.040";
  shell::rw().wersja_b = "026.01.040";
  settings().roczek = trim(firstValue(data + "wersja.dbf", "rok").text());
  gui::Dialog::Options o;
  o.title = "Pierwsza instalacja programu";
  auto* screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
  screen->show();
  InstallServices s = realInstallServices();
  s.messageBox = [](std::string_view, std::string_view, std::string_view, const std::vector<std::string>&,
                    std::optional<int>) { return 1; };
  s.recordInstallation = [](const std::string&, const std::string&, const std::string&) {};
  bool installed = false;
  {
    win::testhooks::ChangeCounter counter(prog, std::atol(std::getenv("TAV_STOP_DIE_AT")), !trace.empty());
    installed = first_install::INSTALUJ(screen, cp::cp1250ToCp852(prog), cp::cp1250ToCp852(data), s).koniec;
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

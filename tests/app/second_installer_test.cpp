// Two installers over one installation: the second is started while the first, stopped right
// after it moved the old program files aside, installs the program files. The runs are
// children of this test program (the program's own assembly, as main() makes it), started
// again for the one test SecondInstallerChild.DISABLED_Run.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/folder_checks.h"
#include "engine/install_services.h"
#include "engine/upgrade_sequence.h"
#include "fixtures/builder.h"
#include "harness/upgrade_harness.h"
#include "library/fileops.h"
#include "platform/core/services.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/events.h"
#include "platform/gui/xbp.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/registry.h"
#include "support/child_process.h"
#include "support/temp_drive.h"

namespace tav {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKit = "C:\\INSTALATOR\\";
constexpr const char* kProgram = "C:\\TAV\\";
constexpr const char* kData = "C:\\TAVDANE\\";

// Time services that stop this process at the pause that follows the moving aside of the old
// program files (tav.exe gone from the program folder), until it is let go on (SIGCONT).
class StopAfterMovingAside : public TimeServices {
 public:
  void pause(int hundredths) override {
    if (!stopped_ && !win::exists(std::string(kProgram) + "tav.exe") &&
        win::exists(std::string(kProgram) + "baza.dbf")) {
      stopped_ = true;
      ::raise(SIGSTOP);
    }
    TimeServices::pause(hundredths);
  }

 private:
  bool stopped_ = false;
};

// The child: the upgrade screen's worker over the installation in TAV_SECOND_ROOT, as main()
// assembles the program; its message boxes (kind, then text, a line each) go to TAV_SECOND_OUT.
// With TAV_SECOND_STOP it stops after the old program files went aside. Exit code 0 for "00".
int childMain() {
  const char* root = std::getenv("TAV_SECOND_ROOT");
  const char* out = std::getenv("TAV_SECOND_OUT");
  if (!root || !out) return 3;
  win::mapDrive('C', root);
  win::setCurrentFolder(kKit);
  std::unique_ptr<win::Registry> registry = win::Registry::atFile(std::string(root) + "/registry.reg");
  win::setRegistry(registry.get());
  harness::assembleProgram();

  gui::Dialog::Options o;
  o.title = "Aktualizacja programu";
  auto* screen = new gui::Dialog(nullptr, {150, 200}, {630, 400}, o);
  screen->show();
  std::ofstream messages(out, std::ios::binary);
  engine::InstallServices s = engine::realInstallServices();
  s.messageBox = [&](std::string_view kind, std::string_view, std::string_view text, const std::vector<std::string>&,
                     std::optional<int>) {
    messages << kind << "\n" << text << "\n" << std::flush;
    return kind < "4" ? 0 : 1;
  };
  s.showTimeEstimate = [](const std::string&, const std::string&) { return true; };
  StopAfterMovingAside stop;
  std::unique_ptr<ScopedTimeServices> stopping;
  if (std::getenv("TAV_SECOND_STOP")) stopping = std::make_unique<ScopedTimeServices>(&stop);
  const std::string result = engine::upgrade_screen::INSTALUJ(screen, kProgram, s).result;
  dbf::workspace().closeAll();
  delete screen;
  win::setRegistry(nullptr);
  return result == "00" ? 0 : 2;
}

// Starts a child over `root`; its messages go to `out`.
pid_t start(const std::string& root, const std::string& out, bool stop) {
  test::Environment env = {{"TAV_SECOND_ROOT", root}, {"TAV_SECOND_OUT", out}};
  if (stop) env.emplace_back("TAV_SECOND_STOP", "1");
  return test::startSelf("SecondInstallerChild.DISABLED_Run", env);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files and folders below a host folder: relative path -> content (a table without its
// date of last update, header bytes 1 to 3; a folder "").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
      continue;
    }
    std::string content = readAll(e.path());
    if (e.path().extension() == ".dbf" && content.size() > 4) content.replace(1, 3, "...");
    out[rel] = content;
  }
  return out;
}

TEST(SecondInstaller, IsRefusedWhileTheFirstInstallsTheProgramFiles) {
  const std::string work = test::newHostFolder("tav_second");
  const std::string pristine = work + "/pristine";
  fs::create_directories(pristine);
  pid_t builder = ::fork();
  if (builder == 0) {
    // Built in a process of its own: the drive map and the tables stay out of this one.
    win::mapDrive('C', pristine);
    fixtures::buildKit(kKit);
    fixtures::InstallOptions o;
    o.firms = 2;
    o.records = 10;
    fixtures::buildInstallation(kProgram, kData, o);
    fs::create_directories(pristine + "/Pulpit");
    fs::create_directories(pristine + "/Menu");
    std::_Exit(0);
  }
  ASSERT_EQ(test::waitChild(builder), 0);
  for (const char* copy : {"alone", "two"}) {
    const std::string cmd = "cp -a '" + pristine + "' '" + work + "/" + copy + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // One uninterrupted run.
  ASSERT_EQ(test::waitGroup(start(work + "/alone", work + "/alone.txt", false)), 0);

  // The first stops once the old program files went aside; the second runs to its end.
  const pid_t first = start(work + "/two", work + "/first.txt", true);
  ASSERT_EQ(test::waitChild(first, true), test::kStopped)
      << "the first installer did not stop after moving the old files aside";
  const int second = test::waitGroup(start(work + "/two", work + "/second.txt", false));
  ::kill(first, SIGCONT);
  EXPECT_EQ(test::waitGroup(first), 0);
  EXPECT_EQ(second, 2);

  EXPECT_EQ(readAll(work + "/second.txt"), "3\n" + std::string(engine::programFolderBusy()) + "\n");
  EXPECT_EQ(readAll(work + "/first.txt"), readAll(work + "/alone.txt"));
  const auto want = snapshot(work + "/alone/TAV"), got = snapshot(work + "/two/TAV");
  for (const auto& [file, content] : want) {
    auto it = got.find(file);
    if (it == got.end()) ADD_FAILURE() << file << " missing";
    else EXPECT_TRUE(it->second == content) << file << " differs";
  }
  for (const auto& [file, content] : got)
    if (!want.count(file)) ADD_FAILURE() << file << " left over";
  EXPECT_TRUE(fs::exists(work + "/two/TAVDANE/install/" + std::string(fixtures::kProgramVersion) + ".zip"));
  if (!HasFailure()) fs::remove_all(work);
}

// The child: one run of the upgrade screen's worker over the installation the environment names.
TEST(SecondInstallerChild, DISABLED_Run) { std::_Exit(childMain()); }

}  // namespace
}  // namespace tav

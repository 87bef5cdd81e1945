#pragma once
// Program start-up and end: the start hooks, the entry routine MAIN, the exit hook, and the
// running-copy check.
#include <functional>
#include <string>
#include <vector>

#include "shell/mainwindow.h"

namespace tav::shell {

// The table drivers, each loaded or built once at start. The defaults succeed;
// tests replace them to see the start-up messages.
struct DriverLoaders {
  std::function<bool()> loadDbf = [] { return true; };
  std::function<bool()> loadNtx = [] { return true; };
  std::function<bool()> buildNtx = [] { return true; };
  std::function<bool()> loadFox = [] { return true; };
  std::function<bool()> loadCdx = [] { return true; };
  std::function<bool()> buildCdx = [] { return true; };
  std::string defaultDriver;  // the driver of a table opened without one: "CDX"
};
DriverLoaders& driverLoaders();

void DBESYS();
void APPSYS();
void STARTINIT();
// The entry: three arguments (program version, database version, working year). Returns
// the program's exit code: 0, or 2 when the arguments are malformed (after saying so).
int MAIN(const std::vector<std::string>& args, const Screens& screens);
void APPEXIT();

// The running-copy check: a process whose image name is TAV.EXE (any case) runs.
bool IS_TAV_RUN();

// The arguments' forms: YY.MM.NNN, 0YY.MM.NNN, YYYY. "" when they are right, otherwise the
// message for the user (CP852).
std::string checkArguments(const std::vector<std::string>& args);

}  // namespace tav::shell

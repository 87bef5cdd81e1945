#include "platform/win/processes.h"

#include <dirent.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/core/codepage.h"
#include "platform/win/registry.h"

namespace tav::win {

namespace {

struct Fake {
  bool active = false;
  std::optional<std::vector<std::string>> names;
};
Fake g_fake;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::optional<std::vector<std::string>> hostImageNames() {
  DIR* dir = opendir("/proc");
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string pid = e->d_name;
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::string cmd = readFile("/proc/" + pid + "/cmdline");
    std::string name = cmd.substr(0, cmd.find('\0'));
    name = name.substr(name.find_last_of("/\\") + 1);  // npos + 1 == 0
    if (name.empty()) {
      name = readFile("/proc/" + pid + "/comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
    }
    if (!name.empty()) names.push_back(cp::utf8ToCp1250(name));
  }
  closedir(dir);
  return names;
}

}  // namespace

ScopedProcessList::ScopedProcessList(std::optional<std::vector<std::string>> names)
    : prevActive_(g_fake.active), prevNames_(std::move(g_fake.names)) {
  g_fake = Fake{true, std::move(names)};
}

ScopedProcessList::~ScopedProcessList() { g_fake = Fake{prevActive_, std::move(prevNames_)}; }

std::optional<std::vector<std::string>> processImageNames() {
  if (g_fake.active) return g_fake.names;
  return hostImageNames();
}

bool isProcessRunning(std::string_view imageName) {
  auto names = processImageNames();
  if (!names) return false;
  for (auto& n : *names)
    if (namesEqualIgnoreCase(n, imageName)) return true;
  return false;
}

}  // namespace tav::win

#include "platform/win/fonts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "platform/win/testhooks.h"

namespace tav::win {

namespace {
std::vector<std::string>& table() {
  static std::vector<std::string> fonts;
  return fonts;
}
// The removals recorded for a test (none while no recorder lives).
std::vector<std::string>* gRemovals = nullptr;
}  // namespace

testhooks::FontRemovals::FontRemovals() { gRemovals = new std::vector<std::string>; }
testhooks::FontRemovals::~FontRemovals() {
  delete gRemovals;
  gRemovals = nullptr;
}
std::vector<std::string> testhooks::FontRemovals::paths() const { return gRemovals ? *gRemovals : std::vector<std::string>{}; }

int addFontResource(std::string_view winPath) {
  if (winPath.empty()) return 0;
  table().emplace_back(winPath);
  return 1;
}

bool removeFontResource(std::string_view winPath) {
  if (gRemovals) gRemovals->emplace_back(winPath);
  auto& fonts = table();
  auto it = std::find_if(fonts.begin(), fonts.end(),
                         [&](const std::string& f) { return namesEqualIgnoreCase(f, winPath); });
  if (it == fonts.end()) return false;
  fonts.erase(it);
  return true;
}

}  // namespace tav::win

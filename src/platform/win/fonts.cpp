#include "platform/win/fonts.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/registry.h"

namespace tav::win {

namespace {
std::vector<std::string>& table() {
  static std::vector<std::string> fonts;
  return fonts;
}
}  // namespace

int addFontResource(std::string_view winPath) {
  if (winPath.empty()) return 0;
  table().emplace_back(winPath);
  return 1;
}

bool removeFontResource(std::string_view winPath) {
  auto& fonts = table();
  auto it = std::find_if(fonts.begin(), fonts.end(),
                         [&](const std::string& f) { return namesEqualIgnoreCase(f, winPath); });
  if (it == fonts.end()) return false;
  fonts.erase(it);
  return true;
}

}  // namespace tav::win

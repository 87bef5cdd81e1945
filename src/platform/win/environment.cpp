#include "platform/win/environment.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/core/codepage.h"
#include "platform/win/registry.h"

namespace tav::win {

std::string getEnv(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) return {};
  const std::string host = cp::cp1250ToUtf8(name);
  if (const char* v = std::getenv(host.c_str())) return cp::utf8ToCp1250(v);
  // Windows finds variables whatever the case of their names.
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos &&
        namesEqualIgnoreCase(cp::utf8ToCp1250(entry.substr(0, eq)), name))
      return cp::utf8ToCp1250(entry.substr(eq + 1));
  }
  return {};
}

}  // namespace tav::win

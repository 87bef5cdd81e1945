// Font removal: the fonts of a folder are taken out of the session's font table before the
// folder's files are deleted.
#include <string>
#include <vector>

#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/win/fileops.h"
#include "platform/win/fonts.h"
#include "release/program/framework.h"
#include "release/program/program.h"

namespace tav::release::program {
namespace {

// The font files of the folder (any case of ".ttf"), as paths with the names lower-cased.
std::vector<std::string> fontsOf(const std::string& folder) {
  std::vector<std::string> fonts;
  for (const win::DirEntry& e : win::listFolder(folder + "*.ttf"))
    fonts.push_back(folder + ascii::lower(e.name));
  return fonts;
}

}  // namespace

bool releaseFonts(const std::string& folder, std::vector<std::string>* held) {
  const std::vector<std::string> fonts = fontsOf(folder);
  for (const std::string& f : fonts)
    if (win::removeFontResource(f) && held) held->push_back(f);
  return !fonts.empty();
}

void USUN_FONTY(const std::string& folder) {
  if (!releaseFonts(folder)) return;
  library::DEL_KAT(folder, "*.*");
  // Fonts that could not be deleted: out of the table and deleted once more.
  const std::vector<std::string> fonts = fontsOf(folder);
  for (const std::string& f : fonts) win::removeFontResource(f);
  for (const std::string& f : fonts) library::DEL_FILE(f);
}

void USUN_STARE_FONTY() {}

}  // namespace tav::release::program

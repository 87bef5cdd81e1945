#pragma once
// The font table of the session: fonts added from files and removed again, as GDI's
// AddFontResource and RemoveFontResource do. Font files are named by Windows paths,
// compared case-insensitively. The table lives as long as the process; fonts that the host
// provides by itself are not in it.
#include <string_view>

namespace tav::win {

// Adds the font file to the table; the number of fonts added (one per call here).
int addFontResource(std::string_view winPath);
// Removes one addition of the font file; true when the table held it.
bool removeFontResource(std::string_view winPath);

}  // namespace tav::win

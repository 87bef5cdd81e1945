#pragma once
// Folder creation and removal. Paths are ANSI (CP1250) Windows paths, with or without a
// trailing "\".
#include <optional>
#include <string_view>

namespace tav::library {

// MAKEDIR: creates a folder with every missing folder above it (UNC, drive and relative paths;
// the server and share of a UNC path are never created). No value (false) for a path that is
// empty once trimmed of blanks and one trailing "\"; otherwise the Windows code of creating
// the full path: 0 when it was created, non-zero when not (also when it existed).
std::optional<int> MAKEDIR(std::string_view dir);

// DEL_ALL_DIR: removes a folder with its files and sub-folders, clearing attributes first, as
// far as the file system allows; what cannot be removed stays with the folders above it.
// Refused (nothing done): a path empty once trimmed, a drive root, a UNC server or share root.
// Symbolic links are removed themselves, never followed.
void DEL_ALL_DIR(std::string_view dir);

// MAKE_URL: writes the Internet-shortcut file "[InternetShortcut]" CR LF "URL=<url>" CR LF.
void MAKE_URL(std::string_view urlFile, std::string_view url);

}  // namespace tav::library

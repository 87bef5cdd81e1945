#pragma once
// Folder creation and removal. Paths are ANSI (CP1250) Windows paths, with or without a
// trailing "\".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The files of the folder `folder` (ending in "\") whose names `named` accepts, as paths, and
// whether the folder holds nothing else: no folder and no file of another name. A folder that
// does not exist holds nothing.
struct NamedFiles {
  std::vector<std::string> files;
  bool nothingElse = true;
};
NamedFiles filesNamed(const std::string& folder, const std::function<bool(std::string_view)>& named);

// Whether the folder `folder` (ending in "\") holds files only, each of a name that `named`
// accepts: its files as paths when it does (none for an empty or missing folder), nullopt when
// it holds anything else.
std::optional<std::vector<std::string>> onlyFilesNamed(const std::string& folder,
                                                       const std::function<bool(std::string_view)>& named);

// MAKE_URL: writes the Internet-shortcut file "[InternetShortcut]" CR LF "URL=<url>" CR LF.
void MAKE_URL(std::string_view urlFile, std::string_view url);

}  // namespace tav::library

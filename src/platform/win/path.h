#pragma once
// Windows paths on the host. The whole system keeps Windows paths ("C:\Tav\", "\\srv\share\x",
// ".\error.log") in the ANSI code page (CP1250); this layer maps them to host paths:
// a drive letter to a host folder (the drive map), UNC roots to a host folder, relative paths
// against the installer's current folder. Existing components are found case-insensitively,
// as on Windows; names are converted CP1250 <-> UTF-8.
//
// Drive map: TAV_DRIVE_<L>=<host dir> sets drive L; by default Z: is the host root "/" and C:
// is $XDG_DATA_HOME/tav/c (or ~/.local/share/tav/c). TAV_UNC_ROOT names the host folder that
// holds UNC servers (\\srv\share\x -> <root>/srv/share/x); without it UNC paths are unmapped.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav::win {

// The host folder of a drive letter (any case), or nullopt when the drive is not mapped.
std::optional<std::string> driveRoot(char letter);
// Maps a drive letter to a host folder (created when missing); an empty host folder unmaps.
void mapDrive(char letter, const std::string& hostDir);
// Letters of the mapped drives, upper case, ascending.
std::vector<char> mappedDrives();
void setUncRoot(const std::string& hostDir);
// Forgets every mapDrive/setUncRoot/setCurrentFolder and reads the map from the environment
// again (at first use the map is read once by itself).
void reloadDriveMap();

// The installer's current folder, a Windows path ending in "\". Defaults to the host's working
// directory expressed on a mapped drive (Z: when nothing closer maps it).
std::string currentFolder();
void setCurrentFolder(std::string_view winFolder);

// A Windows path made absolute against the current folder, with "." and ".." folded, "/" read
// as "\", and trailing blanks and dots dropped as Windows drops them (all of them from the
// last name, one dot from a name before a "\"); nullopt for an empty or malformed path.
std::optional<std::string> absolutePath(std::string_view winPath);

// The host path (UTF-8) of a Windows path: every existing component is found
// case-insensitively; components that do not exist keep the given spelling. nullopt when the
// drive or UNC root is not mapped or the path is malformed.
std::optional<std::string> hostPath(std::string_view winPath);

// The Windows path (CP1250) of a host path when a mapped drive holds it, otherwise on Z:.
std::string windowsPathOf(const std::string& hostPath);

// A folder's trailing "\": whether `path` ends in one; `folder` with one at its end (added when
// missing; "" stays "", a folder not given); `path` without the one at its end (when it has
// one).
bool endsInBackslash(std::string_view path);
std::string withBackslash(std::string_view folder);
std::string withoutBackslash(std::string_view path);

// Windows wildcard match of one name (CP1250), case-insensitive: '*' any run, '?' one
// character; "*.*" also matches names without a dot; "*." matches names without a dot.
bool matchMask(std::string_view mask, std::string_view name);

// Case-insensitive comparison key of a name (CP1250), as Windows compares names.
std::u32string nameKey(std::string_view name);

namespace detail {
// A Windows path resolved to its host path (as hostPath), and whether every component
// exists; `certain` when the layer's names of the last folder looked in answer that without
// a host call (a name found may still be confirmed by one otherwise).
struct Resolved {
  std::string host;
  bool found = false;
  bool certain = false;
};
std::optional<Resolved> resolve(std::string_view winPath);
// The paths resolved as one lookup: the names as they were at its start, for all of them.
std::vector<std::optional<Resolved>> resolveAll(std::span<const std::string> winPaths);
// The names of folders are kept after a lookup has listed them: the file layer tells of each
// name it makes (a file or folder created, the target of a rename) or takes away (deleted,
// the source of a rename) by host path.
void noteCreated(const std::string& hostPath);
void noteRemoved(const std::string& hostPath);
// Forgets every kept name (a test that changes folders behind the layer's back).
void forgetNames();
}  // namespace detail

}  // namespace tav::win

#pragma once
// File and folder operations on Windows paths (CP1250), with Windows results.
//
// Attribute letters, as this layer maps them onto the host:
//   D  a folder (also a symbolic link to a folder; DirEntry::link tells them apart)
//   R  no write permission for the owner (set: chmod a-w; clear: chmod u+w). Honoured by
//      the layer even for root: erasing or writing such a file fails with 5.
//   H  the name begins with "." (cannot be set or cleared)
//   S, A  never set (setting or clearing them is accepted and does nothing)
// An ordinary file thus reports "" and an ordinary folder exactly "D".
//
// Results are Windows error codes (0 success; see WinError in file.h): a file held by an open
// (of any process) cannot be erased, renamed or overwritten (32).
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/file.h"

namespace tav::win {

struct DirEntry {
  std::string name;   // CP1250, as listed (the name to reach the entry with)
  std::string attrs;  // letters in the order R H S A D
  std::uint64_t size = 0;
  std::time_t modified = 0;
  bool link = false;  // a symbolic link (never followed by recursive walks)
};

bool exists(std::string_view winPath);    // a file or a folder
// Whether any of the paths is a file or a folder, looked up together (one look at what
// changed in their folders).
bool existsAny(std::span<const std::string> winPaths);
bool isFolder(std::string_view winPath);  // a folder (or a link to one)
bool isLink(std::string_view winPath);    // a symbolic link (to anything)
std::optional<std::string> attributes(std::string_view winPath);
// `changes` holds pairs like "-R-H-S" or "+R"; 0 or a Windows code.
int setAttributes(std::string_view winPath, std::string_view changes);
std::optional<std::uint64_t> fileSize(std::string_view winPath);
std::optional<std::time_t> fileTime(std::string_view winPath);  // last write

// True when both paths name one existing file (any spelling, or a hard link).
bool isSameFile(std::string_view a, std::string_view b);
// A name for a new file in `winFolder` ("" for the current folder; a folder ending in "\"
// or a drive "C:"): the folder followed by a name that no entry there has yet.
std::string temporaryNameIn(std::string_view winFolder);
// Whether `name` (a file name without its folder) has the form of the names temporaryNameIn
// gives: "~tav", the process and a count in hexadecimal joined by "_", ".tmp" (any case).
bool isTemporaryName(std::string_view name);

int erase(std::string_view winPath);
// Renames or moves a file or folder. An existing target gives 183 unless `replaceExisting`
// (files only); renaming onto a different spelling of the same name changes its case.
int rename(std::string_view from, std::string_view to, bool replaceExisting = false);
// Removes one name of a file that has others (a hard link), also while opens hold the file
// (they hold it under its other names); the only name of a file goes as erase() removes it.
int eraseName(std::string_view winPath);
// Gives an existing file a second name (a hard link; the file keeps one contents under both):
// 0, 183 when the name exists, 17 across volumes, 1 where the volume has no such links, or
// another Windows code.
int link(std::string_view existing, std::string_view newName);
// Copies a file over any existing target, keeping the source's time and read-only attribute;
// throws RuntimeError (osCode: the Windows code) on failure.
void copy(std::string_view from, std::string_view to);
// The same, the data read and written in pieces of `kCopyPiece` bytes with `eachPiece` called
// after each (long copies that let other work go on between the pieces).
inline constexpr std::size_t kCopyPiece = std::size_t(256) << 10;
void copy(std::string_view from, std::string_view to, const std::function<void()>& eachPiece);
int mkdir(std::string_view winPath);  // one level: 0, 183 exists, 3 path not found, 5
int rmdir(std::string_view winPath);  // empty folder: 0, 145 not empty, 2, 3, 5, 267

// The entries of a folder matching a mask ("C:\tav\*.dbf", ".\str\*.*"; a path without a mask
// lists "*.*"). Plain files are always listed; entries with D, H or S only when `filter` holds
// each of their letters ("D", "DHS"). With "D", a folder other than a drive root also lists
// "." and "..", as on Windows. Entries come sorted by name, case-insensitively. A host name
// holding a "\" is not listed: no Windows path names it.
// An unreadable or missing folder lists nothing.
std::vector<DirEntry> listFolder(std::string_view folderAndMask, std::string_view filter = "");

// Drive types, as Windows numbers them.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};
struct DriveInfo {
  char letter;  // upper case
  int type;     // DriveType
};
// The mapped drives with their types, from the host file system holding each root.
std::vector<DriveInfo> driveList();
int driveType(char letter);

}  // namespace tav::win

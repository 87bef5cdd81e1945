#pragma once
// Shell links: .lnk files in the Shell Link binary format (MS-SHLLINK).
//
// A link is written with a ShellLinkHeader, a LinkInfo that names the target (a drive path
// as VolumeID + LocalBasePath, a UNC path as CommonNetworkRelativeLink + CommonPathSuffix,
// in the ANSI code page), the string data in UTF-16 (description, relative path for a
// target that is neither, working folder, arguments, icon location) and the terminal block.
// Every text here is ANSI (CP1250), as the system passes it.
#include <optional>
#include <string>
#include <string_view>

namespace tav::win {

struct ShellLink {
  std::string target;        // Windows path of the target
  std::string arguments;
  std::string workingDir;
  std::string description;
  std::string iconLocation;
  int iconIndex = 0;
};

// The file's bytes; nullopt when a text is too long for the format (65535 characters).
std::optional<std::string> encodeShellLink(const ShellLink& link);
// nullopt when the bytes are no shell link. A target given only by an item ID list is "".
std::optional<ShellLink> decodeShellLink(std::string_view bytes);

// Writes the link file (a Windows path), replacing an existing one; false when it cannot be
// written (through the file layer: a busy file or a read-only folder refuses it).
bool createShellLink(std::string_view linkFile, const ShellLink& link);
// The link read back; nullopt when the file cannot be read or is no shell link.
std::optional<ShellLink> readShellLink(std::string_view linkFile);

}  // namespace tav::win

/*
 * Creates and removes folder trees through the win:: layer. MAKEDIR builds a path level by level
 * after its fixed start. DEL_ALL_DIR makes the path absolute, refuses roots, removes a link alone,
 * and otherwise empties the tree depth-first through removeTree. filesNamed sorts a folder's
 * entries with the caller's predicate, and onlyFilesNamed turns that into files or nothing.
 */
#include "library/folders.h"

#include <string>
#include <utility>

#include "library/fileops.h"
#include "library/texts.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"

namespace tav::library {
namespace {

// `abs` (absolute, no trailing "\") is a drive root or a UNC server or share.
bool isRoot(std::string_view abs) {
  // "C:" is a root. "\\srv" and "\\srv\share" hold at most one "\" after the leading pair and are
  // roots; "\\srv\share\dir" is not.
  if (abs.size() <= 3 && abs.size() >= 2 && abs[1] == ':') return true;
  if (abs.substr(0, 2) == "\\\\") {
    std::size_t seps = 0;
    for (char c : abs.substr(2)) seps += c == '\\';
    return seps <= 1;
  }
  return false;
}

void removeTree(const std::string& dir) {
  // Depth-first: each entry goes before the folder itself, and read-only, hidden and system
  // attributes are cleared before the erase.
  for (const auto& entry : win::listFolder(dir + "\\*.*", "DHS")) {
    if (entry.name == "." || entry.name == "..") continue;
    std::string path = dir + "\\" + entry.name;
    if (entry.link) {
      // The link goes, whatever it points to stays.
      if (entry.attrs.find('D') != std::string::npos) win::rmdir(path);
      else win::erase(path);
      continue;
    }
    win::setAttributes(path, "-R-H-S");
    if (entry.attrs.find('D') != std::string::npos) removeTree(path);
    else DEL_FILE(path);
  }
  win::rmdir(dir);
}

}  // namespace

std::optional<int> MAKEDIR(std::string_view dir) {
  std::string path = trim(dir);
  if (path.empty()) return std::nullopt;
  if (win::endsInBackslash(path)) {
    path = trim(win::withoutBackslash(path));
    if (path.empty()) return std::nullopt;
  }
  std::string prefix;
  std::string_view rest = path;
  // Only "\\" is kept as the fixed start of a UNC path, so the loop also tries the server and
  // share levels; their results are ignored.
  if (rest.substr(0, 2) == "\\\\") {
    prefix = "\\\\";
    rest.remove_prefix(2);
  } else if (rest.size() >= 3 && rest.substr(1, 2) == ":\\") {
    prefix = std::string(rest.substr(0, 3));
    rest.remove_prefix(3);
  }
  // For "C:\a\b\c", the loop creates "C:\a" and "C:\a\b" and ignores their results, so existing
  // levels do not stop it. The code returned is that of "C:\a\b\c".
  for (auto slash = rest.find('\\'); slash != std::string_view::npos; slash = rest.find('\\')) {
    prefix += rest.substr(0, slash);
    win::mkdir(prefix);
    prefix += '\\';
    rest.remove_prefix(slash + 1);
  }
  return win::mkdir(prefix + std::string(rest));
}

void DEL_ALL_DIR(std::string_view dir) {
  std::string path = trim(dir);
  path = win::withoutBackslash(path);
  if (trim(path).empty()) return;
  // The routine works on folder + "\": "C:\" trimmed to "C:" still names the root.
  auto abs = win::absolutePath(path + "\\");
  if (!abs) return;
  while (abs->size() > 1 && abs->back() == '\\') abs->pop_back();
  if (isRoot(*abs)) return;
  if (win::isLink(*abs)) {
    // The folder named is itself a link: only the link goes.
    win::rmdir(*abs);
    return;
  }
  removeTree(*abs);
}

NamedFiles filesNamed(const std::string& folder, const std::function<bool(std::string_view)>& named) {
  NamedFiles r;
  for (const win::DirEntry& e : win::listFolder(folder + "*.*", "DHS")) {
    if (e.name == "." || e.name == "..") continue;
    // A sub-folder or an unaccepted name clears nothingElse, yet the loop goes on collecting
    // accepted files.
    if (e.attrs.find('D') == std::string::npos && named(e.name)) r.files.push_back(folder + e.name);
    else r.nothingElse = false;
  }
  return r;
}

std::optional<std::vector<std::string>> onlyFilesNamed(const std::string& folder,
                                                       const std::function<bool(std::string_view)>& named) {
  NamedFiles r = filesNamed(folder, named);
  if (!r.nothingElse) return std::nullopt;
  return std::move(r.files);
}

void MAKE_URL(std::string_view urlFile, std::string_view url) {
  std::string text = "[InternetShortcut]\r\nURL=";
  text += url;
  text += "\r\n";
  // The result of WRITEFILE is not passed on, so the caller cannot tell a failed write.
  WRITEFILE(urlFile, text);
}

}  // namespace tav::library

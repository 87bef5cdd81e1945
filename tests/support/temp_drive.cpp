#include "support/temp_drive.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/win/path.h"
#include "platform/win/testhooks.h"

namespace fs = std::filesystem;

namespace tav::test {

std::string newHostFolder(std::string_view prefix) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

TempDrive::TempDrive(char letter) : letter_(letter), host_(newHostFolder("tavdrive-")) {
  previousRoot_ = win::driveRoot(letter).value_or("");
  previousCurrent_ = win::currentFolder();
  win::mapDrive(letter, host_);
}

TempDrive::TempDrive(char letter, const OnlyDrive& only) : TempDrive(letter) {
  for (char l : win::mappedDrives())
    if (l != letter) hidden_.emplace_back(l, win::driveRoot(l).value_or(""));
  for (const auto& [l, root] : hidden_) win::mapDrive(l, "");
  const std::string current = only.currentFolder.empty() ? win() : only.currentFolder;
  makeDir(current.substr(3));
  win::setCurrentFolder(current);
}

TempDrive::~TempDrive() {
  win::testhooks::clearReadOnlyFolders();
  win::mapDrive(letter_, previousRoot_);
  for (const auto& [l, root] : hidden_) win::mapDrive(l, root);
  win::setCurrentFolder(previousCurrent_);
  std::error_code ec;
  // Read-only files and folders must be writable again before the tree can go.
  for (auto it = fs::recursive_directory_iterator(host_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(host_, ec);
}

std::string TempDrive::win(std::string_view rel) const {
  return std::string{letter_, ':', '\\'} + std::string(rel);
}

std::string TempDrive::host(std::string_view rel) const {
  std::string r(rel);
  for (char& c : r)
    if (c == '\\') c = '/';
  return host_ + "/" + r;
}

void TempDrive::write(std::string_view rel, std::string_view content) const {
  fs::path p = host(rel);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
}

std::string TempDrive::read(std::string_view rel) const {
  std::ifstream in(host(rel), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDrive::has(std::string_view rel) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(host(rel), ec));
}

void TempDrive::makeDir(std::string_view rel) const { fs::create_directories(host(rel)); }

std::vector<std::string> TempDrive::names(std::string_view rel) const {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(host(rel))) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void TempDrive::makeReadOnly(std::string_view rel) const {
  fs::permissions(host(rel), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

}  // namespace tav::test

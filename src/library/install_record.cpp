/*
 * Records one working year's installation. Inside one registry batch it writes the product key and
 * the uninstall entry under HKEY_CURRENT_USER, and after the batch it makes the desktop and
 * start-menu shortcuts. openRecordKey chooses the key that is written, and setText and setNumber
 * lay out the value bytes. formatted renders the single local time read at the start, and
 * linkPointsTo decides whether an existing desktop link stays.
 */
#include "library/install_record.h"

#include <cstdio>
#include <ctime>

#include "library/fileops.h"
#include "library/folders.h"
#include "library/workstation.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "platform/win/fileops.h"
#include "platform/win/registry.h"
#include "platform/win/shell_link.h"
#include "platform/core/settings.h"

namespace tav::library {

namespace {

// One key as the registry key class reaches it: opened, else created, then moved down into
// its sub-key `sub` when that exists. 0 when it can be neither opened nor created.
win::HKey openRecordKey(win::Registry& reg, std::string_view path, std::string_view sub) {
  // An existing key is opened first; creation is tried only when the open fails. When both fail
  // the result is 0 and the caller skips every value of that key.
  win::HKey key = 0;
  if (reg.openKey(win::HKEY_CURRENT_USER, path, win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS &&
      reg.createKey(win::HKEY_CURRENT_USER, path, win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS)
    return 0;
  win::HKey down = 0;
  // The sub-key is only opened, never created. When it opens, the parent is closed, so exactly one
  // handle comes back and the caller must close it.
  if (reg.openKey(key, sub, win::KEY_ALL_ACCESS, &down) == win::ERROR_SUCCESS) {
    reg.closeKey(key);
    return down;
  }
  return key;
}

// A text as the registry key class writes it: REG_SZ with its terminating zero.
void setText(win::Registry& reg, win::HKey key, std::string_view name, std::string_view text) {
  std::string data(text);
  // The explicit zero makes the byte count include the terminator, so a four-character year is
  // written as 5 bytes.
  data += '\0';
  reg.setValue(key, name, win::REG_SZ, reinterpret_cast<const unsigned char*>(data.data()),
               std::uint32_t(data.size()));
}

void setNumber(win::Registry& reg, win::HKey key, std::string_view name, std::uint32_t n) {
  // Low byte first, as REG_DWORD is stored: 1 becomes 01 00 00 00.
  const unsigned char data[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  reg.setValue(key, name, win::REG_DWORD, data, 4);
}

std::string formatted(const std::tm& t, const char* format) {
  // 32 bytes hold both formats used here: 19 and 8 characters plus the zero.
  char buf[32];
  std::strftime(buf, sizeof buf, format, &t);
  return buf;
}

bool linkPointsTo(std::string_view linkFile, std::string_view target) {
  auto link = win::readShellLink(linkFile);
  // A link that cannot be read counts as not pointing to the target, so it is replaced.
  return link && win::namesEqualIgnoreCase(link->target, target);
}

}  // namespace

void REJESTRY(std::string_view programDir, std::string_view dataDir, std::string_view yearText,
              const InstallationRun& run) {
  const std::string progDir(programDir);
  const std::string year(yearText);
  // One reading of the clock feeds both Data_instalacji and InstallDate, so the two always agree.
  const std::tm now = localNow();

  win::Registry& reg = win::registry();
  reg.batch([&] {
    // The product key.
    if (win::HKey key = openRecordKey(reg, "Software\\Quendris\\Tav\\" + year, year)) {
      // The empty value name sets the key's default value.
      setText(reg, key, "", "Parametry instalacyjne TAV");
      setText(reg, key, "Data_instalacji", formatted(now, "%Y.%m.%d/%H:%M:%S"));
      setText(reg, key, "Rok", year);
      setText(reg, key, "Program", progDir);
      setText(reg, key, "Baza", dataDir);
      setText(reg, key, "Wersja_Programu", run.wersja_p);
      setText(reg, key, "Wersja_Bazy", run.wersja_b);
      reg.closeKey(key);
    }
    // The uninstall entry.
    const std::string entry = "TAV" + year;
    if (win::HKey key = openRecordKey(
            reg, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + entry, entry)) {
      setText(reg, key, "DisplayName", "Tav wersja " + run.wersja_p);
      setText(reg, key, "DisplayVersion", run.wersja_p);
      setText(reg, key, "Publisher", "Quendris");
      setText(reg, key, "InstallDate", formatted(now, "%Y%m%d"));
      setText(reg, key, "InstallLocation", progDir);
      setNumber(reg, key, "NoModify", 1);
      setNumber(reg, key, "NoRepair", 1);
      // progDir ends in a backslash, so the file name is appended directly.
      setText(reg, key, "QuietUninstallString", progDir + "un_tav.exe");
      setText(reg, key, "UninstallString", progDir + "un_tav.exe");
      reg.closeKey(key);
    }
  });

  // The shortcut to the program.
  win::ShellLink link;
  link.target = progDir + "tav.exe";
  link.workingDir = progDir;
  link.description = " Program TAV na rok " + year;
  // The arguments are set only when a network name is configured; otherwise the link has none.
  if (!settings().nazwa_sieciowa.empty()) link.arguments = "/N" + cp::cp852ToCp1250(NERKA());

  // On the desktop, unless one there already points to the program.
  if (!run.cPulpit.empty()) {
    const std::string file = run.cPulpit + "Tav " + year + ".lnk";
    // A missing file skips the link read. An existing link whose target differs by more than case
    // is deleted and made again.
    if (!win::exists(file) || !linkPointsTo(file, link.target)) {
      DEL_FILE(file);
      win::createShellLink(file, link);
    }
  }
  // In the start menu.
  if (!run.cMenu.empty()) {
    const std::string folder = run.cMenu + "Quendris\\Tav-" + year;
    MAKEDIR(folder);
    // MAKEDIR reports nothing here, so the folder is checked before the link is written. Unlike
    // the desktop link, this one is rewritten on every run.
    if (win::isFolder(folder)) win::createShellLink(folder + "\\Tav-" + year + ".lnk", link);
  }
}

}  // namespace tav::library

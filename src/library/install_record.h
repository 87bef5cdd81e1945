#pragma once
// The installation record of one working year: the product's registry key, the uninstall
// entry of the control panel and the two shortcuts that start the program (REJESTRY).
#include <string>
#include <string_view>

namespace tav::library {

// The run-wide values that the record reads (the shell's run-wide variables of the same
// names); the workstation-name override is the run setting `nazwa_sieciowa` (settings.h).
struct InstallationRun {
  std::string wersja_p;  // program version being installed, YY.MM.NNN
  std::string wersja_b;  // database version this installer produces, 0YY.MM.NNN
  std::string cPulpit;   // desktop folder ending in "\", or "" (no desktop shortcut)
  std::string cMenu;     // start-menu programs folder ending in "\", or "" (no menu shortcut)
};

// REJESTRY: records the installation of the program folder `programDir` and the database
// folder `dataDir` (both ANSI, ending in "\") for the year `yearText` (four characters):
//  - HKEY_CURRENT_USER\Software\Quendris\Tav\<yearText> (its sub-key <yearText> when that exists;
//    sub-keys are never created): the default value "Parametry instalacyjne TAV",
//    Data_instalacji "yyyy.mm.dd/hh:mm:ss", Rok, Program, Baza, Wersja_Programu, Wersja_Bazy,
//    all REG_SZ;
//  - HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\TAV<yearText> (its
//    sub-key TAV<yearText> when that exists): DisplayName "Tav wersja <wersja_p>", DisplayVersion,
//    Publisher "Quendris", InstallDate yyyymmdd, InstallLocation, NoModify and NoRepair
//    (REG_DWORD 1), QuietUninstallString and UninstallString (programDir + "un_tav.exe");
//  - the desktop link cPulpit + "Tav <yearText>.lnk", made when cPulpit is not empty and the link
//    is missing or its target is not programDir + "tav.exe" (compared without regard to case;
//    a link with that target is left as it is);
//  - the start-menu link cMenu + "Quendris\Tav-<yearText>\Tav-<yearText>.lnk", made anew every time
//    when cMenu is not empty (the folder created with all missing levels).
// Both links: target programDir + "tav.exe", working folder programDir, description
// " Program TAV na rok <yearText>", arguments "/N" + the workstation identifier in ANSI when
// settings().nazwa_sieciowa is not empty, else none.
// The registry is written as one change of the store (its file written once). Nothing is
// reported: whatever cannot be written stays unwritten and the routine returns normally.
void REJESTRY(std::string_view programDir, std::string_view dataDir, std::string_view yearText,
              const InstallationRun& run);

}  // namespace tav::library

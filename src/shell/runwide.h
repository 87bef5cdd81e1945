#pragma once
// The run-wide variables that MAIN declares and every screen reads (the workstation-name
// override nazwa_sieciowa, which the library reads too, is a run setting:
// platform/core/settings.h).
#include <string>

#include "shell/licznik.h"

namespace tav::shell {

struct RunWide {
  std::string wersja_p;   // program version of the kit, YY.MM.NNN
  std::string wersja_b;   // database version produced, 0YY.MM.NNN
  std::string roczek;     // working year, four digits
  std::string cPulpit;    // desktop folder ("\" at the end) or ""
  std::string cMenu;      // start-menu programs folder or ""
  std::string cProgram;   // previous installation's program folder (CP852) or ""
  std::string cBaza;      // previous installation's database folder (CP852) or ""
  std::string cTAV;       // the upgrade screen's copy of cProgram
  int fh8 = 8, fh9 = 9, fh10 = 10, fh11 = 11, fh12 = 12;  // font sizes in points
  std::string lpp_alfabet;
  int h_org = 370;        // reference height of the screen layout
  LicznikFrame licznik;   // the program's one progress frame (LICZNIK)
};

RunWide& rw();

}  // namespace tav::shell

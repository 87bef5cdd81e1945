#include "shell/startup.h"

#include <cctype>
#include <cstdio>

#include "library/fileops.h"
#include "library/texts.h"
#include "library/workstation.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/collation.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/gui/alert.h"
#include "platform/win/environment.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "platform/win/processes.h"
#include "tables/table_access.h"
#include "shell/alarm.h"
#include "shell/helpers.h"
#include "shell/runwide.h"
#include "shell/xbpreg.h"

namespace tav::shell {

using namespace tav::literals;

DriverLoaders& driverLoaders() {
  static DriverLoaders s;
  return s;
}

void DBESYS() {
  RunSettings& s = settings();
  s.dateFormat = s.century ? "yyyy.mm.dd" : "yy.mm.dd";
  collation::weights();  // the Polish collation: the run's order of texts
  DriverLoaders& e = driverLoaders();
  const std::pair<const std::function<bool()>*, std::string_view> steps[] = {
      {&e.loadDbf, "Nie mogę załadować DBF-DBE"_852},
      {&e.loadNtx, "Nie mogę załadować NTX-DBE"_852},
      {&e.buildNtx, "Nie mogę utworzyć DBF-NTX (engine)"_852},
      {&e.loadFox, "Nie mogę załadować FOX-DBE"_852},
      {&e.loadCdx, "Nie mogę załadować CDX-DBE"_852},
      {&e.buildCdx, "Nie mogę utworzyć FOX-CDX (engine)"_852},
  };
  for (const auto& [step, message] : steps)
    if (!(*step) || !(*step)()) gui::alertBox(message);
  e.defaultDriver = "CDX";
  // Appends that wait for a lock pump the window events between their retries.
  tables::setEventPump([] { return NIC(); });
}

void APPSYS() {}

void STARTINIT() {
  RunSettings& s = settings();
  s.typeAhead = 100;
  s.century = true;
  s.dateFormat = "yyyy.mm.dd";
  s.decimals = 0;
  s.deletedHidden = true;
  s.exact = true;
  s.softSeek = true;
  s.exclusive = true;
}

bool IS_TAV_RUN() {
  auto names = win::processImageNames();
  if (!names) return false;
  pauseHundredths(50);
  for (const std::string& n : *names) {
    std::string t = library::trim(n);
    if (ascii::upper(t) == "TAV.EXE") return true;
  }
  return false;
}

namespace {

// A text of digits and points in the given shape ('9' a digit, '.' a point).
bool hasForm(std::string_view s, std::string_view form) {
  if (s.size() != form.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (form[i] == '9' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i])
      return false;
  }
  return true;
}

std::string textOf(const RegValue& v) { return v.isText() ? v.text() : std::string(); }

// The desktop is writable: a new file under a name that nothing there has is written and
// deleted; a file of the user's is never touched.
bool desktopWritable(const std::string& desktop) {
  const std::string probe = win::temporaryNameIn(desktop);
  bool written = guarded([&] {
    win::File f = win::File::open(probe, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateNew);
    const std::string_view text = "Ala ma kota";
    f.writeAt(0, text.data(), text.size());
    f.close();
  });
  if (!win::exists(probe)) return false;
  library::DEL_FILE(probe);
  return written;
}

}  // namespace

namespace {
constexpr int kWrongArguments = 2;  // the exit code of a start with wrong arguments
}  // namespace

std::string checkArguments(const std::vector<std::string>& args) {
  if (args.size() >= 3 && hasForm(args[0], "99.99.999") && hasForm(args[1], "099.99.999") &&
      hasForm(args[2], "9999"))
    return {};
  std::string given;
  for (const std::string& a : args) given += (given.empty() ? "" : " ") + a;
  return std::string(
             "Program instalacyjny uruchomiono z błędnymi parametrami:;"_852) +
         (given.empty() ? std::string("(brak)") : given) +
         std::string(";Oczekiwane: wersja programu RR.MM.NNN, wersja bazy 0RR.MM.NNN, rok RRRR;"
                     "(np. 26.01.040 026.01.040 2026)."_852);
}

int MAIN(const std::vector<std::string>& args, const Screens& screens) {
  // The run-wide variables, from scratch.
  RunWide& v = rw();
  v = RunWide{};
  // The run's settings: dates, decimals, deleted records hidden, tables opened exclusively.
  STARTINIT();
  // The arguments, checked before they name registry keys and folders.
  if (std::string wrong = checkArguments(args); !wrong.empty()) {
    std::string text = wrong;
    for (char& c : text)
      if (c == ';') c = '\n';
    // Also on standard error, for a start from a script or a terminal.
    std::fprintf(stderr, "%s\nexit code %d\n", cp::cp852ToUtf8(text).c_str(), kWrongArguments);
    gui::alertBox(text);
    return kWrongArguments;
  }
  v.wersja_p = args[0];
  v.wersja_b = args[1];
  settings().roczek = args[2];
  // No folders and no workstation name yet.
  v.cPulpit = v.cMenu = v.cProgram = v.cBaza = v.cTAV = "";
  settings().nazwa_sieciowa.clear();
  // The previous run's list of failed firms.
  library::DEL_FILE(".\\error.log");
  // Not beside a running Tav.
  while (IS_TAV_RUN()) {
    std::vector<std::string> buttons{std::string("Kontynuuję"_852), std::string("Rezygnuję"_852)};
    int r = ALARM(AlarmWhere::screen(), "5", "Uwaga!!",
                  "Program instalacyjny wymaga zamknięcia;wszystkich programów TAV!;Czy kontynuujesz instalację?"_852,
                  &buttons);
    if (r != 1) return 0;
  }
  // A registry store that cannot be read is not taken for "nothing installed": the user is
  // told (the error box and the error log), and the store, whose every call now fails, is
  // never written over.
  if (long state = win::registry().state(); state != win::ERROR_SUCCESS)
    handleUnguardedError(RuntimeError(
        std::string("Nie można odczytać rejestru (zapis poprzedniej instalacji).;"
                    "Rejestr nie zostanie zmieniony."_852),
        "REGISTRY", win::registry().location(), 0, int(state), "WIN"));
  // The desktop and start-menu folders.
  XbpReg shell("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
  if (shell.status()) {
    v.cPulpit = textOf(shell.getValue("Desktop"));
    v.cMenu = textOf(shell.getValue("Programs"));
  } else if (std::string profile = win::getEnv("USERPROFILE"); !profile.empty()) {
    if (win::isFolder(profile + "\\Desktop")) v.cPulpit = profile + "\\Desktop";
    const std::string menu = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    if (win::isFolder(menu)) v.cMenu = menu;
  }
  // The previous installation of this year.
  XbpReg product("HKEY_CURRENT_USER\\Software\\Quendris\\Tav\\" + settings().roczek);
  bool hasProgram = false;
  if (product.status()) {
    for (const std::string& k : product.keyList())
      if (win::namesEqualIgnoreCase(k, settings().roczek)) {
        product.moveDown(k);
        break;
      }
    RegValue program = product.getValue("Program");
    hasProgram = program.isText();
    v.cProgram = textOf(program);
    v.cBaza = textOf(product.getValue("Baza"));
  }
  // A desktop that cannot be written gets no shortcut later.
  if (!v.cPulpit.empty()) {
    v.cPulpit = win::withBackslash(v.cPulpit);
    if (!desktopWritable(v.cPulpit)) v.cPulpit.clear();
  }
  // The folders end in "\"; the installation's folders are kept only when its program is
  // recorded, and shown in the screens' code page.
  v.cMenu = win::withBackslash(v.cMenu);
  v.cProgram = win::withBackslash(v.cProgram);
  v.cBaza = win::withBackslash(v.cBaza);
  if (product.status() && !hasProgram) v.cProgram = v.cBaza = "";
  v.cProgram = cp::cp1250ToCp852(v.cProgram);
  v.cBaza = cp::cp1250ToCp852(v.cBaza);
  // The main window and its loop.
  v.h_org = 370;
  MainWindow main(screens);
  v.lpp_alfabet = collation::lppAlphabet();
  main.run();
  return 0;
}

void APPEXIT() {
  dbf::Workspace& ws = dbf::workspace();
  for (const std::string& alias : ws.aliases()) {
    guarded(
        [&] {
          if (dbf::Table* t = ws.find(alias)) t->commit();
          ws.close(std::string_view(alias));
        },
        [&] {
          // The area's unwritten changes are dropped and the area closed all the same.
          guarded([&] {
            if (dbf::Table* t = ws.find(alias)) t->rollback();
          });
          guarded([&] { ws.close(std::string_view(alias)); });
        });
  }
}

}  // namespace tav::shell

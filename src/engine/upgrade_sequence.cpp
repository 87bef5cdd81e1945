#include "engine/upgrade_sequence.h"

#include <optional>

#include "platform/core/settings.h"
#include "engine/database_driver.h"
#include "engine/folder_checks.h"
#include "engine/module_values.h"
#include "engine/timing.h"
#include "engine/version.h"
#include "library/exchange_log.h"
#include "library/fileops.h"
#include "library/program_hold.h"
#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "tables/table_access.h"

namespace tav::engine::upgrade_screen {

using namespace tav::literals;

namespace {

// Program versions compare by value (YY.MM.NNN); a damaged one sorts lowest.
Version programVersion(std::string_view text) { return Version::parseOrLowest(text); }

std::string display(std::string_view ansi) { return cp::cp1250ToCp852(ansi); }

// The files of an installed program.
bool holdsProgram(const std::string& prog) { return holdsAll(prog, {"ot4xb.dll", "baza.dbf", "wersja.dbf"}); }

// Whether the program folder's temp\ holds an installer's work: the hold's file of a running
// (or stopped) installer, or an exchange, which may have the program's files aside.
bool holdsInstallerWork(const std::string& prog) {
  const std::string temp = prog + "temp\\";
  if (win::exists(temp + library::kProgramHoldName)) return true;
  for (const win::DirEntry& e : win::listFolder(temp + "~tav*.tmp", "D"))
    if (library::isExchange(temp, e.name)) return true;
  return false;
}

// What the stages of an upgrade share: the screen and its services, the hold on the program
// folder, what the version tables hold and the outcome so far. A stage that ends the upgrade
// returns false, `out` then being what INSTALUJ returns.
struct Upgrade {
  Upgrade(gui::Dialog* d, const InstallServices& services) : dialog(d), s(services) {}
  gui::Dialog* dialog;
  const InstallServices& s;
  Outcome out;
  std::optional<library::ProgramFolderHold> hold;
  std::string databaseVersion;  // the database's version, the program's it records, its flag
  std::string recordedVersion;
  bool finished = false;
  std::string ksef;  // the e-invoice exchange program
  ProgressWindow w;
  double start = 0;  // the start of the database's upgrade (seconds since midnight)

  // A refusal with its message: the focus back to the field.
  bool stop(std::string_view title, std::string_view text, std::optional<int> timeout = std::nullopt) {
    s.messageBox("3", title, text, {}, timeout);
    out.koniec = false;
    out.focus = Outcome::Focus::Field;
    return false;
  }
  // An end whose message, if any, is told already.
  bool end(Outcome::Focus focus) {
    out.focus = focus;
    return false;
  }
  const std::string& prog() const { return out.programDir; }
  const std::string& db() const { return out.dataDir; }
};

// The program folder from the field, under the hold, with the program in it.
bool takeProgramFolder(Upgrade& u, const std::string& folderText) {
  u.out.programDir = folderOfField(folderText);
  const std::string& prog = u.prog();
  if (prog.empty())
    return u.stop("Katalog Programu"_852, "Nie wprowadzono katalogu, z bieżącą wersją TAV"_852);

  auto withoutProgram = [&] {
    return u.stop("Błąd katalogu"_852,
                  "Wskazany katalog z bieżącym Programem nie zawiera;Programu TAV w wersji Windows"_852);
  };
  // A folder without a program, and without an installer's work that may have put it aside,
  // is refused before the hold: nothing is made in a folder the user merely typed.
  if (!holdsProgram(prog) && !holdsInstallerWork(prog)) return withoutProgram();

  // One installer at a time works on a program folder: the program files, the registry record
  // and the kit archive are done under its hold.
  u.hold.emplace(prog);
  if (u.hold->state() == library::ProgramFolderHold::State::Busy)
    return u.stop("Katalog Programu"_852, programFolderBusy());

  // An installation of program files that a stopped run left half done is undone first: the
  // folder then holds the whole previous program again.
  library::finishExchanges(prog + "temp\\");

  if (!holdsProgram(prog)) return withoutProgram();
  if (!u.hold->held())
    return u.stop("Katalog Programu"_852,
                  std::string("Nie można otworzyć pliku;"_852) + display(u.hold->file()));
  return true;
}

// The program folder's version table: its working year, and the installed program's version
// not above the kit's, not below the lowest upgraded.
bool checkProgramVersion(Upgrade& u) {
  const std::string& prog = u.prog();
  if (!tables::S_OTWORZ(prog, "wersja.dbf", "wer"))
    return u.stop("Katalog Programu"_852,
                  std::string("Nie można otworzyć pliku;"_852) + display(prog) + "wersja.dbf");
  const std::string progYear = fieldText("wer", "rok");
  if (progYear != settings().roczek) {
    u.s.messageBox("3", "Błąd"_852, std::string("Wskazany program obowiązuje w roku "_852) + progYear, {},
            std::nullopt);
    tables::ZAMKNIJ("wer");
    return u.end(Outcome::Focus::Field);
  }
  const std::string installed = fieldText("wer", "tav");
  tables::ZAMKNIJ("wer");

  if (programVersion(installed) > programVersion(shell::rw().wersja_p))
    return u.stop("Błędna wersja"_852,
                  std::string("Instalowana wersja TAV jest niższa od wersji istniejącej.;Bieżąca wersja="_852) +
                      installed);
  if (programVersion(installed) < Version(25, 1, 50))
    return u.stop("Błędna wersja"_852,
                  std::string("Minimalna wersja TAV dla której można wykonać upgrade;wynosi dla roku "_852) +
                      settings().roczek + " 25.01.050");
  return true;
}

// The database folder that the program points to, and the database's version table: its
// versions, finished flag and working year.
bool readDatabase(Upgrade& u) {
  const std::string& prog = u.prog();
  if (!tables::S_OTWORZ(prog, "baza.dbf", "baza"))
    return u.stop("Katalog Programu"_852,
                  std::string("Nie można otworzyć pliku;"_852) + display(prog) + "baza.dbf");
  u.out.dataDir = folderOfField(tables::aliasTable("baza").get("path").text());
  tables::ZAMKNIJ("baza");
  const std::string& db = u.db();
  if (db.empty())
    return u.stop("Katalog Bazy danych"_852,
                  "Katalog z bazą danych jest pusty;Uruchom TAV i wskaż poprawny katalog z bazą"_852);

  if (!tables::S_OTWORZ(db, "wersja.dbf", "wer"))
    return u.stop("Błąd bazy"_852,
                  std::string("Nie można otworzyć pliku;"_852) + display(db) + "wersja.dbf");
  u.databaseVersion = fieldText("wer", "baza");
  u.recordedVersion = fieldText("wer", "tav");
  u.finished = tables::aliasTable("wer").get("ok").text() == "T";
  const std::string dbYear = fieldText("wer", "rok");
  tables::ZAMKNIJ("wer");
  if (dbYear != settings().roczek)
    return u.stop("Błąd"_852, std::string("Baza wskazanego programu obowiązuje w roku "_852) + dbYear);
  return true;
}

// The e-invoice exchange program must not be running. Its file is probed, not deleted, until
// the upgrade is sure to run: a declined estimate or a refused database leaves the installed
// program whole. Then the time estimate, which the user may decline.
bool checkKsefAndEstimate(Upgrade& u) {
  u.ksef = u.prog() + "tav.ksef.exe";
  auto ksefBusy = [&] {
    for (int attempt = 0;; ++attempt) {
      if (!win::exists(u.ksef) || !win::isFileHeld(u.ksef)) return false;
      if (attempt == 5) return true;
      u.s.pause(100);
    }
  };
  if (ksefBusy())
    return u.stop("Błąd"_852,
                  "Aktualnie zainstalowany program Tav pobiera lub wysyła;faktury do/z KSeF. Poczekaj 2 minuty lub spróbuj za chwilę"_852,
                  200);
  if (!u.s.showTimeEstimate(u.db(), u.recordedVersion)) return u.end(Outcome::Focus::Field);
  return true;
}

// The database decision: refused when newer than the kit's, upgraded when older or
// unfinished (its result in `out.result`).
bool upgradeDatabase(Upgrade& u) {
  const Version have = Version::parseOrLowest(u.databaseVersion);
  const Version want = Version::parseOrLowest(shell::rw().wersja_b);
  if (have > want)
    return u.stop("Błąd bazy"_852,
                  std::string("Bieżąca wersja Bazy jest większa od wymaganej przez program;Zainstaluj nowszą wersję programu!;minimum "_852) +
                      u.recordedVersion);
  u.start = u.s.secondsSinceMidnight();
  if (have < want || !u.finished) {
    if (u.s.diskTestFailed(u.db(), "B")) return u.end(Outcome::Focus::Field);
    library::DEL_FILE(u.ksef);
    u.out.result = u.s.upgradeDatabase(u.dialog, u.prog(), u.db(), u.databaseVersion, u.w);
  } else {
    library::DEL_FILE(u.ksef);
    u.out.result = "00";
  }
  return true;
}

void closeProgress(Upgrade& u) {
  shell::LICZNIK("DEL");
  destroyProgressWindow(u.w);
}

// The run's duration for the next estimate: from its start to `end`, before any box waits for
// the user.
void storeTime(Upgrade& u, double end) {
  u.s.storeDuration(elapsedSeconds(u.start, end), u.db());
  moduleValues().nWskaznik = 1;
}

// Program files that could not be put in place leave the previous program as it was: the
// installation ends as failed, with nothing new recorded in the registry. A folder of the
// program that could not be made, or a file of the kit that could not be copied (`notCopied`),
// is named first, as a template is.
bool programFilesFailed(Upgrade& u, const library::CopyFailures& notCopied) {
  u.s.messageBox("3", "Błąd instalacji"_852,
                 (notCopied.any() ? notCopied.text() + ";" : std::string()) +
                     std::string("Nie udało się zainstalować plików nowej wersji programu.;Pozostała poprzednia wersja programu. Zakończ pracę programu TAV;na wszystkich stanowiskach i spróbuj jeszcze raz."_852),
                 {}, std::nullopt);
  closeProgress(u);
  u.out.koniec = false;
  return u.end(Outcome::Focus::Dialog);
}

// A template that could not be copied leaves the installation unfinished: the template steps
// stay owed to the next run.
void templatesFailed(Upgrade& u, const library::CopyFailures& notCopied) {
  u.s.messageBox("3", "Błąd instalacji"_852,
                 notCopied.text() + std::string(";Instalacja programu nie została zakończona."_852), {},
                 std::nullopt);
  u.out.focus = Outcome::Focus::Dialog;
}

// Every firm upgraded: the registry records the new program once its files are in place,
// then the kit archive.
bool installAfterAllFirms(Upgrade& u) {
  library::CopyFailures notCopied;
  if (!u.s.installProgramFiles(u.dialog, u.prog(), u.db(), u.w, u.recordedVersion, notCopied))
    return programFilesFailed(u, notCopied);
  u.out.koniec = !notCopied.any();
  u.s.recordInstallation(u.prog(), u.db(), settings().roczek);
  u.s.archiveKit(u.db());
  closeProgress(u);
  storeTime(u, u.s.secondsSinceMidnight());
  if (notCopied.any()) {
    templatesFailed(u, notCopied);
  } else {
    u.s.messageBox("2", "Powodzenie!"_852, "Instalacja zakończona powodzeniem."_852, {}, std::nullopt);
    u.out.focus = Outcome::Focus::Unchanged;
  }
  return true;
}

// Some firms not upgraded: the kit archive, the program files and the registry record, and
// the warning.
bool installAfterSomeFirms(Upgrade& u) {
  library::CopyFailures notCopied;
  u.s.archiveKit(u.db());
  if (!u.s.installProgramFiles(u.dialog, u.prog(), u.db(), u.w, u.recordedVersion, notCopied))
    return programFilesFailed(u, notCopied);
  u.out.koniec = !notCopied.any();
  u.s.recordInstallation(u.prog(), u.db(), settings().roczek);
  const double end = u.s.secondsSinceMidnight();
  u.s.messageBox("3", "Ostrzeżenie!"_852,
          "Część firm nie została zainstalowana.;Zobacz raport z instalacji"_852, {}, std::nullopt);
  if (notCopied.any()) templatesFailed(u, notCopied);
  closeProgress(u);
  u.out.focus = Outcome::Focus::Dialog;
  storeTime(u, end);
  return true;
}

// The program files, the registry record and the kit archive, by the database's result, and
// the end messages.
void installProgram(Upgrade& u) {
  // From here on the program files and the kit archive keep the window alive too.
  const WindowKeptAlive alive(u.w);
  const bool all = u.out.result == "00";
  const bool some = u.out.result.substr(0, 2) == "01";
  if (!all && !some) {
    u.s.messageBox("3", "Błąd instalacji"_852, u.out.result, {}, std::nullopt);
    closeProgress(u);
    u.out.focus = Outcome::Focus::Dialog;
    return;
  }
  if (u.s.diskTestFailed(u.prog(), "P")) {
    closeProgress(u);
    u.out.focus = Outcome::Focus::Dialog;
    return;
  }
  if (!(all ? installAfterAllFirms(u) : installAfterSomeFirms(u))) return;
  // The program part is done: the template steps it owed with it. Its last record, after the
  // hold's end, so that a run stopped before it is run again whole. A hold's file left by a
  // stopped installer goes with the hold only now: every refusal before leaves it and its trace.
  if (u.out.koniec) u.hold->finished();
  u.hold->release();
  if (u.out.koniec) library::DEL_FILE(u.db() + kStartProgramFile);
}

}  // namespace

Outcome INSTALUJ(gui::Dialog* dialog, const std::string& folderText, const InstallServices& s) {
  Upgrade u(dialog, s);
  if (!takeProgramFolder(u, folderText) || !checkProgramVersion(u) || !readDatabase(u) ||
      !checkKsefAndEstimate(u) || !upgradeDatabase(u))
    return u.out;
  installProgram(u);
  return u.out;
}

}  // namespace tav::engine::upgrade_screen

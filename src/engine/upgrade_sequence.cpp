#include "engine/upgrade_sequence.h"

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

}  // namespace

Outcome INSTALUJ(gui::Dialog* dialog, const std::string& folderText, const InstallServices& s) {
  const auto& rw = shell::rw();
  Outcome out;
  auto stop = [&](std::string_view title, std::string_view text,
                  std::optional<int> timeout = std::nullopt) {
    s.messageBox("3", title, text, {}, timeout);
    out.koniec = false;
    out.focus = Outcome::Focus::Field;
    return out;
  };

  // The program folder from the field.
  out.programDir = folderOfField(folderText);
  const std::string& prog = out.programDir;
  if (prog.empty())
    return stop("Katalog Programu"_852, "Nie wprowadzono katalogu, z bieżącą wersją TAV"_852);

  auto withoutProgram = [&] {
    return stop("Błąd katalogu"_852,
                "Wskazany katalog z bieżącym Programem nie zawiera;Programu TAV w wersji Windows"_852);
  };
  // A folder without a program, and without an installer's work that may have put it aside,
  // is refused before the hold: nothing is made in a folder the user merely typed.
  if (!holdsProgram(prog) && !holdsInstallerWork(prog)) return withoutProgram();

  // One installer at a time works on a program folder: the program files, the registry record
  // and the kit archive are done under its hold.
  library::ProgramFolderHold hold(prog);
  if (hold.state() == library::ProgramFolderHold::State::Busy)
    return stop("Katalog Programu"_852, programFolderBusy());

  // An installation of program files that a stopped run left half done is undone first: the
  // folder then holds the whole previous program again.
  library::finishExchanges(prog + "temp\\");

  if (!holdsProgram(prog)) return withoutProgram();
  if (!hold.held())
    return stop("Katalog Programu"_852, std::string("Nie można otworzyć pliku;"_852) + display(hold.file()));

  // The program folder's version table: its working year.
  if (!tables::S_OTWORZ(prog, "wersja.dbf", "wer"))
    return stop("Katalog Programu"_852,
                std::string("Nie można otworzyć pliku;"_852) + display(prog) + "wersja.dbf");
  const std::string progYear = fieldText("wer", "rok");
  if (progYear != settings().roczek) {
    s.messageBox("3", "Błąd"_852, std::string("Wskazany program obowiązuje w roku "_852) + progYear, {},
            std::nullopt);
    tables::ZAMKNIJ("wer");
    out.focus = Outcome::Focus::Field;
    return out;
  }
  const std::string installed = fieldText("wer", "tav");
  tables::ZAMKNIJ("wer");

  // The installed program's version: not above the kit's, not below the lowest upgraded.
  if (programVersion(installed) > programVersion(rw.wersja_p))
    return stop("Błędna wersja"_852,
                std::string("Instalowana wersja TAV jest niższa od wersji istniejącej.;Bieżąca wersja="_852) +
                    installed);
  if (programVersion(installed) < Version(25, 1, 50))
    return stop("Błędna wersja"_852,
                std::string("Minimalna wersja TAV dla której można wykonać upgrade;wynosi dla roku "_852) +
                    settings().roczek + " 25.01.050");

  // The database folder that the program points to.
  if (!tables::S_OTWORZ(prog, "baza.dbf", "baza"))
    return stop("Katalog Programu"_852,
                std::string("Nie można otworzyć pliku;"_852) + display(prog) + "baza.dbf");
  out.dataDir = folderOfField(tables::aliasTable("baza").get("path").text());
  tables::ZAMKNIJ("baza");
  const std::string& db = out.dataDir;
  if (db.empty())
    return stop("Katalog Bazy danych"_852,
                "Katalog z bazą danych jest pusty;Uruchom TAV i wskaż poprawny katalog z bazą"_852);

  // The database's version table: its versions, finished flag and working year.
  if (!tables::S_OTWORZ(db, "wersja.dbf", "wer"))
    return stop("Błąd bazy"_852, std::string("Nie można otworzyć pliku;"_852) + display(db) + "wersja.dbf");
  const std::string databaseVersion = fieldText("wer", "baza");
  const std::string recordedVersion = fieldText("wer", "tav");
  const bool finished = tables::aliasTable("wer").get("ok").text() == "T";
  const std::string dbYear = fieldText("wer", "rok");
  tables::ZAMKNIJ("wer");
  if (dbYear != settings().roczek)
    return stop("Błąd"_852, std::string("Baza wskazanego programu obowiązuje w roku "_852) + dbYear);

  // The e-invoice exchange program must not be running. Its file is probed, not
  // deleted, until the upgrade is sure to run: a declined estimate or a refused database
  // leaves the installed program whole.
  const std::string ksef = prog + "tav.ksef.exe";
  auto ksefBusy = [&] {
    for (int attempt = 0;; ++attempt) {
      if (!win::exists(ksef) || !win::isFileHeld(ksef)) return false;
      if (attempt == 5) return true;
      s.pause(100);
    }
  };
  if (ksefBusy())
    return stop("Błąd"_852,
                "Aktualnie zainstalowany program Tav pobiera lub wysyła;faktury do/z KSeF. Poczekaj 2 minuty lub spróbuj za chwilę"_852,
                200);

  // The time estimate, which the user may decline.
  if (!s.showTimeEstimate(db, recordedVersion)) {
    out.focus = Outcome::Focus::Field;
    return out;
  }

  // The database decision: refused when newer than the kit's, upgraded when older or
  // unfinished.
  const Version have = Version::parseOrLowest(databaseVersion);
  const Version want = Version::parseOrLowest(rw.wersja_b);
  if (have > want)
    return stop("Błąd bazy"_852,
                std::string("Bieżąca wersja Bazy jest większa od wymaganej przez program;Zainstaluj nowszą wersję programu!;minimum "_852) +
                    recordedVersion);
  ProgressWindow w;
  const double start = s.secondsSinceMidnight();
  if (have < want || !finished) {
    if (s.diskTestFailed(db, "B")) {
      out.focus = Outcome::Focus::Field;
      return out;
    }
    library::DEL_FILE(ksef);
    out.result = s.upgradeDatabase(dialog, prog, db, databaseVersion, w);
  } else {
    library::DEL_FILE(ksef);
    out.result = "00";
  }

  // From here on the program files and the kit archive keep the window alive too.
  const WindowKeptAlive alive(w);
  auto closeProgress = [&] {
    shell::LICZNIK("DEL");
    destroyProgressWindow(w);
  };
  // The run's duration for the next estimate: from its start to `end`, before any box waits
  // for the user.
  auto storeTime = [&](double end) {
    s.storeDuration(elapsedSeconds(start, end), db);
    moduleValues().nWskaznik = 1;
  };

  // The program files, the registry record and the kit archive, by the result.
  const bool all = out.result == "00";
  const bool some = out.result.substr(0, 2) == "01";
  if (!all && !some) {
    s.messageBox("3", "Błąd instalacji"_852, out.result, {}, std::nullopt);
    closeProgress();
    out.focus = Outcome::Focus::Dialog;
    return out;
  }
  if (s.diskTestFailed(prog, "P")) {
    closeProgress();
    out.focus = Outcome::Focus::Dialog;
    return out;
  }
  // Program files that could not be put in place leave the previous program as it was: the
  // installation ends as failed, with nothing new recorded in the registry.
  auto programFilesFailed = [&] {
    s.messageBox("3", "Błąd instalacji"_852,
                 "Nie udało się zainstalować plików nowej wersji programu.;Pozostała poprzednia wersja programu. Zakończ pracę programu TAV;na wszystkich stanowiskach i spróbuj jeszcze raz."_852,
                 {}, std::nullopt);
    closeProgress();
    out.koniec = false;
    out.focus = Outcome::Focus::Dialog;
    return out;
  };
  // A template that could not be copied leaves the installation unfinished: the template steps
  // stay owed to the next run.
  library::CopyFailures notCopied;
  auto templatesFailed = [&] {
    s.messageBox("3", "Błąd instalacji"_852,
                 notCopied.text() + std::string(";Instalacja programu nie została zakończona."_852), {},
                 std::nullopt);
    out.focus = Outcome::Focus::Dialog;
  };
  if (all) {
    // The registry records the new program once its files are in place.
    if (!s.installProgramFiles(dialog, prog, db, w, recordedVersion, notCopied)) return programFilesFailed();
    out.koniec = !notCopied.any();
    s.recordInstallation(prog, db, settings().roczek);
    s.archiveKit(db);
    closeProgress();
    storeTime(s.secondsSinceMidnight());
    if (notCopied.any()) {
      templatesFailed();
    } else {
      s.messageBox("2", "Powodzenie!"_852, "Instalacja zakończona powodzeniem."_852, {}, std::nullopt);
      out.focus = Outcome::Focus::Unchanged;
    }
  } else {
    s.archiveKit(db);
    if (!s.installProgramFiles(dialog, prog, db, w, recordedVersion, notCopied)) return programFilesFailed();
    out.koniec = !notCopied.any();
    s.recordInstallation(prog, db, settings().roczek);
    const double end = s.secondsSinceMidnight();
    s.messageBox("3", "Ostrzeżenie!"_852,
            "Część firm nie została zainstalowana.;Zobacz raport z instalacji"_852, {}, std::nullopt);
    if (notCopied.any()) templatesFailed();
    closeProgress();
    out.focus = Outcome::Focus::Dialog;
    storeTime(end);
  }
  // The program part is done: the template steps it owed with it. Its last record, after the
  // hold's end, so that a run stopped before it is run again whole. A hold's file left by a
  // stopped installer goes with the hold only now: every refusal before leaves it and its trace.
  if (out.koniec) hold.finished();
  hold.release();
  if (out.koniec) library::DEL_FILE(db + kStartProgramFile);
  return out;
}

}  // namespace tav::engine::upgrade_screen

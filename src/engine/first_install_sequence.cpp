#include "engine/first_install_sequence.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "engine/folder_checks.h"
#include "engine/database_driver.h"
#include "engine/firm_workers.h"
#include "engine/release.h"
#include "engine/self_test.h"
#include "engine/version.h"
#include "library/fileops.h"
#include "library/folders.h"
#include "library/program_folder.h"
#include "library/program_hold.h"
#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "tables/table_access.h"

namespace tav::engine::first_install {

using namespace tav::literals;
using Focus = Outcome::Focus;

namespace {

// The frame's place on the screen: x = H/12, y = 3H/10, width W - 2H/12.
struct FrameLayout {
  gui::Point pos{0, 0};
  int width = 0;
};
FrameLayout frameLayout(gui::Dialog* dialog) {
  if (!dialog) return {};
  gui::Size a = dialog->drawingArea()->size();
  return {{int(a.h / 12.0), int(3.0 * a.h / 10.0)}, int(a.w - 2.0 * a.h / 12.0)};
}

// The message of an installation that could not make a file or folder of its own (CP852).
std::string notCompleted(const library::CopyFailures& failed) {
  return failed.text() + std::string(";Instalacja programu nie została zakończona."_852);
}

bool isFolderEntry(const win::DirEntry& e) { return e.attrs.find('D') != std::string::npos; }
bool isDots(const win::DirEntry& e) { return e.name == "." || e.name == ".."; }

// The entries of `folder` (ending in "\") but "." and "..".
std::vector<win::DirEntry> entriesOf(const std::string& folder) {
  std::vector<win::DirEntry> out;
  for (win::DirEntry& e : win::listFolder(folder + "*.*", "DHS"))
    if (!isDots(e)) out.push_back(std::move(e));
  return out;
}

// The kit's folders whose files an installation copies into the program folder's sub-folders
// (programFolderPhase); the tree of the kit's ksef\ goes into the program folder itself, and
// its *.dll and *.exe too.
constexpr std::pair<const char*, const char*> kProgramFoldersFromKit[] = {
    {"czytaj.to", ".\\czytaj.to\\"}, {"pirwand", ".\\pirwand\\"}, {"mask", ".\\mask\\"},
    {"dek", ".\\w001\\"},             {"txt", ".\\txt\\"}};

// The hold's trace: lines, each ending in CR LF, each naming what the installation makes that a
// retry takes up. "new database D": a new database is made in the database folder D; "kit
// archive D": the adopted database D owes the kit archive; "settings P": setings\ receives the
// settings of the installed program in the folder P.
std::string newDatabaseLine(const std::string& db) { return "new database " + db; }
std::string kitArchiveLine(const std::string& db) { return "kit archive " + db; }
constexpr std::string_view kSettingsLine = "settings ";
std::string settingsLine(const std::string& program) { return std::string(kSettingsLine) + program; }

std::vector<std::string> traceLines(const std::string& trace) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = trace.find("\r\n", at);
    if (end == std::string::npos) break;  // a line cut short names nothing
    lines.push_back(trace.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Whether `lines` hold `line`; folders compare in any case.
bool holdsLine(const std::vector<std::string>& lines, const std::string& line) {
  const std::string want = ascii::upper(line);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return ascii::upper(l) == want; });
}
bool tracesLine(const std::string& trace, const std::string& line) { return holdsLine(traceLines(trace), line); }

// The lines of the trace that name no settings.
std::vector<std::string> linesBesidesSettings(const std::string& trace) {
  std::vector<std::string> other;
  for (const std::string& l : traceLines(trace))
    if (!l.starts_with(kSettingsLine)) other.push_back(l);
  return other;
}

// The program folders whose settings the trace names.
std::vector<std::string> tracedSettingsFolders(const std::string& trace) {
  std::vector<std::string> folders;
  for (const std::string& l : traceLines(trace))
    if (l.starts_with(kSettingsLine) && l.size() > kSettingsLine.size()) folders.push_back(l.substr(kSettingsLine.size()));
  return folders;
}

// A file of the program folder's setings\ that a stopped installation copied from the settings
// of the installed program in `from` (the folder its trace names).
struct SettingsCopy {
  std::string file;
  std::string from;
};

// What a stopped installation left in the program folder that the retry takes up besides the
// program files: the copies cut short under a temporary name, the settings it copied.
struct LeftInProgram {
  std::vector<std::string> copies;
  std::vector<SettingsCopy> tracedSettings;
};

// The copies of an installation carry no hidden or system entry over: such an entry is a user's.
bool hiddenOrSystem(const win::DirEntry& e) { return e.attrs.find_first_of("HS") != std::string::npos; }

// Whether the entry `e` of the program folder's sub-folder `sub` ("" or ending in "\") is one
// that the placing of the program files makes: a kit's file there with the kit's bytes, the
// version and database tables that it writes itself, a copy cut short under a temporary name, a
// settings file with the bytes of its source in a program folder of `settingsFolders` (both
// noted in `left`), a folder that it makes (its entries seen to by the caller).
bool madeByProgramFiles(const std::string& prog, const std::string& sub, const win::DirEntry& e,
                        const std::vector<std::string>& settingsFolders, LeftInProgram& left) {
  if (hiddenOrSystem(e)) return false;
  const std::string rel = ascii::lower(sub + e.name);
  const std::string top = rel.substr(0, rel.find('\\'));
  const std::string ksef = ".\\ksef\\" + sub + e.name;
  if (isFolderEntry(e)) {
    if (std::any_of(library::kProgramSubFolders.begin(), library::kProgramSubFolders.end(),
                    [&](std::string_view f) { return rel == f; }))
      return true;
    return win::isFolder(ksef);
  }
  if (win::isTemporaryName(e.name)) {
    left.copies.push_back(prog + sub + e.name);
    return true;
  }
  if (ascii::lower(sub) == "setings\\") {
    // A copy of a settings file of the program whose settings the installation carries over.
    for (const std::string& from : settingsFolders) {
      const std::string source = from + "setings\\" + e.name;
      if (win::exists(source) && !win::isFolder(source) &&
          library::sameBytes(source, prog + sub + e.name, &shell::licznikProgress())) {
        left.tracedSettings.push_back({prog + sub + e.name, from});
        return true;
      }
    }
  }
  std::vector<std::string> kit;
  if (sub.empty()) {
    if (rel == "baza.dbf" || rel == "wersja.dbf") return true;
    if (rel.ends_with(".dll") || rel.ends_with(".exe")) kit.push_back(".\\" + e.name);
  } else if (sub.find('\\') + 1 == sub.size()) {
    for (const auto& [folder, from] : kProgramFoldersFromKit)
      if (top == folder) kit.push_back(from + e.name);
  }
  kit.push_back(ksef);
  return std::any_of(kit.begin(), kit.end(), [&](const std::string& k) {
    return win::exists(k) && !win::isFolder(k) &&
           library::sameBytes(k, prog + sub + e.name, &shell::licznikProgress());
  });
}

// What a first installation stopped in the middle left in the program folder, taken up when the
// hold's file shows that one was stopped there (it is the first thing an installation makes in
// the folder, and one that ends removes it): the disk self-test's scratch folders, and the work
// folder temp\ with the hold's file, its empty arch\ and the firm runners' numbered work
// folders with the work files of the firm steps, which are removed; the program files placed
// from the kit and their copies cut short under a temporary name, which go, the settings copied
// from the program folder that the trace names (noted in `tracedSettings`), and the tables and
// folders that the placing makes, over which the installation is made again. Only names that an
// installation makes count, a kit's file only with the kit's bytes, a settings file only with
// the bytes of its source, and only when the folder holds nothing else: any other entry leaves
// every entry where it is (false).
bool removeStoppedInstallation(const library::ProgramFolderHold& hold, const std::string& prog,
                               std::vector<SettingsCopy>& tracedSettings) {
  if (!hold.held() || !hold.left()) return false;
  const std::string temp = prog + "temp\\";
  const std::vector<std::string> settingsFolders = tracedSettingsFolders(hold.leftTrace());
  LeftInProgram left;
  std::vector<std::string> folders = {""};
  for (std::size_t i = 0; i < folders.size(); ++i)
    for (const win::DirEntry& e : entriesOf(prog + folders[i])) {
      if (folders[i].empty() && isFolderEntry(e)) {
        if (ascii::lower(e.name) == "temp") continue;
        if (isSelfTestScratchName(e.name)) {
          if (!holdsOnlySelfTestFiles(prog + e.name + "\\")) return false;
          continue;
        }
      }
      if (!madeByProgramFiles(prog, folders[i], e, settingsFolders, left)) return false;
      if (isFolderEntry(e)) folders.push_back(folders[i] + e.name + "\\");
    }
  std::vector<std::pair<std::string, std::vector<std::string>>> runners;
  for (const win::DirEntry& e : entriesOf(temp)) {
    if (!isFolderEntry(e) && ascii::lower(e.name) == library::kProgramHoldName) continue;
    if (isFolderEntry(e) && ascii::lower(e.name) == "arch" && folderIsEmpty(temp + e.name)) continue;
    if (!isFolderEntry(e) || !isFirmWorkFolderName(e.name)) return false;
    auto files = library::onlyFilesNamed(temp + e.name + "\\", isFirmWorkFile);
    if (!files) return false;
    runners.emplace_back(temp + e.name, std::move(*files));
  }
  removeStoppedSelfTests(prog);
  for (const auto& [folder, files] : runners) {
    for (const std::string& f : files) library::DEL_FILE(f);
    win::rmdir(folder);
  }
  for (const std::string& f : left.copies) library::DEL_FILE(f);
  tracedSettings = std::move(left.tracedSettings);
  return true;
}

// What the making of a new database makes in the database folder `db`, in each of its
// folders: the kit's files that are copied there (under lower-case names), the file layer's
// copies under a temporary name, the folders of the database; the kit archive in install\;
// the disk self-test's scratch folders in the database folder itself.
bool madeInNewDatabase(const std::string& db, const std::string& sub, const win::DirEntry& e) {
  if (hiddenOrSystem(e)) return false;
  const std::string n = ascii::lower(e.name);
  auto fromKit = [&](const std::string& kitFolder) {
    return win::exists(kitFolder + e.name) && !win::isFolder(kitFolder + e.name);
  };
  if (isFolderEntry(e)) {
    if (sub.empty())
      return n == "install" || n == "public" || n == "str" ||
             (isSelfTestScratchName(e.name) && holdsOnlySelfTestFiles(db + e.name + "\\"));
    return sub == "str\\" && (n == "xml" || n == "zest");
  }
  if (win::isTemporaryName(e.name)) return true;
  if (sub.empty()) return n == "wersja.dbf" || n == "semafor.dbf";
  if (sub == "install\\") return n == ascii::lower(shell::rw().wersja_p + ".zip");
  if (sub == "str\\") return fromKit(".\\str\\");
  if (sub == "str\\xml\\") return fromKit(".\\xml\\");
  if (sub == "public\\") return fromKit(".\\public\\");
  return false;
}

// Whether the database folder `db` is the new database that the stopped installation whose
// hold's file this hold took was making: the hold's trace names the folder, and the folder
// holds nothing but what the making of a new database makes. An adopted database is never
// named so: nothing of a customer's database counts as the installation's own.
bool stoppedNewDatabase(const library::ProgramFolderHold& hold, const std::string& db) {
  if (!hold.held() || !hold.left() || !tracesLine(hold.leftTrace(), newDatabaseLine(db))) return false;
  std::vector<std::string> folders = {""};
  for (std::size_t i = 0; i < folders.size(); ++i)
    for (const win::DirEntry& e : entriesOf(db + folders[i])) {
      if (!madeInNewDatabase(db, folders[i], e)) return false;
      if (isFolderEntry(e) && !isSelfTestScratchName(e.name)) folders.push_back(folders[i] + e.name + "\\");
    }
  return true;
}

// An installation that upgrades the adopted database `db` writes the kit archive there
// afterwards (emptying the folder install\ and writing the archive under a work name).
bool tracesKitArchive(const library::ProgramFolderHold& hold, const std::string& db) {
  return hold.held() && hold.left() && tracesLine(hold.leftTrace(), kitArchiveLine(db));
}

// Whether the first installation whose hold's file this hold took was stopped after it began to
// upgrade `db` and before the kit archive was in place: the hold's trace names it, the archive
// of this version is missing, and install\ holds nothing but the writer's work copies. Writing
// the archive then removes only those.
bool stoppedKitArchive(const library::ProgramFolderHold& hold, const std::string& db) {
  return tracesKitArchive(hold, db) && !win::exists(db + "install\\" + shell::rw().wersja_p + ".zip") &&
         library::onlyFilesNamed(db + "install\\", win::isTemporaryName).has_value();
}

// The copies under a temporary name that the stopped making of a new database in `db` left in
// its folders (the rest is copied again over what it left).
void removeStoppedCopies(const std::string& db) {
  for (const char* sub : {"", "str\\", "str\\xml\\", "public\\", "install\\"})
    library::removeTemporaryCopies(db + sub);
}

// Whether the program folder holds nothing but its work folder temp\ with the hold's file.
bool emptyButTheHold(const std::string& prog) {
  for (const win::DirEntry& e : entriesOf(prog))
    if (!isFolderEntry(e) || ascii::lower(e.name) != "temp") return false;
  for (const win::DirEntry& e : entriesOf(prog + "temp\\"))
    if (ascii::lower(e.name) != library::kProgramHoldName) return false;
  return true;
}

void createFrame(gui::Dialog* dialog, double total, std::string_view caption) {
  if (!dialog) return;
  FrameLayout l = frameLayout(dialog);
  shell::LICZNIK(l.pos, l.width, total, caption, dialog->drawingArea());
}

// What the stages of a first installation share: the screen and its services, the two folders
// (ANSI, ending in "\"), the hold on the program folder and the outcome so far. A stage that
// ends the installation returns false, `out` then being what INSTALUJ returns.
struct Installation {
  Installation(gui::Dialog* d, const InstallServices& services) : dialog(d), s(services) {}
  // A run that an error ends once it has begun to change the folders leaves the hold's file
  // with its trace, as a stopped run does, for the retry to take up what it made.
  ~Installation() {
    if (changing && hold && std::uncaught_exceptions() > exceptions) hold->keepTrace();
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  gui::Dialog* dialog;
  const InstallServices& s;
  Outcome out;
  std::string prog;
  std::string db;
  std::optional<library::ProgramFolderHold> hold;
  bool complete = false;  // the database folder holds a customer's database, which is adopted
  bool changing = false;  // the folders may have begun to change
  const int exceptions = std::uncaught_exceptions();
  std::string trace;                         // what the hold's file holds
  std::vector<SettingsCopy> tracedSettings;  // settings that a stopped installation copied

  // The hold's trace: `lines` and the settings of `previous` ("" for none) and of the programs
  // whose settings a stopped installation left in setings\, written when it changes, before
  // what it names is begun. False, with the user told, when it cannot be written: the run
  // then ends before that, the hold's file holding the trace it held (as far as it can).
  bool writeTrace(std::vector<std::string> lines, const std::string& previous) {
    auto settingsOf = [&](const std::string& from) {
      if (!from.empty() && !holdsLine(lines, settingsLine(from))) lines.push_back(settingsLine(from));
    };
    for (const SettingsCopy& c : tracedSettings) settingsOf(c.from);
    settingsOf(previous);
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    if (ascii::upper(text) == ascii::upper(trace)) return true;
    if (!hold->writeTrace(text)) {
      hold->writeTrace(trace);
      shell::LICZNIK("DEL");
      return refuseWith("Błąd instalacji"_852,
                        std::string("Nie można zapisać pliku "_852) + cp::cp1250ToCp852(hold->file()) +
                            std::string(";Instalacja programu nie została zakończona."_852),
                        Focus::Dialog);
    }
    trace = text;
    return true;
  }

  bool refuse(Focus f) {
    out.koniec = false;
    out.focus = f;
    return false;
  }
  bool refuseWith(std::string_view title, std::string_view text, Focus f) {
    s.messageBox("3", title, text, {}, std::nullopt);
    return refuse(f);
  }
};

// The two fields: neither empty, each a folder that may hold an installation, the two apart.
bool readFolders(Installation& run, const std::string& programText, const std::string& databaseText) {
  run.prog = cp::cp852ToCp1250(library::trim(programText));
  run.db = cp::cp852ToCp1250(library::trim(databaseText));
  if (run.prog.empty())
    return run.refuseWith("Katalog Programu"_852, "Katalog do instalacji Programu jest pusty!"_852,
                          Focus::ProgramField);
  if (run.db.empty())
    return run.refuseWith("Katalog bazy danych"_852, "Katalog do instalacji Bazy Danych jest pusty!"_852,
                          Focus::DatabaseField);
  run.prog = win::withBackslash(run.prog);
  run.db = win::withBackslash(run.db);
  run.out.programDir = run.prog;
  run.out.dataDir = run.db;

  if (!ANALIZA_KAT(run.prog, "P", run.s)) return run.refuse(Focus::ProgramField);
  if (!ANALIZA_KAT(run.db, "B", run.s)) return run.refuse(Focus::DatabaseField);
  // baza.dbf keeps the database folder in a field of 60 characters: a longer one would be
  // cut and the next upgrade would look for the database elsewhere.
  if (cp::cp1250ToCp852(run.db).size() > kMaxDatabaseFolder)
    return run.refuseWith("Katalog Bazy"_852,
                          "Katalog do instalacji Bazy danych jest za długi;(najwyżej 60 znaków)."_852,
                          Focus::DatabaseField);
  if (sameFolder(run.prog, run.db))
    return run.refuseWith("Błędne katalogi"_852,
                          "Katalogi do instalacji Bazy Danych;i programu muszą być rózne!"_852,
                          Focus::DatabaseField);
  return true;
}

// The folder `dir` exists, or is created on the user's request; `fieldText` is its field's text.
bool ensureFolder(const Installation& run, const std::string& dir, std::string_view question,
                  std::string_view failure, const std::string& fieldText) {
  if (win::isFolder(win::withoutBackslash(dir))) return true;
  int answer = run.s.messageBox("5", "Brak Katalogu"_852, question,
                                {std::string("Założyć"_852), std::string("Rezygnuję"_852)}, std::nullopt);
  if (answer != 1) return false;
  library::MAKEDIR(dir);
  if (win::isFolder(win::withoutBackslash(dir))) return true;
  run.s.messageBox("3", "Błędna nazwa"_852, std::string(failure) + fieldText, {}, std::nullopt);
  return false;
}

// Each folder exists, or is created on request; the program folder's hold is taken between.
bool makeFoldersAndHold(Installation& run, const std::string& programText, const std::string& databaseText) {
  if (!ensureFolder(run, run.prog, "Katalog dla Programu nie istnieje!"_852,
                    "Nie jest możliwe założenie katalogu dla Programu;"_852, programText))
    return run.refuse(Focus::ProgramField);
  // One installer at a time works on a program folder, as the upgrade screen does.
  run.hold.emplace(run.prog);
  if (run.hold->state() == library::ProgramFolderHold::State::Busy)
    return run.refuseWith("Katalog Programu"_852, programFolderBusy(), Focus::ProgramField);
  if (!ensureFolder(run, run.db, "Katalog dla Bazy Danych nie istnieje!"_852,
                    "Nie jest możliwe założenie katalogu Bazy Danych;"_852, databaseText))
    return run.refuse(Focus::DatabaseField);
  return true;
}

// What the two folders hold: the program folder nothing (or what a stopped installation left,
// taken up), the database folder nothing, a new database that a stopped installation left, or
// a complete customer's database (`complete`).
bool checkFolderContents(Installation& run) {
  library::ProgramFolderHold& hold = *run.hold;
  // Under the hold, what a stopped installation left in the program folder of its own is taken
  // up; any other folder must be empty.
  if (hold.left()) run.trace = hold.leftTrace();
  if (!removeStoppedInstallation(hold, run.prog, run.tracedSettings) && !emptyButTheHold(run.prog))
    return run.refuseWith("Błąd katalogu"_852,
                          "Katalog w którym zostanie zainstalowany Program;musi być pusty!"_852,
                          Focus::ProgramField);
  if (!hold.held())
    return run.refuseWith("Katalog Programu"_852,
                          std::string("Nie można otworzyć pliku;"_852) + cp::cp1250ToCp852(hold.file()),
                          Focus::ProgramField);
  // A new database that the stopped installation left half made is made again over what it
  // left; its disk self-test's scratch folders and its copies cut short go first.
  const bool ownNewDatabase = stoppedNewDatabase(hold, run.db);
  if (ownNewDatabase) {
    removeStoppedSelfTests(run.db);
    removeStoppedCopies(run.db);
  }
  const bool dbEmpty = ownNewDatabase || folderIsEmpty(run.db);
  if (!dbEmpty && !holdsAll(run.db, {"wersja.dbf", "install.dbf", "semafor.dbf", "str\\ks_dok.dbf"}))
    return run.refuseWith("Błąd katalogu"_852,
                          "Katalog w którym zostanie zainstalowana Baza danych;musi być pusty!"_852,
                          Focus::DatabaseField);
  // A folder with the database markers is a customer's database: the new-database branch
  // would copy the kit's templates over its tables, so one that is not complete is refused.
  run.complete = holdsAll(run.db, {"install.dbf", "str\\klient.fpt", "str\\ks_dok.dbf"});
  if (!dbEmpty && !run.complete)
    return run.refuseWith("Błąd katalogu"_852,
                          "Katalog Bazy danych zawiera niekompletną bazę danych;(brak pliku str\\klient.fpt). Napraw bazę lub wskaż pusty katalog!"_852,
                          Focus::DatabaseField);
  return true;
}

// The trace of this installation, before its first change of the database folder: the folder
// of a new database. An adopted database needs none before its upgrade: a trace left by a
// stopped installation (the kit archive it owes, a new database it left) stays as it was.
// Then the disk self-tests of both folders.
bool traceAndTestDisks(Installation& run) {
  run.changing = true;
  if (!run.complete && !run.writeTrace({newDatabaseLine(run.db)}, "")) return false;
  if (run.s.diskTestFailed(run.prog, "P")) return run.refuse(Focus::ProgramField);
  if (run.s.diskTestFailed(run.db, "B")) return run.refuse(Focus::ProgramField);
  return true;
}

// The program folder phase, and the hold's end by its result: a failed phase keeps the trace.
// Of the settings that a stopped installation copied, each that the copy of `previous`'s
// settings does not replace goes first: every one when there is no `previous`, and else each
// whose name `previous` lacks, whichever traced program it came from (`previous` itself too,
// when it no longer has that file), so that setings\ holds `previous`'s settings alone. One that
// cannot be removed ends the installation naming it, before anything is copied, the trace kept.
void finishProgramFolder(Installation& run, const std::string& previous, bool frameExists) {
  for (const SettingsCopy& c : run.tracedSettings) {
    const std::string name = c.file.substr(c.file.rfind('\\') + 1);
    const std::string replacing = previous + "setings\\" + name;
    if (!previous.empty() && win::exists(replacing) && !win::isFolder(replacing)) continue;
    if (library::DEL_FILE(c.file)) continue;
    shell::LICZNIK("DEL");
    run.hold->keepTrace();
    run.refuseWith("Błąd instalacji"_852,
                   std::string("Nie można usunąć pliku "_852) + cp::cp1250ToCp852(c.file) +
                       std::string(";Instalacja programu nie została zakończona."_852),
                   Focus::Dialog);
    return;
  }
  run.out.koniec =
      programFolderPhase(run.dialog, run.prog, run.db, run.out.year, previous, frameExists, run.s);
  if (run.out.koniec) run.hold->finished();
  else run.hold->keepTrace();
  run.out.focus = Focus::Dialog;
}

// A new database from the kit, then the program folder.
void makeNewDatabase(Installation& run) {
  createFrame(run.dialog, 11, "Instalacja nowej bazy danych..."_852);
  // Every folder and file of the new database is the kit's: the first that could not be made
  // ends the installation, its trace kept, so that a retry makes the database again. The
  // window's events run during and between the copies, as in the program folder's.
  const std::string& db = run.db;
  library::Progress* live = &shell::licznikProgress();
  library::CopyFailures failed;
  for (const char* sub : {"install", "public", "str", "str\\xml", "str\\zest"})
    library::MKDIR(db + sub, failed);
  shell::LICZNIK(1);
  library::COPY_KAT(".\\str\\", db + "str\\", failed, "*.*", live);
  shell::LICZNIK(6);
  shell::LICZNIK(1);
  library::COPY_KAT(".\\xml\\", db + "str\\xml\\", failed, "*.*", live);
  shell::LICZNIK(1);
  library::COPY_KAT(".\\public\\", db + "public\\", failed, "*.*", live);
  shell::LICZNIK(1);
  library::FCOPY(".\\wb.dbf", db + "wersja.dbf", &failed, live);
  library::FCOPY(".\\str\\semafor.dbf", db + "semafor.dbf", &failed, live);
  shell::LICZNIK(1);
  if (failed.any()) {
    shell::LICZNIK("DEL");
    run.hold->keepTrace();
    run.s.messageBox("3", "Błąd instalacji"_852, notCompleted(failed), {}, std::nullopt);
    run.out.focus = Focus::Dialog;
    return;
  }
  run.s.archiveKit(db);
  finishProgramFolder(run, "", run.dialog != nullptr);
}

// An adopted database: its version table, the program folder of the working year whose
// settings are carried over, and the progress window of its upgrade.
struct Adoption {
  std::string databaseVersion;
  std::string programVersion;
  bool finished = false;
  std::string previous;  // "" for none
  ProgressWindow w;
  bool driverRan = false;
};

// The adopted database's version table: its versions, finished flag and year.
bool readAdoptedVersions(Installation& run, Adoption& a) {
  if (!tables::S_OTWORZ(run.db, "wersja.dbf", "wer"))
    return run.refuseWith("Błąd pliku!"_852,
                          "Nie mogę otworzyć pliku *wersja.dbf* Instalacja przerwana!"_852,
                          Focus::DatabaseField);
  a.databaseVersion = fieldText("wer", "baza");
  a.programVersion = fieldText("wer", "tav");
  a.finished = tables::aliasTable("wer").get("ok").text() == "T";
  run.out.year = fieldText("wer", "rok");
  dbf::workspace().closeAll();
  return true;
}

// The installed program of the working year, whose settings the installation for the next
// year carries over: the user picks its folder until it holds one, or gives up.
bool pickPreviousProgram(Installation& run, Adoption& a) {
  const std::vector<std::string> again{std::string("Wybieram dalej"_852), std::string("Rezygnuję"_852)};
  for (;;) {
    a.previous = run.s.pickFolder(a.previous);
    if (a.previous.empty()) return run.refuse(Focus::DatabaseField);
    std::string question;
    if (!holdsAll(a.previous, {"wersja.dbf", "tav.exe"})) {
      question = "Wskazany katolog nie zawiera programu TAV!;Czy chcesz wybrać inny katalog?"_852;
    } else {
      // A version table that cannot be opened is no program of the working year.
      bool sameYear = false;
      if (tables::OTWORZ(a.previous, "wersja.dbf", "wer")) {
        sameYear = fieldText("wer", "rok") == settings().roczek;
        tables::ZAMKNIJ("wer");
      }
      if (sameYear) return true;
      question = std::string("Wskazany katolog nie zawiera programu TAV na rok "_852) + settings().roczek +
                 std::string("!;Czy chcesz wybrać inny katalog?"_852);
    }
    if (run.s.messageBox("6", "błąd!"_852, question, again, std::nullopt) != 1)
      return run.refuse(Focus::DatabaseField);
  }
}

// The database's year: the working year, or the next one when the user confirms it and picks
// the program of the working year.
bool confirmYear(Installation& run, Adoption& a) {
  char nextYear[16];
  std::snprintf(nextYear, sizeof nextYear, "%04d", std::atoi(settings().roczek.c_str()) + 1);
  if (run.out.year == settings().roczek) return true;
  if (run.out.year != nextYear)
    return run.refuseWith("Błąd"_852,
                          std::string("Instalacja programu do bazy na rok "_852) + run.out.year +
                              std::string(";jest niemożliwa!"_852),
                          Focus::DatabaseField);
  int answer = run.s.messageBox(
      "5", "Uwaga!"_852,
      std::string("Instalujesz program na rok "_852) + run.out.year +
          std::string(". Potwierdź!;Jeżeli potwierdzisz musisz wskazać katalog z programem na rok "_852) +
          settings().roczek + "!",
      {std::string("Potwierdzam"_852), std::string("Rezygnuję"_852)}, std::nullopt);
  if (answer != 1) return run.refuse(Focus::DatabaseField);
  return pickPreviousProgram(run, a);
}

// The database's upgrade by its version (its result in `out.result`), or the kit archive that
// a stopped installation owes to a finished one. False when the run ended before the upgrade.
bool upgradeAdoptedDatabase(Installation& run, Adoption& a) {
  const Version have = Version::parseOrLowest(a.databaseVersion);
  const Version want = Version::parseOrLowest(shell::rw().wersja_b);
  if (have > want) {
    run.out.result = std::string("Istniejąca wersja bazy danych ("_852) + a.databaseVersion +
                     std::string(") wymaga przynajmniej wersji "_852) + a.programVersion +
                     std::string(" programu WinTav.; Zainstaluj wyższą wersję programu"_852);
  } else if (have < want || !a.finished) {
    // An upgrade that ends well writes the kit archive; one stopped on the way owes it.
    if (!run.writeTrace({kitArchiveLine(run.db)}, a.previous)) return false;
    a.driverRan = true;
    run.out.result = run.s.upgradeDatabase(run.dialog, run.prog, run.db, a.databaseVersion, a.w);
    if (run.out.result.size() == 2) {
      const WindowKeptAlive alive(a.w);
      run.s.archiveKit(run.db);
      shell::LICZNIK("DEL");
      destroyProgressWindow(a.w);
    }
  } else if (stoppedKitArchive(*run.hold, run.db)) {
    // The database is finished, but the installation that finished it was stopped while it
    // wrote the kit archive: the archive is written now, and its work copy goes.
    createFrame(run.dialog, 1, "Przygotowanie pliku ZIP..."_852);
    run.s.archiveKit(run.db);
    shell::LICZNIK("DEL");
  }
  return true;
}

// The end of an adoption by the database's result: the program folder after a whole upgrade
// (or none owed), a refusal otherwise.
void endAdoption(Installation& run, Adoption& a) {
  // A refused installation leaves the program folder empty for the next attempt: the hold
  // ends, with its file unless a stopped installation left it, and the driver's work folder
  // temp\ goes when nothing is left in it.
  if (a.driverRan && run.out.result != "00") {
    run.hold->release();
    win::rmdir(run.prog + "temp");
  }
  if (run.out.result == "00") {
    // The settings of the program of the working year are named before the first is copied.
    if (!a.previous.empty() && !run.writeTrace(linesBesidesSettings(run.trace), a.previous)) return;
    finishProgramFolder(run, a.previous, false);
    return;
  }
  if (run.out.result.substr(0, 2) == "01") {
    run.s.messageBox("3", "Ostrzeżenie!"_852,
                     "Część firm nie została zainstalowana.;Zobacz raport z instalacji"_852, {}, std::nullopt);
    run.refuse(Focus::Dialog);
    return;
  }
  run.s.messageBox("3", "Błąd instalacji"_852, run.out.result, {}, std::nullopt);
  if (a.driverRan) {
    shell::LICZNIK("DEL");
    destroyProgressWindow(a.w);
  }
  run.refuse(Focus::Dialog);
}

// An existing database adopted: its year, its upgrade where owed, then the program folder.
void adoptDatabase(Installation& run) {
  Adoption a;
  if (!readAdoptedVersions(run, a) || !confirmYear(run, a)) return;
  if (upgradeAdoptedDatabase(run, a)) endAdoption(run, a);
}

// Each folder and kit file of the program copied into the program folder `prog`, with the
// settings of `previous` ("" for none); every one that could not be made noted in `failed`. The
// window's events run during and between the copies, as on a slow or network drive they take
// long.
void copyProgramFiles(const std::string& prog, const std::string& previous, library::CopyFailures& failed) {
  library::Progress* live = &shell::licznikProgress();
  for (std::string_view sub : library::kProgramSubFolders) library::MKDIR(prog + std::string(sub), failed);
  shell::LICZNIK();
  if (!previous.empty()) library::COPY_KAT(previous + "setings\\", prog + "setings\\", failed, "*.*", live);
  // Each group of the program's files from the kit.
  auto copyFolder = [&](const std::string& from, const std::string& to, std::string_view mask = "*.*") {
    library::COPY_KAT(from, to, failed, mask, live);
  };
  copyFolder(".\\czytaj.to\\", prog + "czytaj.to\\");
  shell::LICZNIK();
  copyFolder(".\\pirwand\\", prog + "pirwand\\");
  shell::LICZNIK();
  copyFolder(".\\mask\\", prog + "mask\\");
  copyFolder(".\\w001\\", prog + "dek\\");
  copyFolder(".\\txt\\", prog + "txt\\");
  shell::LICZNIK();
  copyFolder(".\\", prog, "*.dll");
  copyFolder(".\\", prog, "*.exe");
  library::FCOPY(".\\wk.dbf", prog + "wersja.dbf", &failed, live);
  shell::LICZNIK();
  library::COPY_ALES_KAT(".\\ksef\\", prog, "*.*", &failed, live);
  shell::LICZNIK();
}

// The program folder's tables: baza.dbf naming the database folder, the year in wersja.dbf.
// False, with the user told, when wersja.dbf cannot be opened.
bool writeProgramTables(const std::string& prog, const std::string& db, const std::string& year,
                        const InstallServices& s) {
  const std::string baza = prog + "baza.dbf";
  dbf::Table::create(baza, {dbf::FieldDesc{"PATH", 'C', 60, 0}});
  {
    auto& t = dbf::workspace().use(baza, "baza", true, false);
    t.appendBlank();
    t.put("PATH", dbf::Value(cp::cp1250ToCp852(db)));
  }
  dbf::workspace().closeAll();

  if (!tables::OTWORZ(prog, "wersja.dbf", "wersja")) {
    shell::LICZNIK("DEL");
    s.messageBox("3", "Błąd instalacji"_852,
            std::string("Nie można otworzyć pliku;"_852) + cp::cp1250ToCp852(prog) +
                "wersja.dbf",
            {}, std::nullopt);
    return false;
  }
  tables::aliasTable("wersja").put("rok", dbf::Value(year));
  tables::ZAMKNIJ("wersja");
  return true;
}

}  // namespace

Outcome INSTALUJ(gui::Dialog* dialog, const std::string& programText, const std::string& databaseText,
                 const InstallServices& s) {
  Installation run(dialog, s);
  run.out.year = settings().roczek;
  if (!readFolders(run, programText, databaseText) ||
      !makeFoldersAndHold(run, programText, databaseText) || !checkFolderContents(run) ||
      !traceAndTestDisks(run))
    return run.out;
  run.out.result = "00";
  if (run.complete) adoptDatabase(run);
  else makeNewDatabase(run);
  return run.out;
}

bool programFolderPhase(gui::Dialog* dialog, const std::string& prog, const std::string& db,
                        const std::string& year, const std::string& previous, bool frameExists,
                        const InstallServices& s) {
  // One step of the frame per copy group, so that the bar ends full.
  constexpr double kSteps = 6;
  if (frameExists)
    shell::LICZNIK("NEW", kSteps, "Kopiowanie plików programu..."_852);
  else
    createFrame(dialog, kSteps, "Kopiowanie plików programu..."_852);

  // Every folder and kit file of the program that could not be made is noted in `failed`.
  library::CopyFailures failed;
  copyProgramFiles(prog, previous, failed);
  if (failed.any()) {
    // A program folder without all of its files is no installation: nothing is recorded.
    shell::LICZNIK("DEL");
    s.messageBox("3", "Błąd instalacji"_852,
                 std::string("Nie udało się skopiować wszystkich plików programu;do katalogu "_852) +
                     cp::cp1250ToCp852(prog) + ".;" + notCompleted(failed),
                 {}, std::nullopt);
    return false;
  }
  if (!writeProgramTables(prog, db, year, s)) return false;
  // The whole program folder is the kit's: no template step is owed to it.
  library::DEL_FILE(db + kStartProgramFile);
  shell::LICZNIK("DEL");
  s.recordInstallation(prog, db, year);
  s.messageBox("2", "Koniec instalacji"_852, "Instalacja programu zakończyła się powodzeniem."_852, {},
          std::nullopt);
  return true;
}

}  // namespace tav::engine::first_install

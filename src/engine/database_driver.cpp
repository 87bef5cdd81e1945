#include "engine/database_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "engine/firm_driver.h"
#include "engine/firm_pass.h"
#include "engine/module_values.h"
#include "engine/release.h"
#include "engine/reports.h"
#include "engine/journal.h"
#include "engine/time_estimate.h"
#include "engine/upgrade_context.h"
#include "library/fileops.h"
#include "library/texts.h"
#include "library/workstation.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/core/settings.h"
#include "platform/dbf/table.h"
#include "platform/dbf/workarea/workspace.h"
#include "platform/win/fileops.h"
#include "shell/alarm.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "tables/index_rebuild.h"
#include "tables/table_access.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

const Version kXmlBelow{26, 1, 16};
const Version kPublicBelow{26, 1, 1};
const Version kPitRepairBelow{26, 1, 30};

std::string numberText(double n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", n);
  return buf;
}

void closeEverything() { dbf::workspace().closeAll(); }

// Writes `ok` of the database's version table under a record lock; false when the table
// could not be opened or its record locked.
bool writeFinished(const std::string& dataDir, std::string_view ok) {
  if (!tables::S_OTWORZ(dataDir, "wersja.dbf", "wer")) return false;
  bool done = false;
  dbf::Table& t = dbf::workspace().table();
  if (tables::REK_LOCK()) {
    t.put("ok", dbf::Value(ok));
    t.commit();
    t.unlock();
    done = true;
  }
  tables::ZAMKNIJ("wer");
  return done;
}

// The year of the database's version table; none when it cannot be read.
std::optional<std::string> databaseYear(const std::string& dataDir) {
  std::optional<std::string> year;
  guarded([&] {
    auto t = dbf::openTable(dataDir + "wersja.dbf", false, true);
    t->goTop();
    if (!t->eof() && t->fieldPos("rok")) year = t->get("rok").text();
    t->close();
  });
  return year;
}

// The kit's wb.dbf takes the place of the database's wersja.dbf: copied under a temporary
// name, marked unfinished there and given the database's own year (a database of the next
// year stays one), then renamed over the old table, so that the database holds either its old
// version table or the new one, never none.
bool replaceVersionTable(const std::string& dataDir) {
  const std::string temp = dataDir + "wersja.$$$";
  const std::optional<std::string> year = databaseYear(dataDir);
  library::DEL_FILE(temp);
  if (!library::FCOPY(".\\wb.dbf", temp)) return false;
  bool marked = guarded([&] {
    auto t = dbf::openTable(temp, true, false);
    t->goTop();
    if (!t->eof()) {
      t->put("ok", dbf::Value("N"));
      if (year && t->fieldPos("rok")) t->put("rok", dbf::Value(*year));
    }
    t->close();
  });
  if (!marked || win::rename(temp, dataDir + "wersja.dbf", true) != 0) {
    library::DEL_FILE(temp);
    return false;
  }
  return true;
}

// The `tav` of the database's version table; "" when it cannot be read.
std::string recordedProgramVersion(const std::string& dataDir) {
  std::string tav;
  if (!tables::S_OTWORZ(dataDir, "wersja.dbf", "wer")) return tav;
  if (dbf::Table& t = dbf::workspace().table(); !t.eof()) tav = library::trim(t.get("tav").text());
  tables::ZAMKNIJ("wer");
  return tav;
}

std::string copyFailure(const std::string& file) {
  return std::string("Nie można skopiować pliku "_852) + file + std::string(";Kontynuacja instalacji jest niemożliwa!"_852);
}

constexpr std::string_view kLocked =
    "W programie TAV pracują inni użytkownicy.;Kontynuacja instalacji jest niemożliwa!"_852;
constexpr std::string_view kNoFirmList =
    "Baza danych nie zawiera żadnej firmy,;lub uszkodzony plik \"install.dbf\""_852;
constexpr std::string_view kNoFirm = "Baza danych nie zawiera żadnej firmy!"_852;
constexpr std::string_view kStopped = "Instalacja przerwna na życzenie użytkownika"_852;

// A way out of the driver before its end: the error text for the user.
struct Failed {
  std::string text;
};

// Copies a file of the kit into the database; a copy that fails ends the run naming the file
// at fault.
void copyFromKit(const std::string& from, const std::string& to) {
  library::CopyFailures failed;
  if (!library::FCOPY(from, to, &failed)) throw Failed{copyFailure(failed.first)};
}

// The workstation that the program folder's setings\ns.cfg names, when it names one.
void takeWorkstationName(const std::string& programDir) {
  if (auto cfg = library::READ_FILE(programDir + "setings\\ns.cfg")) {
    // The file's text without its line end as well as blanks.
    std::string text = library::trimWhitespace(*cfg);
    if (!text.empty())
      settings().nazwa_sieciowa = library::trimWhitespace(text.substr(0, text.find('|')));
  }
}

// The lock against other users: str\nazwy.dbf held exclusively as "sem" (copied from the kit
// first when missing). False when someone else holds it.
bool lockDatabase(const std::string& dataDir) {
  if (!win::exists(dataDir + "str\\nazwy.dbf"))
    library::FCOPY(".\\str\\nazwy.dbf", dataDir + "str\\nazwy.dbf");
  return tables::USEEX(dataDir + "str\\nazwy.dbf", "sem");
}

// What a stopped run left in the database folder: the shared end steps' changes go back
// (they run again on the data they first found), and the version the run started from
// stands for the database's.
void finishStoppedRun(UpgradeContext& ctx) {
  journalRecover(ctx.dataDir, "");
  if (auto started = library::READ_FILE(ctx.dataDir + kStartVersionFile))
    if (auto v = Version::parse(library::trimWhitespace(*started)); v && *v < ctx.databaseVersion)
      ctx.databaseVersion = *v;
}

// The shared dictionaries and templates from the kit, the XML files of an older database;
// the reports of the last run go.
void refreshDictionaries(const UpgradeContext& ctx) {
  const std::string& dataDir = ctx.dataDir;
  // Copies that a stopped run left under a temporary name: each is a copy of a file that
  // is still whole (a kit file, a report or record the run writes again).
  for (const char* folder : {"", "str\\", "str\\xml\\", "public\\", "pit\\"})
    library::removeTemporaryCopies(dataDir + folder);
  library::MKDIR(ctx.programDir + "temp");
  for (const char* name : kDictionaries)
    copyFromKit(std::string(".\\str\\") + name, dataDir + "str\\" + name);
  library::DEL_FILE(dataDir + "str\\euro.cdx");
  library::DEL_FILE(dataDir + "str\\ebc_euro.cdx");
  copyFromKit(".\\str\\rcx.acc", dataDir + "str\\rcx.acc");
  if (ctx.databaseVersion < kXmlBelow) {
    library::CopyFailures failed;
    library::COPY_KAT(".\\xml\\", dataDir + "str\\xml\\", failed);
    if (failed.any()) throw Failed{copyFailure(failed.first)};
  }
  library::DEL_FILE(dataDir + "public\\ins_raport.txt");
  library::DEL_FILE(dataDir + "public\\hif_raport.rtf");
}

// The database-folder steps above the database's version; then the shared indexes that the
// firm steps read, deleted with the dictionaries' refresh: a database step builds one only
// on the first run, a rerun (a failed firm mended, a run stopped) builds it here.
void runDatabaseSteps(UpgradeContext& ctx) {
  for (const DatabaseStep& step : release().databaseSteps)
    if (ctx.databaseVersion < step.version) step.run(ctx);
  for (const SharedIndex& index : release().firmSharedIndexes) {
    const std::string table = ctx.dataDir + std::string(index.table);
    if (!win::exists(table + ".cdx")) tables::INDEXON(table, index.tags);
  }
}

bool firmListOpens(const std::string& dataDir) {
  if (!tables::OTWORZ(dataDir, "install.dbf", "ins")) return false;
  tables::ZAMKNIJ("ins");
  return true;
}

// The EU country codes of str\ue.dbf: ",AT,BE,...," in its physical order.
std::string euCountries(const std::string& dataDir) {
  std::string codes = ",";
  if (tables::OTWORZ(dataDir + "str\\", "ue.dbf", "ue")) {
    dbf::Table& ue = dbf::workspace().table();
    const int kod = ue.fieldPos("kod");
    for (ue.goTop(); !ue.eof(); ue.skip()) codes += (kod ? ue.get(kod).text() : "") + ",";
    tables::ZAMKNIJ("ue");
  }
  return codes;
}

// The firms of install.dbf, opened as "ins" and held, in their order; the window and the
// frame set for the firm pass, the database marked unfinished. Fails when the list cannot be
// opened or holds no firm.
std::vector<PassFirm> listFirms(const std::string& dataDir, ProgressWindow& w) {
  if (!tables::OTWORZ(dataDir, "install.dbf", "ins")) throw Failed{std::string(kNoFirmList)};
  dbf::Table& ins = dbf::workspace().table();
  long il_firm = 0;
  for (ins.goTop(); !ins.eof(); ins.skip()) ++il_firm;
  if (il_firm < 1) throw Failed{std::string(kNoFirm)};
  const std::string total = std::to_string(il_firm);
  OPISY(w, std::nullopt, "?", total + "/" + total);
  shell::LICZNIK("NEW", double(il_firm), "Przetwarzanie danych (1)...");
  writeFinished(dataDir, "N");

  std::vector<PassFirm> firms;
  dbf::workspace().select("ins");
  const int nrPos = ins.fieldPos("nr");
  for (ins.goTop(); !ins.eof(); ins.skip()) {
    shell::LICZNIK();
    const std::string number = numberText(nrPos ? ins.get(nrPos).number() : 0);
    firms.push_back({number, dataDir + "firma" + number + "\\"});
  }
  shell::LICZNIK("NEW", double(il_firm), "Przetwarzanie danych (2) ...");
  OBLICZ_CZAS(double(firms.size()));
  dbf::workspace().select("ins");
  ins.goTop();
  return firms;
}

// The kit's version table in place of the database's. The version the run started from and
// the program version it recorded are kept beside it until what they call for is done (the
// end steps; the program folder's template steps).
void replaceVersion(const UpgradeContext& ctx) {
  const std::string& dataDir = ctx.dataDir;
  if (!win::exists(dataDir + kStartVersionFile) &&
      !library::WRITE_FILE(dataDir + kStartVersionFile, ctx.databaseVersion.database() + "\r\n"))
    throw Failed{copyFailure(dataDir + kStartVersionFile)};
  if (!win::exists(dataDir + kStartProgramFile)) {
    const std::string tav = recordedProgramVersion(dataDir);
    if (!tav.empty() && !library::WRITE_FILE(dataDir + kStartProgramFile, tav + "\r\n"))
      throw Failed{copyFailure(dataDir + kStartProgramFile)};
  }
  if (!replaceVersionTable(dataDir)) throw Failed{copyFailure(dataDir + "wersja.dbf")};
}

// The shared end steps (the shared-data step, the shared index rebuild with the PIT repair),
// under the database folder's journal: they change its tables in place, so a stop puts the
// folder back and the next run does them again. The record of the version the run started
// from goes inside it, with them, once they are all done.
SharedIndexResult runEndSteps(UpgradeContext& ctx) {
  const std::string& dataDir = ctx.dataDir;
  {
    // Saved in one batch: the tables of the shared folders, whose index files the rebuild
    // makes anew (the PIT tables among them, repaired in place); any other file is saved
    // when first changed.
    std::set<std::string> names;
    for (const char* folder : {"public\\", "str\\", "pit\\"})
      for (const char* mask : {"*.dbf", "*.cdx"})
        for (const win::DirEntry& e : win::listFolder(dataDir + folder + mask))
          names.insert(folder + ascii::lower(e.name.substr(0, e.name.size() - 4)));
    const std::vector<std::string_view> tables(names.begin(), names.end());
    journalBegin(dataDir, kSharedStepsJournal, tables, "");
  }
  if (ctx.databaseVersion < kPublicBelow)
    for (const DatabaseStep& step : release().publicSteps)
      if (ctx.databaseVersion < step.version) step.run(ctx);
  SharedIndexResult shared;
  if (release().ntxPub) shared = release().ntxPub(ctx, !(ctx.databaseVersion < kPitRepairBelow));
  tables::CLOSEALL();
  // Shared tables left without their index keep the database unfinished, so that the next
  // run builds them (and what followed them) again.
  if (shared.ok()) library::DEL_FILE(dataDir + kStartVersionFile);
  journalClose(dataDir);
  return shared;
}

}  // namespace

std::string owedProgramVersion(const std::string& dataDir, const std::string& programVersion) {
  if (auto kept = library::READ_FILE(dataDir + kStartProgramFile))
    if (auto v = Version::parse(library::trimWhitespace(*kept));
        v && *v < Version::parseOrLowest(programVersion))
      return library::trimWhitespace(*kept);
  return programVersion;
}

std::string UPGRADE_NOWEJ_BAZY(gui::Xbp* dialog, const std::string& programDir,
                               const std::string& dataDir, const std::string& databaseVersion,
                               ProgressWindow& w) {
  UpgradeContext ctx;
  ctx.programDir = programDir;
  ctx.dataDir = dataDir;
  ctx.databaseVersion = Version::parseOrLowest(databaseVersion);
  ctx.target = Version::parseOrLowest(shell::rw().wersja_b);
  ctx.progress = release().progress;
  std::vector<std::string> errors;  // the database report's entries
  std::string errorText;            // the failed firms' lines of .\error.log

  takeWorkstationName(programDir);
  if (!lockDatabase(dataDir)) {
    closeEverything();
    return std::string(kLocked);
  }
  try {
    finishStoppedRun(ctx);
    refreshDictionaries(ctx);
    runDatabaseSteps(ctx);
    if (!firmListOpens(dataDir)) throw Failed{std::string(kNoFirmList)};

    PREPARE_INS(dialog, w, "Aktualizacja Bazy Danych"_852);
    const WindowKeptAlive alive(w);
    settings().deletedHidden = true;
    ctx.kraje_ue = euCountries(dataDir);

    const std::vector<PassFirm> firms = listFirms(dataDir, w);
    if (runFirmPass(ctx, w, firms, errors, errorText) == FirmPassEnd::Stopped) {
      // The firms that failed before the stop are reported all the same.
      journalDrain();
      closeEverything();
      if (!errors.empty()) writeDatabaseReport(dataDir, errors, ctx.tlist);
      if (!errorText.empty()) writeErrorLog(errorText);
      return std::string(kStopped);
    }
    journalDrain();  // the journals of the firms are freed by now

    replaceVersion(ctx);
    OPISY(w, "Analiza Katalogu public...", "?", "?");
    // Every table but the lock is closed; the lock holds until the end steps are done.
    tables::CLOSEALL();
    tables::ZAMKNIJ("ins");
    writeDatabaseReport(dataDir, errors, ctx.tlist);
    const SharedIndexResult shared = runEndSteps(ctx);
    closeEverything();  // the lock ends here
    if (!shared.ok()) {
      errors.push_back(sharedIndexEntry(shared.failed));
      writeDatabaseReport(dataDir, errors, ctx.tlist);
    }

    std::string result = "00";
    if (!errorText.empty()) {
      writeErrorLog(errorText);
      result = "01";
    } else if (!shared.ok()) {
      result = "01";
    } else {
      writeFinished(dataDir, "T");
    }
    closeEverything();
    return result;
  } catch (const Failed& f) {
    closeEverything();
    return f.text;
  } catch (...) {
    journalDrain();
    closeEverything();
    try {
      journalRecover(dataDir, "");  // the end steps' changes, when they failed
    } catch (const RuntimeError&) {
      // Left for the next start.
    }
    throw;
  }
}

}  // namespace tav::engine

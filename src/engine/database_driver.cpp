#include "engine/database_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/firm_driver.h"
#include "engine/firm_workers.h"
#include "engine/module_values.h"
#include "engine/release.h"
#include "engine/reports.h"
#include "engine/step_journal.h"
#include "engine/time_estimate.h"
#include "engine/upgrade_context.h"
#include "library/fileops.h"
#include "library/texts.h"
#include "library/workstation.h"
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

// The kit's wb.dbf takes the place of the database's wersja.dbf: copied under a temporary
// name, marked unfinished there, then renamed over the old table, so that the database holds
// either its old version table or the kit's, never none.
bool replaceVersionTable(const std::string& dataDir) {
  const std::string temp = dataDir + "wersja.$$$";
  library::DEL_FILE(temp);
  if (!library::FCOPY(".\\wb.dbf", temp)) return false;
  bool marked = guarded([&] {
    auto t = dbf::openTable(temp, true, false);
    t->goTop();
    if (!t->eof()) t->put("ok", dbf::Value("N"));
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
  ctx.kraje_ue = ",";
  std::vector<std::string> errors;

  // A run stopped after the version table was replaced left the version it started from.
  if (auto started = library::READ_FILE(dataDir + kStartVersionFile))
    if (auto v = Version::parse(library::trimWhitespace(*started)); v && *v < ctx.databaseVersion)
      ctx.databaseVersion = *v;

  if (auto cfg = library::READ_FILE(programDir + "setings\\ns.cfg")) {
    // The file's text without its line end as well as blanks.
    std::string text = library::trimWhitespace(*cfg);
    if (!text.empty())
      settings().nazwa_sieciowa = library::trimWhitespace(text.substr(0, text.find('|')));
  }

  if (!win::exists(dataDir + "str\\nazwy.dbf"))
    library::FCOPY(".\\str\\nazwy.dbf", dataDir + "str\\nazwy.dbf");
  if (!tables::USEEX(dataDir + "str\\nazwy.dbf", "sem")) {
    closeEverything();
    return std::string("W programie TAV pracują inni użytkownicy.;Kontynuacja instalacji jest niemożliwa!"_852);
  }

  try {
    // Copies that a stopped run left under a temporary name: each is a copy of a file that
    // is still whole (a kit file, a report or record the run writes again).
    for (const char* folder : {"", "str\\", "str\\xml\\", "public\\", "pit\\"})
      library::DEL_KAT(dataDir + folder, "~tav*.tmp");
    library::MKDIR(programDir + "temp");
    for (const char* name : kDictionaries) {
      if (!library::FCOPY(std::string(".\\str\\") + name, dataDir + "str\\" + name)) {
        closeEverything();
        return copyFailure(dataDir + "str\\" + name);
      }
    }
    library::DEL_FILE(dataDir + "str\\euro.cdx");
    library::DEL_FILE(dataDir + "str\\ebc_euro.cdx");
    if (!library::FCOPY(".\\str\\rcx.acc", dataDir + "str\\rcx.acc")) {
      closeEverything();
      return copyFailure(dataDir + "str\\rcx.acc");
    }
    if (ctx.databaseVersion < kXmlBelow) library::COPY_KAT(".\\xml\\", dataDir + "str\\xml\\");
    library::DEL_FILE(dataDir + "public\\ins_raport.txt");
    library::DEL_FILE(dataDir + "public\\hif_raport.rtf");

    for (const DatabaseStep& step : release().databaseSteps)
      if (ctx.databaseVersion < step.version) step.run(ctx);
    // The indexes deleted above that a firm step reads: a database step builds one only on the
    // first run, a rerun (a failed firm mended, a run stopped) builds it here.
    for (const SharedIndex& index : release().firmSharedIndexes) {
      const std::string table = dataDir + std::string(index.table);
      if (!win::exists(table + ".cdx")) tables::INDEXON(table, index.tags);
    }

    if (!tables::OTWORZ(dataDir, "install.dbf", "ins")) {
      closeEverything();
      return std::string(
          "Baza danych nie zawiera żadnej firmy,;lub uszkodzony plik \"install.dbf\""_852);
    }
    tables::ZAMKNIJ("ins");

    PREPARE_INS(dialog, w, "Aktualizacja Bazy Danych"_852);
    settings().deletedHidden = true;

    if (tables::OTWORZ(dataDir + "str\\", "ue.dbf", "ue")) {
      dbf::Table& ue = dbf::workspace().table();
      const int kod = ue.fieldPos("kod");
      for (ue.goTop(); !ue.eof(); ue.skip()) ctx.kraje_ue += (kod ? ue.get(kod).text() : "") + ",";
      tables::ZAMKNIJ("ue");
    }

    if (!tables::OTWORZ(dataDir, "install.dbf", "ins")) {
      closeEverything();
      return std::string(
          "Baza danych nie zawiera żadnej firmy,;lub uszkodzony plik \"install.dbf\""_852);
    }
    dbf::Table& ins = dbf::workspace().table();
    long il_firm = 0;
    for (ins.goTop(); !ins.eof(); ins.skip()) ++il_firm;
    if (il_firm < 1) {
      closeEverything();
      return std::string("Baza danych nie zawiera żadnej firmy!"_852);
    }
    const std::string total = std::to_string(il_firm);
    OPISY(w, std::nullopt, "?", total + "/" + total);
    shell::LICZNIK("NEW", double(il_firm), "Przetwarzanie danych (1)...");
    writeFinished(dataDir, "N");

    // The firms in the order of install.dbf.
    struct Firm {
      std::string number, dir;
    };
    std::vector<Firm> firms;
    dbf::workspace().select("ins");
    const int nrPos = ins.fieldPos("nr");
    long counted = 0;
    for (ins.goTop(); !ins.eof(); ins.skip()) {
      shell::LICZNIK();
      ++counted;
      const std::string number = numberText(nrPos ? ins.get(nrPos).number() : 0);
      firms.push_back({number, dataDir + "firma" + number + "\\"});
    }
    std::string errorText;
    long position = 0;
    shell::LICZNIK("NEW", double(il_firm), "Przetwarzanie danych (2) ...");
    OBLICZ_CZAS(double(counted));
    dbf::workspace().select("ins");
    ins.goTop();
    const double start = secondsSinceMidnight();

    // The firm in the window, as its turn comes.
    auto announce = [&](const Firm& firm) {
      shell::LICZNIK();
      ++position;
      std::string label = "Firma" + firm.number + "\\";
      if (tables::OTWORZ(firm.dir, "firma.dbf", "fir")) {
        char pos[32];
        std::snprintf(pos, sizeof pos, "(%04ld):", position);
        label = pos + library::trim(dbf::workspace().table().get("ident").text());
        tables::ZAMKNIJ("fir");
      }
      const std::string left = std::to_string(il_firm - position) + "/" + total;
      OPISY(w, label, position == 1 ? std::optional<std::string_view>("?") : std::nullopt, left);
    };
    // What became of the firm, in the reports and the estimate.
    auto conclude = [&](const Firm& firm, const FirmOutcome& outcome) {
      if (outcome.failed) {
        errors.push_back(std::string("Firma nr: "_852) + firm.number + std::string(" Błąd podczas instalacji:;"_852));
        if (errors.size() == 1) errors.back() += outcome.description;
        errorText += std::string("Nie udało się zainstalować firmy nr: "_852) + firm.number +
                     std::string(". Napraw firmę i spróbuj jeszcze raz!\r\n"_852);
      }
      ctx.tlist.insert(ctx.tlist.end(), outcome.tlist.begin(), outcome.tlist.end());
      moduleValues().nWskaznik = std::max(moduleValues().nWskaznik, outcome.nWskaznik);
      const std::string remaining = OBLICZ_CZAS(start, secondsSinceMidnight(), double(position));
      OPISY(w, std::nullopt, remaining);
      tables::CLOSEALL();
      dbf::workspace().select("ins");
    };
    // A firm run here; its additions to tlist come back with its outcome, as from a worker.
    auto runHere = [&](const Firm& firm) {
      const std::size_t before = ctx.tlist.size();
      FirmOutcome outcome = runFirm(ctx, firm.dir);
      ctx.tlist.resize(before);
      return outcome;
    };
    auto stopAsked = [&] {
      if (!tables::runEventPump()) return false;
      return shell::ALARM(
                 shell::AlarmWhere::app(), "5", "Wstrzymanie instalacji",
                 "Gdy przerwiesz instalację, Nie będzie można;korzystać z całej bazy danych."_852,
                 std::vector<std::string>{std::string("Kontynuuję"_852), std::string("Chcę przerwać"_852)}) == 2;
    };
    // The firms that failed before the stop are reported all the same.
    auto stopped = [&] {
      journalDrain();
      closeEverything();
      if (!errors.empty()) writeDatabaseReport(dataDir, errors, ctx.tlist);
      if (!errorText.empty()) writeErrorLog(errorText);
      return std::string("Instalacja przerwna na życzenie użytkownika"_852);
    };

    const int workers = std::min<int>(firmWorkers(), static_cast<int>(firms.size()));
    if (workers <= 1) {
      for (const Firm& firm : firms) {
        if (stopAsked()) return stopped();
        announce(firm);
        conclude(firm, runHere(firm));
      }
    } else {
      // Side by side in worker processes; the window and the reports take the firms in order.
      FirmPool pool(ctx, workers);
      std::vector<std::optional<FirmOutcome>> outcomes(firms.size());
      std::size_t next = 0, done = 0;
      // The next firm in order, when its outcome is there (the events are served between two).
      auto concludeNext = [&] {
        if (done >= firms.size() || !outcomes[done]) return false;
        announce(firms[done]);
        conclude(firms[done], *outcomes[done]);
        outcomes[done].reset();
        ++done;
        return true;
      };
      auto handOut = [&] {
        for (; next < firms.size() && pool.idle() && pool.start(next, firms[next].dir); ++next) {
        }
      };
      // The window's events are served at the start, after each firm taken in order and at
      // least every 0.1 s; a worker that is done gets its next firm first.
      auto pumped = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
      std::size_t pumpedAt = 0;
      while (done < firms.size()) {
        const auto now = std::chrono::steady_clock::now();
        if (done != pumpedAt || now - pumped >= std::chrono::milliseconds(100)) {
          pumped = now;
          pumpedAt = done;
          if (stopAsked()) {
            for (auto& [index, outcome] : pool.finish()) outcomes[index] = std::move(outcome);
            while (concludeNext()) {
            }
            return stopped();
          }
        }
        handOut();
        if (next < firms.size() && pool.size() == 0) {
          // No process for the firms: they run here.
          outcomes[next] = runHere(firms[next]);
          ++next;
        } else if (!outcomes[done]) {
          if (auto r = pool.wait(50)) {
            outcomes[r->first] = std::move(r->second);
            handOut();
          }
        }
        concludeNext();
      }
      pool.finish();
    }

    // The journals of the firms are freed by now.
    journalDrain();

    // From here on the version table carries the kit's version: the version the run started
    // from is kept until the end steps are done.
    if (!win::exists(dataDir + kStartVersionFile) &&
        !library::WRITE_FILE(dataDir + kStartVersionFile, ctx.databaseVersion.database() + "\r\n")) {
      closeEverything();
      return copyFailure(dataDir + kStartVersionFile);
    }
    // So is the program version it recorded, until the template steps it calls for are done.
    if (!win::exists(dataDir + kStartProgramFile)) {
      const std::string tav = recordedProgramVersion(dataDir);
      if (!tav.empty() && !library::WRITE_FILE(dataDir + kStartProgramFile, tav + "\r\n")) {
        closeEverything();
        return copyFailure(dataDir + kStartProgramFile);
      }
    }
    if (!replaceVersionTable(dataDir)) {
      closeEverything();
      return copyFailure(dataDir + "wersja.dbf");
    }
    OPISY(w, "Analiza Katalogu public...", "?", "?");
    // Every table but the lock is closed; the lock holds until the shared indexes are built.
    tables::CLOSEALL();
    tables::ZAMKNIJ("ins");

    writeDatabaseReport(dataDir, errors, ctx.tlist);
    if (ctx.databaseVersion < kPublicBelow)
      for (const DatabaseStep& step : release().publicSteps)
        if (ctx.databaseVersion < step.version) step.run(ctx);
    if (release().ntxPub) release().ntxPub(ctx, !(ctx.databaseVersion < kPitRepairBelow));
    closeEverything();  // the lock ends here
    // The end steps are done: a later run starts from the kit's version.
    library::DEL_FILE(dataDir + kStartVersionFile);

    std::string result = "00";
    if (!errorText.empty()) {
      writeErrorLog(errorText);
      result = "01";
    } else {
      writeFinished(dataDir, "T");
    }
    closeEverything();
    return result;
  } catch (...) {
    journalDrain();
    closeEverything();
    throw;
  }
}

}  // namespace tav::engine

// WIN2WIN: the program-file installer of an upgrade. Every new program file is first copied
// from the kit beside the program folder and checked; only then are the old files moved aside
// and the new ones moved in, so that a failure at any file leaves the previous program in place.
// The version records of the program folder and the database follow once every file is there.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/database_driver.h"
#include "engine/progress_window.h"
#include "library/exchange_log.h"
#include "library/fileops.h"
#include "library/folders.h"
#include "library/program_folder.h"
#include "library/program_hold.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/dbf/table.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/fonts.h"
#include "release/program/framework.h"
#include "release/program/program.h"
#include "shell/licznik.h"
#include "tables/table_access.h"

namespace tav::release::program {
namespace {

using namespace tav::literals;
using engine::Version;

// Program files of earlier releases that this release no longer ships.
constexpr std::array<std::string_view, 21> kRetired = {
    "czytaj.to\\zmiany.chm", "openssl.exe",  "tav.exe",      "un_tav.exe",   "socmapi.dll",
    "vpes3261.dll",          "vpes3270.dll", "vpes3271.dll", "vpes3272.dll", "vpes3274.dll",
    "xb2net.dll",            "xbpcre.dll",   "xbzlib.dll",   "zlib1.dll",    "ot4xb.dll",
    "pcre.dll",              "ssleay32.dll", "libeay32.dll", "lfromurl.dll", "fce32.dll",
    "fce64.dll"};

constexpr std::array<std::string_view, 5> kMailLogs = {"temp\\mail_test.txt", "temp\\mail_test.log0",
                                                       "temp\\mail_test.log1", "temp\\mail_send.log0",
                                                       "temp\\mail_send.log1"};

// One file of the new program: the kit's file, its place in the program folder and the name
// under which it waits until every file is ready.
struct NewFile {
  std::string source;
  std::string target;
  bool onlyIfMissing = false;  // a template the user may have changed
  std::string staged{};
};

bool isFile(const win::DirEntry& e) { return e.attrs.find('D') == std::string::npos; }

// The plain files of `folder` matching `mask`.
std::vector<std::string> filesIn(const std::string& folder, std::string_view mask = "*.*") {
  std::vector<std::string> names;
  for (const win::DirEntry& e : win::listFolder(folder + std::string(mask)))
    if (isFile(e)) names.push_back(e.name);
  return names;
}

// The files of the kit that make the new program, in the order in which they are put in place:
// libraries and executables, read-me folder, tax-form templates, masks, missing text
// templates, the e-invoice exchange program's tree (into the program folder itself) and last
// the program folder's version table with its marker.
std::vector<NewFile> newProgramFiles(const std::string& kit, const std::string& programDir) {
  std::vector<NewFile> files;
  for (std::string_view mask : {"*.dll", "*.exe"})
    for (const std::string& n : filesIn(kit, mask)) files.push_back({kit + n, programDir + ascii::lower(n)});
  for (std::string_view sub : {"czytaj.to\\", "pirwand\\", "mask\\"})
    for (const std::string& n : filesIn(kit + std::string(sub)))
      files.push_back({kit + std::string(sub) + n, programDir + std::string(sub) + ascii::lower(n)});
  for (const std::string& n : filesIn(kit + "txt\\"))
    if (!win::exists(programDir + "txt\\" + n)) files.push_back({kit + "txt\\" + n, programDir + "txt\\" + n, true});
  // The tree of ksef\, its names as they are.
  std::vector<std::string> folders = {""};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string rel = folders[i];
    for (const win::DirEntry& e : win::listFolder(kit + "ksef\\" + rel + "*.*", "D")) {
      if (e.name == "." || e.name == "..") continue;
      if (!isFile(e)) {
        if (!e.link) folders.push_back(rel + e.name + "\\");
        continue;
      }
      files.push_back({kit + "ksef\\" + rel + e.name, programDir + rel + e.name});
    }
  }
  files.push_back({kit + "wk.dbf", programDir + "wersja.dbf"});
  files.push_back({kit + "wk.dbf", programDir + "DllOk.txt"});
  return files;
}

// The files that the new program replaces or retires: the masks, the tax-form templates, the
// read-me folder's files when it holds fonts (`readMe`), every library and executable, and the
// retired names.
std::vector<std::string> oldProgramFiles(const std::string& programDir, bool readMe) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  auto add = [&](const std::string& path) {
    if (seen.insert(ascii::lower(path)).second) files.push_back(path);
  };
  for (std::string_view sub : {"mask\\", "pirwand\\", "czytaj.to\\"}) {
    if (sub == "czytaj.to\\" && !readMe) continue;
    for (const std::string& n : filesIn(programDir + std::string(sub))) add(programDir + std::string(sub) + n);
  }
  for (std::string_view mask : {"*.dll", "*.exe"})
    for (const std::string& n : filesIn(programDir, mask)) add(programDir + n);
  for (std::string_view n : kRetired)
    if (win::exists(programDir + std::string(n)) && !win::isFolder(programDir + std::string(n)))
      add(programDir + std::string(n));
  return files;
}

// The work of one installation in a folder of its own below the program folder's temp\: the new
// files wait there, and the old ones are kept there until the new program is complete. Every
// move is logged before it is made, so that the next start finishes an installation stopped
// in the middle (library::finishExchanges). Every way out before the set is complete, a
// failure or an exception, puts the files moved so far back.
class Exchange {
 public:
  explicit Exchange(const std::string& programDir)
      : program_(programDir), folder_(win::temporaryNameIn(programDir + "temp\\") + "\\") {
    ready_ = library::MAKEDIR(folder_).value_or(1) == 0;
    if (ready_) log_.emplace(folder_);
    ready_ = ready_ && log_->ok();
  }
  ~Exchange() {
    if (!complete_ && !done_.empty() && log_->undoable()) {
      try {
        rollBack();
      } catch (...) {
        keep_ = true;
      }
    }
    // Every move undone, the log is emptied before anything here goes: a move undone again
    // at the next start could take a file put back to a name that is then removed.
    if (!complete_ && !keep_ && log_ && log_->ok() && !log_->clear()) keep_ = true;
    if (log_) log_->close();
    // The old files moved here go only with a complete new set; those that could not be put
    // back, or an exchange whose log may say it is complete, stay for the next start.
    const bool oldFilesHere = !complete_ && !done_.empty();
    if (!keep_ && !oldFilesHere && win::isFolder(folder_)) library::removeExchange(folder_);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Copies every file from the kit and checks each copy against its source, in pieces between
  // which `progress` lets the window's events run; then the copies' data are on the disk. A
  // file not copied, or whose copy differs, is noted in `failed`: the kit's file that cannot be
  // read, else the program's file that its copy was to become.
  bool stage(std::vector<NewFile>& files, library::Progress& progress, library::CopyFailures& failed) {
    if (!ready_) return false;
    std::vector<std::string> staged;
    for (NewFile& f : files) {
      f.staged = waiting();
      if (!library::FCOPY(f.source, f.staged, progress) || !sameBytes(f.source, f.staged, &progress)) {
        failed.noteCopy(f.source, f.target);
        return false;
      }
      win::startFlushPath(f.staged);  // written out while the next ones are copied
      staged.push_back(f.staged);
    }
    return guarded([&] { win::flushPaths(staged); });
  }

  // The fonts taken out of the font table with the files about to go aside: back in the table
  // when those files come back.
  void fontsOut(std::vector<std::string> fonts) { fonts_ = std::move(fonts); }

  // Moves the files out of the program folder.
  bool moveAside(const std::vector<std::string>& files) {
    std::vector<library::ExchangeLog::Move> moves;
    for (const std::string& f : files) moves.emplace_back(f, waiting());
    return make(moves);
  }

  // Moves the new files in, each replacing a file of the same name; then the set is complete.
  // Any failure puts every file moved so far back, the old files moved aside included.
  bool place(const std::vector<NewFile>& files) {
    std::vector<library::ExchangeLog::Move> moves;
    std::set<std::string> placed;  // targets that an earlier file of the set takes
    for (const NewFile& f : files) {
      const bool taken = placed.count(ascii::lower(f.target)) || win::exists(f.target);
      if (f.onlyIfMissing && taken) continue;
      if (!folderFor(f.target)) return rollBack();
      if (taken) moves.emplace_back(f.target, waiting());
      moves.emplace_back(f.staged, f.target);
      placed.insert(ascii::lower(f.target));
    }
    if (!make(moves)) return false;
    // "done" speaks of names on the disk: the entries of every folder the moves changed go
    // there first (the new files' data went with their staging).
    if (!guarded([&] { win::flushPaths(changedFolders()); })) return rollBack();
    if (log_->complete()) {
      complete_ = true;
      return true;
    }
    // A log that may still say "done" keeps the new set as it is: the next start finishes
    // it by what the log says, either way with a whole program.
    if (!log_->undoable()) {
      keep_ = true;
      return false;
    }
    return rollBack();
  }

 private:
  std::string program_;
  std::string folder_;
  std::optional<library::ExchangeLog> log_;
  bool ready_ = false;
  bool keep_ = false;
  bool complete_ = false;  // the log says the new set is in place
  unsigned next_ = 0;
  std::vector<library::ExchangeLog::Move> done_;
  std::vector<std::string> fonts_;

  std::string waiting() { return folder_ + std::to_string(++next_) + ".tmp"; }

  // The moves, logged first; all undone, the earlier sets' too, when one fails.
  bool make(const std::vector<library::ExchangeLog::Move>& moves) {
    if (!log_->note(moves)) return rollBack();
    for (const auto& m : moves) {
      if (win::rename(m.first, m.second) != 0) return rollBack();
      done_.push_back(m);
    }
    return true;
  }

  // The folders whose entries the moves made so far changed (library::changedFolders).
  std::vector<std::string> changedFolders() const { return library::changedFolders(program_, folder_, done_); }

  // The target's folder, created with the folders above it when missing.
  static bool folderFor(const std::string& target) {
    const std::string folder = target.substr(0, target.rfind('\\'));
    return win::isFolder(folder) || library::MAKEDIR(folder).value_or(1) == 0;
  }

  // Every move undone, the last first, and the fonts of the files back in place back in the
  // font table; false always (the installation failed). The folders that the moves changed
  // are flushed before the log is cut back (in the destructor): a log cut while an undone
  // move is not yet on the disk would leave nothing to undo it by.
  bool rollBack() {
    const std::vector<std::string> folders = changedFolders();
    const bool undoing = !done_.empty();
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
      if (win::rename(it->second, it->first) != 0) keep_ = true;
    if (undoing && !keep_ && !guarded([&] { win::flushPaths(folders); })) keep_ = true;
    done_.clear();
    for (const std::string& font : std::exchange(fonts_, {}))
      if (win::exists(font)) win::addFontResource(font);
    return false;
  }
};

// A pause of `hundredths`, in steps of one between which `progress` lets the window's events
// run and its clock move, as between the pieces of a long copy.
void pauseLive(int hundredths, library::Progress& progress) {
  for (int i = 0; i < hundredths; ++i) {
    pauseHundredths(1);
    progress.busy();
  }
}

// The `tav` field of a version table; "" when it cannot be read.
std::string versionIn(const std::string& folder, std::string_view file, bool exclusive) {
  std::string tav;
  const bool open = exclusive ? tables::OTWORZ(folder, file, "wb") : tables::S_OTWORZ(folder, file, "wb");
  if (!open) return tav;
  if (dbf::Table& t = tables::aliasTable("wb"); !t.eof()) tav = t.get("tav").text();
  tables::ZAMKNIJ("wb");
  return tav;
}

// Raises the program version recorded in the database's version table to `tav`.
void raiseDatabaseVersion(const std::string& dataDir, const std::string& tav) {
  if (!tables::S_OTWORZ(dataDir, "wersja.dbf", "wb")) return;
  dbf::Table* t = &tables::aliasTable("wb");
  if (!t->eof() && t->get("tav").text() < tav && tables::REK_LOCK()) {
    t->put("tav", dbf::Value(tav));
    t->commit();
    t->unlock();
  }
  tables::ZAMKNIJ("wb");
}

}  // namespace

bool WIN2WIN(gui::Dialog* dialog, const std::string& programDir, const std::string& dataDir,
             engine::ProgressWindow& w, const std::string& programVersion, library::CopyFailures* notCopied) {
  const std::string kit(kKit);
  const std::string_view title = "Instalacja nowej wersji programu";
  if (!w.exists()) engine::PREPARE_INS(dialog, w, title);
  else engine::OPISY(w, title, "?", "?");
  shell::LICZNIK("NEW", 37, "Kopiowanie plików programu..."_852);

  // One installer at a time in a program folder (the upgrade screen holds it already). What a
  // stopped installation left is finished first: its exchange undone, its copies gone.
  const library::ProgramFolderHold hold(programDir);
  if (!hold.held()) return false;
  library::finishExchanges(programDir + "temp\\");
  library::removeTemporaryCopies(programDir + "txt\\");

  // The program folder's own version before anything changes: with the database's, it decides
  // which template steps this folder still needs.
  const Version ownVersion = Version::parseOrLowest(versionIn(programDir, "wersja.dbf", false));
  // A folder of the program that cannot be made, or a program file of the kit that cannot be
  // copied, fails the installation before anything changes, named in `notCopied`.
  library::CopyFailures failed;
  auto fails = [&] {
    if (notCopied && failed.any() && !notCopied->any()) *notCopied = failed;
    return false;
  };
  for (std::string_view sub : library::kProgramSubFolders) library::MKDIR(programDir + std::string(sub), failed);
  if (failed.any()) return fails();

  const std::string newTav = std::string(trimView(versionIn(kit, "wb.dbf", true)));
  if (newTav.empty()) return false;

  std::vector<NewFile> files = newProgramFiles(kit, programDir);
  Exchange exchange(programDir);
  if (!exchange.stage(files, shell::licznikProgress(), failed)) return fails();
  // The read-me folder's fonts leave the font table, and the folder's files, which USUN_FONTY
  // would delete, go aside with the old program: a failure puts them back too, with the fonts
  // that the table held.
  std::vector<std::string> fonts;
  const bool readMe = releaseFonts(programDir + "czytaj.to\\", &fonts);
  exchange.fontsOut(std::move(fonts));
  if (!exchange.moveAside(oldProgramFiles(programDir, readMe))) return false;
  shell::LICZNIK(10);
  pauseLive(20, shell::licznikProgress());
  if (!exchange.place(files)) return false;
  for (double n : {1.0, 1.0, 1.0, 10.0, 11.0, 80.0}) shell::LICZNIK(n);

  raiseDatabaseVersion(dataDir, newTav);
  DATA_AKTUALIZACJI(dataDir, newTav);
  for (std::string_view log : kMailLogs) win::erase(programDir + std::string(log));

  // A run stopped after the database took the kit's version still owes the template steps of
  // the version recorded before it.
  const std::string owed = engine::owedProgramVersion(dataDir, programVersion);
  const Version recorded = Version::parseOrLowest(owed);
  library::CopyFailures templates;
  runTemplateSteps(programDir, dataDir, std::min(ownVersion, recorded), recorded, &templates);
  // A template not copied keeps the steps owed: the database's version record has the kit's
  // version now, so the version recorded before is kept beside it for the next run.
  if (templates.any() && !win::exists(dataDir + engine::kStartProgramFile))
    library::WRITE_FILE(dataDir + engine::kStartProgramFile, owed + "\r\n");
  if (notCopied && templates.any() && !notCopied->any()) *notCopied = templates;
  return true;
}

}  // namespace tav::release::program

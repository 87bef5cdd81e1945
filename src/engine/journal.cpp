#include "engine/journal.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "engine/upgrade_context.h"
#include "library/fileops.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/dbf/table_swap_files.h"
#include "platform/core/error.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"

namespace tav::engine {

namespace {

constexpr std::string_view kManifest = "krok.txt";
constexpr std::string_view kReindex = "indeksuj.txt";
constexpr std::string_view kScratch = "kopia.tmp";  // where a change first copies a saved file
constexpr std::string_view kBack = "zwrot.tmp";     // a saved file on its way back
constexpr std::string_view kExtensions[] = {".dbf", ".fpt", ".cdx"};
// A dropped journal folder whose files are being freed (never read back).
constexpr std::string_view kDropped = "dziennik.usu";

std::string journalDir(const std::string& firmDir) { return firmDir + std::string(kJournalFolder); }
std::string droppedDir(const std::string& firmDir) { return firmDir + std::string(kDropped); }

// The name a firm file is saved under: the folder separators of "klient\klient.dbf" become "#".
std::string savedName(std::string_view rel) {
  std::string s(rel);
  for (char& c : s)
    if (c == '\\') c = '#';
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < text.size()) {
    std::size_t e = text.find("\r\n", b);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(b, e - b));
    b = e + 2;
  }
  return out;
}

// A manifest line after the step's name and stamp: a firm file and whether it was saved
// ("1"), absent ("0"), or, for a line a stop cut short, neither.
struct Entry {
  std::string rel, mark;
};
std::vector<Entry> entries(const std::vector<std::string>& ls) {
  std::vector<Entry> out;
  for (std::size_t i = 2; i < ls.size(); ++i) {
    const std::size_t bar = ls[i].rfind('|');
    if (bar != std::string::npos) out.push_back({ls[i].substr(0, bar), ls[i].substr(bar + 1)});
  }
  return out;
}

void fail(const std::string& what, const std::string& file) {
  RuntimeError e(what, "journal", file, 21, 0, "TAV");
  throw e;
}

// The journal this process holds open (invariant 8): its folder, the folder's host path
// (with a trailing "/") and the files its manifest names, in lower case.
struct OpenJournal {
  std::string firmDir;
  std::string host;
  std::set<std::string> files;
  // The saved files that are still a second name of a file of the folder (invariant 2): by
  // the file's identity, the saved name.
  std::map<win::FileId, std::string> linked;
};
std::optional<OpenJournal>& openJournal() {
  static std::optional<OpenJournal> j;
  return j;
}
// Guards the open journal: the change watch calls in from any thread of the process, and
// the saving it does may call it again on the same thread.
std::recursive_mutex& journalMutex() {
  static std::recursive_mutex m;
  return m;
}

// Removes the files of a folder and then the folder; what fails to go stays for the next start.
void removeFolder(const std::string& dir) {
  for (const win::DirEntry& e : win::listFolder(dir + "\\*.*", "H"))
    if (win::erase(dir + "\\" + e.name) != win::kErrNone) library::DEL_FILE(dir + "\\" + e.name);
  win::rmdir(dir);
}

// Frees dropped journal folders while the upgrade goes on: freeing the copies of large tables
// waits on the file system, not on this process. Only folders whose manifest is gone are
// handed over, so a stop at any moment leaves nothing the next start reads as a journal.
class Disposal {
 public:
  // A forked process starts a disposal of its own: the parent's worker thread is not in it.
  static Disposal& instance() {
    struct Holder {
      Disposal* d = nullptr;
      pid_t owner = 0;
      ~Holder() {
        if (d && owner == ::getpid()) delete d;
      }
    };
    static Holder h;
    if (!h.d || h.owner != ::getpid()) {
      h.d = new Disposal;
      h.owner = ::getpid();
    }
    return *h.d;
  }
  void add(std::string dir) {
    add([dir = std::move(dir)] { removeFolder(dir); });
  }
  void add(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    queue_.push_back(std::move(task));
    work_.notify_one();
  }
  // A commit handed over: its firm folder and, once done, what it raised (null: nothing).
  void expect(const std::string& firmDir) {
    std::lock_guard lock(mutex_);
    commits_[firmDir] = Commit{};
  }
  void committed(const std::string& firmDir, std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    commits_[firmDir] = Commit{true, failure};
    done_.notify_all();
  }
  // Waits for the commit of firmDir (nothing when none was handed over) and forgets it.
  std::exception_ptr waitCommitted(const std::string& firmDir) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] {
      auto it = commits_.find(firmDir);
      return it == commits_.end() || it->second.done;
    });
    auto it = commits_.find(firmDir);
    if (it == commits_.end()) return nullptr;
    std::exception_ptr failure = it->second.failure;
    commits_.erase(it);
    return failure;
  }
  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }
  ~Disposal() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      work_.notify_one();
    }
    if (worker_.joinable()) worker_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      task();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  struct Commit {
    bool done = false;
    std::exception_ptr failure;
  };
  std::mutex mutex_;
  std::condition_variable work_, idle_, done_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, Commit> commits_;
  bool busy_ = false, stop_ = false;
  std::thread worker_;
};

// A dropped folder of this firm that a stop left, or that the worker still frees.
void removeDropped(const std::string& firmDir) {
  const std::string dropped = droppedDir(firmDir);
  if (!win::exists(dropped)) return;
  Disposal::instance().drain();
  if (win::exists(dropped)) removeFolder(dropped);
}

// Ends the change watch and forgets the journal this process holds open; returns the paths
// whose flushes waited for the journal's end (invariant 4).
std::vector<std::string> forgetOpen() {
  std::lock_guard lock(journalMutex());
  openJournal().reset();
  return win::endWatch();
}

// Removes the files of the journal folder, the manifest first; the mark of a pending full
// re-index stays. With `forget`, the journal this process holds open is forgotten too
// (the worker thread, committing a journal closed earlier, leaves it alone).
void dropFiles(const std::string& firmDir, bool forget = true) {
  if (forget) forgetOpen();
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return;
  library::DEL_FILE(dir + std::string(kManifest));
  for (const win::DirEntry& e : win::listFolder(dir + "*.*", "H"))
    if (e.name != kReindex && win::eraseName(dir + e.name) != win::kErrNone)
      library::DEL_FILE(dir + e.name);
}

// Removes the journal folder with its files, unless a full re-index is pending.
void dropFolder(const std::string& firmDir, bool forget = true) {
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return;
  dropFiles(firmDir, forget);
  if (!win::exists(dir + std::string(kReindex))) win::rmdir(dir.substr(0, dir.size() - 1));
}

// Durability order (a power cut, not only a stop, leaves every change complete or undone):
// a saved file and the manifest line naming it reach the disk before the first change of the
// file (the manifest, the journal folder with the saved names and, for a new journal folder,
// the firm folder are flushed side by side before the journal begins; the change then goes
// to a copy that took the file's name, or, through a shared open, the copy on write flushes
// the copy, renames it over the saved name and flushes the folder first); the firm's files
// are not flushed while the journal is open (a file no later step of the row changes may
// start going to the disk), and the changed ones reach the disk before the manifest is
// deleted; files put back reach their folders before the manifest is deleted.

// The folder part of a path ("" when it has none).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Saves a file of the folder: a second name of it in the journal, separated from the file
// only when something first changes the file (copy on write, see separate), or a copy where
// the volume has no second names.
void save(OpenJournal& j, const std::string& file, const std::string& saved) {
  try {
    if (win::link(file, saved) == win::kErrNone) {
      if (const std::optional<win::FileId> id = win::fileIdOf(saved)) j.linked[*id] = saved;
      return;
    }
    win::copy(file, saved);
    win::flushPath(saved);
  } catch (const RuntimeError&) {
    fail("Cannot save a table before its step", file);
  }
}

// Saves the files of `tables` that `j` does not hold yet; returns their manifest lines. An
// entry ending in "\" names a folder whose files (not its sub-folders) a step removes: each
// is saved in the batch as it is named there.
std::string saveTables(OpenJournal& j, std::span<const std::string_view> tables) {
  const std::string dir = journalDir(j.firmDir);
  std::string added;
  for (std::string_view table : tables) {
    if (!table.empty() && table.back() == '\\') {
      for (const win::DirEntry& e : win::listFolder(j.firmDir + std::string(table) + "*.*", "H")) {
        const std::string rel = std::string(table) + e.name;
        if (!j.files.insert(ascii::lower(rel)).second) continue;
        save(j, j.firmDir + rel, dir + savedName(rel));
        added += rel + "|1\r\n";
      }
      continue;
    }
    for (std::string_view ext : kExtensions) {
      const std::string rel = std::string(table) + std::string(ext);
      if (!j.files.insert(ascii::lower(rel)).second) continue;
      const std::string file = j.firmDir + rel;
      const bool present = win::exists(file);
      if (present) save(j, file, dir + savedName(rel));
      added += rel + "|" + (present ? "1" : "0") + "\r\n";
    }
  }
  return added;
}

std::string manifestPath(const std::string& firmDir) {
  return journalDir(firmDir) + std::string(kManifest);
}

// Adds lines to the manifest of an open journal, once the files they name are saved. A stop
// in the middle of the write cuts its last line short, and a line without its whole mark is
// passed over when the journal is read: the files it names are still unchanged then.
// With `savedNames`, the lines add saved names, flushed with them (else only the manifest).
void appendToManifest(const std::string& firmDir, const std::string& text, bool savedNames = true) {
  const std::string path = manifestPath(firmDir);
  try {
    win::File f = win::File::open(path, win::Access::ReadWrite, win::Share::Exclusive);
    f.writeAt(f.size(), text.data(), text.size());
    f.close();
    const std::string flushed[] = {path, journalDir(firmDir)};
    win::flushPaths(std::span<const std::string>(flushed, savedNames ? 2 : 1));
  } catch (const RuntimeError&) {
    fail("Cannot write the step journal", path);
  }
}

// Writes a new manifest and flushes it with the journal folder (the saved names it lists)
// and, when the folder is new, the firm folder. Nothing of the firm changes before all of
// them are on the disk, so they are flushed side by side: a manifest cut short by a stop
// names files that are still as they were.
void writeManifest(const std::string& firmDir, const std::string& text, bool newFolder) {
  const std::string path = manifestPath(firmDir);
  try {
    win::File f = win::File::open(path, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
    f.writeAt(0, text.data(), text.size());
    f.close();
    std::vector<std::string> flushed = {path, journalDir(firmDir)};
    if (newFolder) flushed.push_back(firmDir);
    win::flushPaths(flushed);
  } catch (const RuntimeError&) {
    fail("Cannot write the step journal", path);
  }
}

// Flushes the files the steps of the journal changed or created, and their folders (tables
// replaced as a whole), before the manifest goes and with it the way back. While the journal
// was open the flushes of the firm's files were deferred (a power cut then leaves the saved
// copies to put back): the files and folders they named are flushed here too.
void flushChanges(const std::string& firmDir, const std::vector<std::string>& deferred) {
  const std::string dir = journalDir(firmDir);
  std::optional<std::string> text = library::READ_FILE(dir + std::string(kManifest));
  if (!text) return;
  std::vector<std::string> changed;
  std::set<std::string> folders;
  try {
    for (const Entry& e : entries(lines(*text))) {
      const std::string file = firmDir + e.rel;
      if (!win::exists(file)) {
        // The folder of a file that went: its erasure stands from the commit on.
        if (e.mark == "1") folders.insert(folderOf(file));
        continue;
      }
      if (e.mark == "1" && win::isSameFile(dir + savedName(e.rel), file)) continue;
      changed.push_back(file);
      folders.insert(folderOf(file));
    }
    for (const std::string& path : deferred) {
      if (win::isFolder(path)) {
        folders.insert(path.back() == '\\' ? path : path + "\\");
      } else if (win::exists(path) && std::find(changed.begin(), changed.end(), path) == changed.end()) {
        changed.push_back(path);
        folders.insert(folderOf(path));
      }
    }
    // Every file starts going to the disk before the first flush waits; the files and the
    // folders are then flushed side by side.
    for (const std::string& file : changed) win::startFlushPath(file);
    changed.insert(changed.end(), folders.begin(), folders.end());
    win::flushPaths(changed);
  } catch (const RuntimeError&) {
    fail("Cannot flush the tables of a step", firmDir);
  }
}

// Puts a saved file back in its place as one rename; a file the step left unchanged is
// still the saved one.
void putBack(const std::string& saved, const std::string& file, const std::string& back) {
  if (!win::exists(saved)) fail("A saved table is missing from the journal", saved);
  if (win::isSameFile(saved, file)) return;
  if (win::exists(back)) win::erase(back);
  try {
    if (win::link(saved, back) != win::kErrNone) win::copy(saved, back);
  } catch (const RuntimeError&) {
    fail("Cannot put back a saved table", file);
  }
  if (win::rename(back, file, true) == win::kErrNone) return;
  if (win::exists(file)) win::setAttributes(file, "-R");
  if (win::rename(back, file, true) != win::kErrNone) fail("Cannot put back a saved table", file);
}

}  // namespace

namespace {

// A work name of a swap of a table `j` holds (invariant 7): "~o_", "~n_" or "~s_" before the
// table's name, in the table's folder.
bool swapWorkOfHeld(const OpenJournal& j, const std::string& rel) {
  const std::size_t slash = rel.find_last_of('\\');
  const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
  if (rel.size() < at + 4 || rel[at] != '~' || rel[at + 2] != '_') return false;
  const char tag = rel[at + 1];
  if (tag != 'o' && tag != 'n' && tag != 's') return false;
  std::string table = rel.substr(0, at) + rel.substr(at + 3);
  const std::size_t dot = table.find_last_of('.');
  if (dot == std::string::npos || dot < at) return false;
  table.resize(dot);
  return j.files.count(table + ".dbf") != 0;
}

// A work name of a copy or a file write ("~tav….tmp", see win::temporaryNameIn), renamed over
// its target once complete (invariant 7).
bool isCopyWorkName(const std::string& rel) {
  const std::size_t slash = rel.find_last_of('\\');
  const std::string_view name = std::string_view(rel).substr(slash == std::string::npos ? 0 : slash + 1);
  return win::isTemporaryName(name);
}

// Before the first change of a file that is still a second name of a saved file (invariant
// 2): through an exclusive hold, a copy takes the file's name and the change goes to the copy
// (`withData`: the copy keeps the data, else it is emptied at once); otherwise the copy
// replaces the saved name, on the disk before the change.
void separate(OpenJournal& j, const win::FileId& id, win::File* open, const std::string& file, bool withData) {
  const auto it = j.linked.find(id);
  if (it == j.linked.end()) return;
  const std::string dir = journalDir(j.firmDir), scratch = dir + std::string(kScratch);
  // A copy that fails (no room) fails the change with the file layer's error.
  if (!open || !open->giveNameToCopy(scratch, withData)) {
    std::optional<win::File> own;
    if (!open) own = win::File::open(file, win::Access::Read, win::Share::Shared);
    (open ? *open : *own).copyToName(scratch, it->second);
    win::flushPath(dir);
  }
  j.linked.erase(it);
}

// The change watch of the open journal: a file of its folder that it does not hold yet is
// saved (or named absent) before its first change (invariant 1); a file still shared with its
// saved copy is separated from it before its contents or attributes change (invariant 2).
// What lies in the journal's own folders is never journaled.
void beforeChange(const std::string& host, bool present, win::Change kind, win::File* open) {
  std::lock_guard lock(journalMutex());
  std::optional<OpenJournal>& j = openJournal();
  if (!j || host.size() <= j->host.size() || host.compare(0, j->host.size(), j->host) != 0) return;
  std::string rel = cp::utf8ToCp1250(std::string_view(host).substr(j->host.size()));
  for (char& c : rel)
    if (c == '/') c = '\\';
  std::string key = ascii::lower(rel);
  if (key.rfind(kJournalFolder, 0) == 0 || key.rfind(std::string(kDropped) + "\\", 0) == 0) return;
  const std::string file = j->firmDir + rel;
  if (!j->files.count(key) && !swapWorkOfHeld(*j, key) && !isCopyWorkName(key)) {
    const std::string dir = journalDir(j->firmDir);
    if (present) save(*j, file, dir + savedName(rel));
    j->files.insert(std::move(key));
    appendToManifest(j->firmDir, rel + (present ? "|1\r\n" : "|0\r\n"), present);
  }
  if (kind != win::Change::Write && kind != win::Change::Empty && kind != win::Change::Attributes) return;
  if (j->linked.empty()) return;
  const std::optional<win::FileId> id = open ? std::optional<win::FileId>(open->id()) : win::fileIdOf(file);
  if (id) separate(*j, *id, open, file, kind != win::Change::Empty);
}

}  // namespace

void journalBegin(const std::string& firmDir, std::string_view name, std::span<const std::string_view> tables,
                  std::string_view stampBefore, bool addToOpen) {
  std::lock_guard lock(journalMutex());
  std::optional<OpenJournal>& open = openJournal();
  if (addToOpen && open && open->firmDir == firmDir) {
    const std::string added = saveTables(*open, tables);
    if (!added.empty()) appendToManifest(firmDir, added);
    return;
  }
  const std::string dir = journalDir(firmDir);
  dropFiles(firmDir);  // what an earlier step or an unfinished save left
  const bool newFolder = !win::isFolder(dir);
  if (newFolder) win::mkdir(dir.substr(0, dir.size() - 1));
  std::string host = win::hostPath(firmDir).value_or(std::string());
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) fail("Cannot save a table before its step", firmDir);
  OpenJournal j{firmDir, host + "/", {}, {}};
  std::string manifest = std::string(name) + "\r\n" + std::string(stampBefore) + "\r\n";
  manifest += saveTables(j, tables);
  if (addToOpen) {
    const std::string_view stamp[] = {kStampTable};
    manifest += saveTables(j, stamp);
  }
  writeManifest(firmDir, manifest, newFolder);
  open = std::move(j);
  // From here on the saved copies are the way back after a power cut: the folder's files need
  // not reach the disk before the journal ends (invariant 4, see flushChanges); every file
  // not saved yet is saved before its first change (invariant 1).
  win::watchChanges(firmDir, dir, &beforeChange);
}

void journalBegin(const std::string& firmDir, const FirmStep& step, std::string_view stampBefore,
                  bool addToOpen) {
  journalBegin(firmDir, step.name, step.tables, stampBefore, addToOpen);
}

namespace {

// Deletes the manifest once the changes are flushed: from here on the steps' changes stand. A
// manifest that stays would put them back at the next start, after this run counted them
// done: raises RuntimeError then.
void dropManifest(const std::string& firmDir) {
  const std::string manifest = manifestPath(firmDir);
  if (win::exists(manifest) && !library::DEL_FILE(manifest)) fail("Cannot drop the step journal", manifest);
}

}  // namespace

void journalEnd(const std::string& firmDir) {
  const std::vector<std::string> deferred = forgetOpen();
  flushChanges(firmDir, deferred);
  dropManifest(firmDir);
  dropFiles(firmDir);
}

namespace {

// The end of a journal once its changes are flushed: the manifest goes first (from here on
// the steps' changes stand), then the folder: with `freeLater` it is put aside, and its name
// there returned for the worker to free. `onWorker`: this is the worker thread.
std::string dropAfterFlush(const std::string& firmDir, bool freeLater, bool onWorker) {
  dropManifest(firmDir);
  const std::string dir = journalDir(firmDir);
  if (freeLater && win::exists(dir) && !win::exists(dir + std::string(kReindex))) {
    const std::string dropped = droppedDir(firmDir);
    if (!onWorker) removeDropped(firmDir);
    else if (win::exists(dropped)) removeFolder(dropped);
    if (win::rename(dir.substr(0, dir.size() - 1), dropped) == win::kErrNone) return dropped;
  }
  dropFolder(firmDir, !onWorker);
  return "";
}

}  // namespace

void journalClose(const std::string& firmDir, bool freeLater) {
  const std::vector<std::string> deferred = forgetOpen();
  flushChanges(firmDir, deferred);
  const std::string dropped = dropAfterFlush(firmDir, freeLater, false);
  if (!dropped.empty()) Disposal::instance().add(dropped);
}

void journalCloseLater(const std::string& firmDir) {
  std::vector<std::string> deferred = forgetOpen();
  Disposal& d = Disposal::instance();
  d.expect(firmDir);
  d.add([firmDir, deferred = std::move(deferred)] {
    std::exception_ptr failure;
    std::string dropped;
    try {
      flushChanges(firmDir, deferred);
      dropped = dropAfterFlush(firmDir, true, true);
    } catch (...) {
      failure = std::current_exception();
    }
    Disposal::instance().committed(firmDir, failure);
    if (!dropped.empty()) removeFolder(dropped);
  });
}

void journalCommitted(const std::string& firmDir) {
  if (std::exception_ptr failure = Disposal::instance().waitCommitted(firmDir))
    std::rethrow_exception(failure);
}

void journalDrain() { Disposal::instance().drain(); }

std::string journalRecover(const std::string& firmDir, std::string_view currentStamp) {
  forgetOpen();  // the changes go back: what waited for a flush is not flushed
  removeDropped(firmDir);
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return "";
  std::optional<std::string> text = library::READ_FILE(dir + std::string(kManifest));
  if (!text) {
    dropFolder(firmDir);
    return "";
  }
  const std::vector<std::string> ls = lines(*text);
  const std::vector<Entry> saved = entries(ls);
  const std::string stampTable = std::string(kStampTable) + ".dbf";
  const bool stampSaved = std::any_of(saved.begin(), saved.end(), [&](const Entry& e) {
    return e.rel == stampTable && e.mark == "1";
  });
  std::string restored;
  std::set<std::string> folders;  // of the files put back or removed
  if (ls.size() >= 2 && (ls[1] == currentStamp || stampSaved)) {
    for (const Entry& e : saved) {
      const std::string file = firmDir + e.rel;
      folders.insert(folderOf(file));
      if (e.mark == "1") {
        putBack(dir + savedName(e.rel), file, dir + std::string(kBack));
      } else if (e.mark == "0" && !library::DEL_FILE(file)) {
        fail("Cannot remove a table of an unfinished step", file);
      }
    }
    // A swap the steps left half done keeps the table's files of that moment under its work
    // names; an open would move them back over the files just put back. They belong to the
    // steps undone here.
    for (const Entry& e : saved) {
      const dbf::swap::Files t = dbf::swap::filesOf(firmDir + e.rel);
      if (!dbf::swap::eraseFiles(dbf::swap::backup(t)) || !dbf::swap::eraseFiles(dbf::swap::fresh(t)))
        fail("Cannot remove the work files of an unfinished step", t.file("dbf"));
    }
    restored = ls[0];
  }
  try {
    for (const std::string& folder : folders) win::flushPath(folder);
  } catch (const RuntimeError&) {
    fail("Cannot put back a saved table", firmDir);
  }
  dropFolder(firmDir);
  return restored;
}

std::optional<std::string> journalStampBefore(const std::string& dir) {
  const std::optional<std::string> text = library::READ_FILE(manifestPath(dir));
  if (!text) return std::nullopt;
  const std::vector<std::string> ls = lines(*text);
  return ls.size() >= 2 ? ls[1] : std::string();
}

void markReindex(const std::string& firmDir) {
  const std::string dir = journalDir(firmDir);
  win::mkdir(dir.substr(0, dir.size() - 1));
  if (!library::WRITE_FILE(dir + std::string(kReindex), "INDEKSUJ\r\n"))
    fail("Cannot mark the full re-index", dir + std::string(kReindex));
}

bool reindexPending(const std::string& firmDir) {
  return win::exists(journalDir(firmDir) + std::string(kReindex));
}

void clearReindex(const std::string& firmDir) {
  const std::string dir = journalDir(firmDir);
  library::DEL_FILE(dir + std::string(kReindex));
  if (!win::exists(dir + std::string(kManifest))) dropFolder(firmDir);
}

}  // namespace tav::engine

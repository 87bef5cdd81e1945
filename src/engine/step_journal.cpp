#include "engine/step_journal.h"

#include <vector>

#include "engine/upgrade_context.h"
#include "library/fileops.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"

namespace tav::engine {

namespace {

constexpr std::string_view kManifest = "krok.txt";
constexpr std::string_view kReindex = "indeksuj.txt";
constexpr std::string_view kScratch = "kopia.tmp";  // where a change first copies a saved file
constexpr std::string_view kBack = "zwrot.tmp";     // a saved file on its way back
constexpr std::string_view kExtensions[] = {".dbf", ".fpt", ".cdx"};

std::string journalDir(const std::string& firmDir) { return firmDir + std::string(kJournalFolder); }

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

void fail(const std::string& what, const std::string& file) {
  RuntimeError e(what, "journal", file, 21, 0, "TAV");
  throw e;
}

// Removes the files of the journal folder, the manifest first; the mark of a pending full
// re-index stays.
void dropFiles(const std::string& firmDir) {
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return;
  library::DEL_FILE(dir + std::string(kManifest));
  for (const win::DirEntry& e : win::listFolder(dir + "*.*", "H"))
    if (e.name != kReindex && win::eraseName(dir + e.name) != win::kErrNone)
      library::DEL_FILE(dir + e.name);
}

// Removes the journal folder with its files, unless a full re-index is pending.
void dropFolder(const std::string& firmDir) {
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return;
  dropFiles(firmDir);
  if (!win::exists(dir + std::string(kReindex))) win::rmdir(dir.substr(0, dir.size() - 1));
}

// Saves a file of the step: a second name of it in the journal, replaced by a copy only when
// something first changes the file (copy on write), or a copy where the volume has no second
// names.
void save(const std::string& file, const std::string& saved, const std::string& scratch) {
  try {
    if (win::link(file, saved) == win::kErrNone) {
      win::markCopyOnWrite(file, saved, scratch);
      return;
    }
    win::copy(file, saved);
  } catch (const RuntimeError&) {
    fail("Cannot save a table before its step", file);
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

void journalBegin(const std::string& firmDir, const FirmStep& step, std::string_view stampBefore) {
  win::clearCopyOnWrite();
  const std::string dir = journalDir(firmDir);
  dropFiles(firmDir);  // what an earlier step or an unfinished save left
  if (!win::isFolder(dir)) win::mkdir(dir.substr(0, dir.size() - 1));
  std::string manifest = std::string(step.name) + "\r\n" + std::string(stampBefore) + "\r\n";
  for (std::string_view table : step.tables) {
    for (std::string_view ext : kExtensions) {
      const std::string rel = std::string(table) + std::string(ext);
      const std::string file = firmDir + rel;
      const bool present = win::exists(file);
      if (present) save(file, dir + savedName(rel), dir + std::string(kScratch));
      manifest += rel + "|" + (present ? "1" : "0") + "\r\n";
    }
  }
  if (!library::WRITE_FILE(dir + std::string(kManifest), manifest))
    fail("Cannot write the step journal", dir + std::string(kManifest));
}

void journalEnd(const std::string& firmDir) {
  win::clearCopyOnWrite();
  dropFiles(firmDir);
}

void journalClose(const std::string& firmDir) {
  win::clearCopyOnWrite();
  dropFolder(firmDir);
}

std::string journalRecover(const std::string& firmDir, std::string_view currentStamp) {
  win::clearCopyOnWrite();
  const std::string dir = journalDir(firmDir);
  if (!win::exists(dir)) return "";
  std::optional<std::string> text = library::READ_FILE(dir + std::string(kManifest));
  if (!text) {
    dropFolder(firmDir);
    return "";
  }
  std::vector<std::string> ls = lines(*text);
  std::string restored;
  if (ls.size() >= 2 && ls[1] == currentStamp) {
    for (std::size_t i = 2; i < ls.size(); ++i) {
      std::size_t bar = ls[i].rfind('|');
      if (bar == std::string::npos) continue;
      const std::string rel = ls[i].substr(0, bar);
      const std::string file = firmDir + rel;
      if (ls[i].substr(bar + 1) == "1") {
        putBack(dir + savedName(rel), file, dir + std::string(kBack));
      } else if (!library::DEL_FILE(file)) {
        fail("Cannot remove a table of an unfinished step", file);
      }
    }
    restored = ls[0];
  }
  dropFolder(firmDir);
  return restored;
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

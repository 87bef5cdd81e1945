#include "library/exchange_log.h"

#include <algorithm>
#include <set>

#include "library/fileops.h"
#include "library/folders.h"
#include "library/program_hold.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"

namespace tav::library {

namespace {

// The folder that holds `folder` (both ending in "\").
std::string folderAbove(const std::string& folder) {
  const std::string inner = win::withoutBackslash(folder);
  return inner.substr(0, inner.rfind('\\') + 1);
}

bool isInstallersMove(const ExchangeLog::Move& m, const std::string& program, const std::string& exchange);

}  // namespace

ExchangeLog::ExchangeLog(const std::string& folder) : folder_(folder) {
  guarded([&] {
    // The mark is on the disk before the log takes its name: a log of that name is the
    // installer's from its first byte, and a run stopped before leaves a copy cut short.
    const std::string log = folder + kExchangeLogName, scratch = win::temporaryNameIn(folder);
    {
      win::File f = win::File::open(scratch, win::Access::ReadWrite, win::Share::Exclusive, win::Disposition::CreateNew);
      f.writeAt(0, kExchangeLogMark.data(), kExchangeLogMark.size());
      f.flush();
    }
    if (const int rc = win::rename(scratch, log); rc != 0) {
      win::erase(scratch);
      throw RuntimeError("Rename error", "FRENAME", log, 0, rc);
    }
    // The log's name, and the folder's, before any move.
    const std::string folders[] = {folder, folderAbove(folder)};
    win::flushPaths(folders);
    file_ = win::File::open(log, win::Access::ReadWrite, win::Share::Exclusive);
    end_ = kExchangeLogMark.size();
  });
}

bool ExchangeLog::append(const std::string& text) {
  if (!ok()) return false;
  return guarded([&] {
    file_.writeAt(end_, text.data(), text.size());
    file_.flush();
    end_ += text.size();
  });
}

bool ExchangeLog::note(const std::vector<Move>& moves) {
  const std::string program = folderAbove(folderAbove(folder_));
  std::string text;
  for (const auto& m : moves) {
    if (!isInstallersMove(m, program, folder_)) return false;
    text += m.first + "\t" + m.second + "\r\n";
  }
  return append(text);
}

bool ExchangeLog::complete() {
  if (append("done\r\n")) return true;
  // The line, whole or in part, may be on the disk although its flush failed: the log goes
  // back to its moves before any of them is undone.
  undoable_ = !ok() || guarded([&] {
    file_.truncate(end_);
    file_.flush();
  });
  return false;
}

bool ExchangeLog::clear() {
  return ok() && guarded([&] {
    file_.truncate(kExchangeLogMark.size());
    file_.flush();
    end_ = kExchangeLogMark.size();
  });
}

namespace {

// Cuts the log of an exchange whose every move is undone back to its mark (see
// ExchangeLog::clear).
bool clearLog(const std::string& log) {
  return guarded([&] {
    win::File f = win::File::open(log, win::Access::ReadWrite, win::Share::Exclusive);
    f.truncate(kExchangeLogMark.size());
    f.flush();
  });
}

// What an installer's log says: the moves noted, and whether the exchange is complete
// ("done").
struct Logged {
  std::vector<ExchangeLog::Move> moves;
  bool done = false;
};

// Whether `path` names an entry below `folder` (ending in "\"), names compared as Windows
// compares them. A part that Windows would read as another folder ("", "." or "..", one
// ending in a dot or a blank, one with "/" or ":") is refused, as is a path whose full form
// leaves the folder.
bool below(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || win::nameKey(path.substr(0, folder.size())) != win::nameKey(folder))
    return false;
  const std::string rest = path.substr(folder.size());
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find('\\', at);
    if (end == std::string::npos) end = rest.size();
    const std::string_view part = std::string_view(rest).substr(at, end - at);
    if (part.empty() || part.back() == '.' || part.back() == ' ' || part.find_first_of("/:") != std::string_view::npos)
      return false;
    at = end + 1;
  }
  const auto full = win::absolutePath(path), top = win::absolutePath(folder);
  return full && top && full->size() > top->size() &&
         win::nameKey(full->substr(0, top->size())) == win::nameKey(*top);
}

// Whether `name` is that of a numbered file of an exchange ("12.tmp").
bool isNumbered(std::string_view name) {
  if (name.size() < 5 || !ascii::equalsIgnoreCase(name.substr(name.size() - 4), ".tmp")) return false;
  name.remove_suffix(4);
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file of an exchange folder other than its log: a numbered file or a copy cut short.
bool isExchangeFile(std::string_view name) { return isNumbered(name) || win::isTemporaryName(name); }

// A move that the installer makes: between a numbered file of the exchange folder `exchange`
// and the place of a program file in the program folder `program`. No such place is a folder
// (temp\ itself is one), nor anything in the work folder temp\ (the exchanges, the hold's
// file): a move that names one would take the user's folder, or the installer's own work,
// into the exchange.
bool isInstallersMove(const ExchangeLog::Move& m, const std::string& program, const std::string& exchange) {
  auto numbered = [&](const std::string& p) {
    return below(p, exchange) && p.find('\\', exchange.size()) == std::string::npos &&
           isNumbered(std::string_view(p).substr(exchange.size()));
  };
  auto placed = [&](const std::string& p) {
    return below(p, program) && !below(p, program + "temp\\") && !win::isFolder(p);
  };
  return (numbered(m.first) && placed(m.second)) || (placed(m.first) && numbered(m.second));
}

// The installer's log of the exchange folder `exchange` of the program folder `program`:
// nullopt when `log` does not begin with the mark or has a line that the installer does not
// write. A last line cut short was never whole on the disk, and its moves never made.
std::optional<Logged> parse(const std::string& log, const std::string& program, const std::string& exchange) {
  if (!log.starts_with(kExchangeLogMark)) return std::nullopt;
  Logged out;
  std::size_t at = kExchangeLogMark.size();
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    if (line == "done") {
      out.done = true;
      break;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    ExchangeLog::Move m(line.substr(0, tab), line.substr(tab + 1));
    if (!isInstallersMove(m, program, exchange)) return std::nullopt;
    out.moves.push_back(std::move(m));
  }
  return out;
}

// The log of the exchange `name` of `tempFolder`, when it is one (see isExchange); `present`
// tells whether the folder has a log at all.
std::optional<Logged> exchangeLog(const std::string& tempFolder, const std::string& name, bool* present = nullptr) {
  if (present) *present = false;
  if (!win::isTemporaryName(name)) return std::nullopt;
  const std::string exchange = tempFolder + name + "\\", logFile = exchange + kExchangeLogName;
  if (!win::isFolder(win::withoutBackslash(exchange)) || !win::exists(logFile) || win::isFolder(logFile))
    return std::nullopt;
  if (present) *present = true;
  const auto log = READ_FILE(logFile, true);
  if (!log) return std::nullopt;
  return parse(*log, folderAbove(tempFolder), exchange);
}

// Undoes the moves of an incomplete exchange, the last first; false when a file that was
// moved could not be put back.
bool undo(const std::vector<ExchangeLog::Move>& moves) {
  bool all = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const auto& [from, to] = *it;
    // A move noted but not made has nothing at its target.
    if (!win::exists(to) || win::exists(from)) continue;
    if (win::rename(to, from) != 0) all = false;
  }
  return all;
}

bool isFile(const win::DirEntry& e) { return e.attrs.find('D') == std::string::npos; }

}  // namespace

std::vector<std::string> changedFolders(const std::string& program, const std::string& exchange,
                                        const std::vector<ExchangeLog::Move>& moves) {
  std::vector<std::string> folders = {exchange};
  std::set<std::u32string> seen = {win::nameKey(exchange)};
  const std::u32string top = win::nameKey(program);
  for (const auto& [from, to] : moves) {
    for (const std::string& path : {from, to}) {
      std::string folder = path.substr(0, path.rfind('\\') + 1);
      while (folder.size() >= program.size() && win::nameKey(folder.substr(0, program.size())) == top &&
             seen.insert(win::nameKey(folder)).second) {
        folders.push_back(folder);
        if (folder.size() == program.size()) break;
        folder.resize(folder.rfind('\\', folder.size() - 2) + 1);
      }
    }
  }
  return folders;
}

bool isExchange(const std::string& tempFolder, const std::string& name) {
  return exchangeLog(tempFolder, name).has_value();
}

void removeExchange(const std::string& folder) {
  const std::string log = folder + kExchangeLogName;
  // The exchange's own files, its log aside.
  auto own = [&] { return filesNamed(folder, isExchangeFile).files; };
  for (const std::string& file : own()) DEL_FILE(file);
  if (!own().empty() || !DEL_FILE(log)) return;
  win::rmdir(win::withoutBackslash(folder));
}

void finishExchanges(const std::string& tempFolder) {
  if (!holdsTempFolder(tempFolder)) return;
  for (const win::DirEntry& e : win::listFolder(tempFolder + "~tav*.tmp", "D")) {
    if (isFile(e) || !win::isTemporaryName(e.name)) continue;
    const std::string path = tempFolder + e.name;
    bool present = false;
    const std::optional<Logged> logged = exchangeLog(tempFolder, e.name, &present);
    if (!present) {
      // An exchange stopped before its log took its name left its folder with copies cut
      // short under the scheme's names, or empty; a folder holding anything else is not one.
      const auto copies = onlyFilesNamed(path + "\\", win::isTemporaryName);
      if (!copies) continue;
      for (const std::string& c : *copies) DEL_FILE(c);
      win::rmdir(path);
      continue;
    }
    if (!logged) continue;
    const std::string exchange = path + "\\", logFile = exchange + kExchangeLogName;
    // The moves undone are on the disk before the log that lists them is cut back: the
    // entries of every folder that they changed and that is still there.
    auto flushed = [&] {
      std::vector<std::string> folders = changedFolders(folderAbove(tempFolder), exchange, logged->moves);
      std::erase_if(folders, [](const std::string& f) { return !win::isFolder(f); });
      return guarded([&] { win::flushPaths(folders); });
    };
    if (logged->done || (undo(logged->moves) && (logged->moves.empty() || (flushed() && clearLog(logFile)))))
      removeExchange(exchange);
  }
}

}  // namespace tav::library

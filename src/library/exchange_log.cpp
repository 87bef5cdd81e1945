#include "library/exchange_log.h"

#include <algorithm>

#include "library/fileops.h"
#include "library/folders.h"
#include "library/program_hold.h"
#include "platform/core/ascii.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"

namespace tav::library {

ExchangeLog::ExchangeLog(const std::string& folder) {
  guarded([&] {
    file_ = win::File::open(folder + kExchangeLogName, win::Access::ReadWrite, win::Share::Exclusive,
                            win::Disposition::CreateNew);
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
  std::string text;
  for (const auto& [from, to] : moves) text += from + "\t" + to + "\r\n";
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
    file_.truncate(0);
    file_.flush();
    end_ = 0;
  });
}

namespace {

// Empties the log of an exchange whose every move is undone (see ExchangeLog::clear).
bool clearLog(const std::string& log) {
  return guarded([&] {
    win::File f = win::File::open(log, win::Access::ReadWrite, win::Share::Exclusive);
    f.truncate(0);
    f.flush();
  });
}

// What a log says: the moves noted, and whether the exchange is complete ("done").
struct Logged {
  std::vector<ExchangeLog::Move> moves;
  bool done = false;
};

Logged parse(const std::string& log) {
  Logged out;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) break;  // a line cut short: its moves were never made
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    if (line == "done") {
      out.done = true;
      break;
    }
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) out.moves.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return out;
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

}  // namespace

void removeExchange(const std::string& folder) {
  const std::string log = folder + kExchangeLogName;
  auto others = [&] {
    std::vector<win::DirEntry> out;
    for (win::DirEntry& e : win::listFolder(folder + "*.*", "DHS"))
      if (e.name != "." && e.name != ".." && ascii::lower(e.name) != kExchangeLogName) out.push_back(std::move(e));
    return out;
  };
  for (const win::DirEntry& e : others()) {
    if (e.attrs.find('D') != std::string::npos) DEL_ALL_DIR(folder + e.name);
    else DEL_FILE(folder + e.name);
  }
  if (!others().empty() || !DEL_FILE(log)) return;
  win::rmdir(win::withoutBackslash(folder));
}

void finishExchanges(const std::string& tempFolder) {
  if (!holdsTempFolder(tempFolder)) return;
  for (const win::DirEntry& e : win::listFolder(tempFolder + "~tav*.tmp", "D")) {
    // The log is the trace of an exchange: a plain file, or a folder without a log, may be
    // the user's. An exchange stopped before its log was made left its folder empty.
    const std::string path = tempFolder + e.name;
    if (e.attrs.find('D') == std::string::npos) continue;
    const std::string logFile = path + "\\" + kExchangeLogName;
    const auto log = READ_FILE(logFile);
    if (!log) {
      win::rmdir(path);
      continue;
    }
    const Logged logged = parse(*log);
    if (logged.done || (undo(logged.moves) && (logged.moves.empty() || clearLog(logFile))))
      removeExchange(path + "\\");
  }
}

}  // namespace tav::library

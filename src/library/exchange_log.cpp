#include "library/exchange_log.h"

#include <algorithm>

#include "library/fileops.h"
#include "library/folders.h"
#include "library/program_hold.h"
#include "platform/core/error.h"
#include "platform/win/fileops.h"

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

bool ExchangeLog::complete() { return append("done\r\n"); }

namespace {

// Undoes the moves of an incomplete exchange, the last first; false when a file that was
// moved could not be put back.
bool undo(const std::string& log) {
  std::vector<ExchangeLog::Move> moves;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) break;  // a line cut short: its moves were never made
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    if (line == "done") return true;
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) moves.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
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

void finishExchanges(const std::string& tempFolder) {
  if (!holdsTempFolder(tempFolder)) return;
  for (const win::DirEntry& e : win::listFolder(tempFolder + "~tav*.tmp", "D")) {
    const std::string path = tempFolder + e.name;
    if (e.attrs.find('D') == std::string::npos) {
      DEL_FILE(path);
      continue;
    }
    // A folder without a log never had a file moved out: it holds copies of the kit only.
    const auto log = READ_FILE(path + "\\" + kExchangeLogName);
    if (!log || undo(*log)) DEL_ALL_DIR(path);
  }
}

}  // namespace tav::library

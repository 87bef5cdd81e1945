#pragma once
// The journal of a firm step: before a step changes anything, the files of the tables it
// lists (.dbf, .fpt, .cdx) are saved in the firm's dziennik\ folder with a manifest naming
// the step and the firm's stamp at that moment. A file is saved as a second name of itself,
// marked for copy on write: the saved name gets a copy just before the step first changes the
// file, so a file the step only reads or replaces as a whole is never copied. After the
// step the journal is dropped. At the next start of the firm, a journal whose manifest exists
// while the stamp is still the one it names means the step never finished: the saved files
// are put back (files the step created are removed) before anything else runs. So a step's
// changes and its stamp become visible together.
//
// The same folder carries the mark of a pending full re-index, set before the firm's index
// files are deleted and dropped once every index is rebuilt.
#include <span>
#include <string>
#include <string_view>

namespace tav::engine {

struct FirmStep;

inline constexpr std::string_view kJournalFolder = "dziennik\\";

// Saves the listed tables of `step` and writes the manifest (last, under a temporary name
// and renamed, so that a journal without manifest is an unfinished save, never a valid one).
// Raises RuntimeError when a file cannot be saved.
void journalBegin(const std::string& firmDir, const FirmStep& step, std::string_view stampBefore);
// Drops the journal of a finished step: the manifest first, then the saved files (the folder
// stays for the next step).
void journalEnd(const std::string& firmDir);
// Drops the journal folder after the firm's last step (it stays while a full re-index is
// pending).
void journalClose(const std::string& firmDir);
// Puts back the files of an unfinished step when the firm's stamp still equals the one in
// the manifest, then drops the journal; a journal without manifest is dropped. Returns the
// name of the step put back, or "" when nothing was put back. Raises RuntimeError when a
// saved file cannot be put back (the journal then stays for the next start).
std::string journalRecover(const std::string& firmDir, std::string_view currentStamp);

// The mark of a pending full re-index.
void markReindex(const std::string& firmDir);
bool reindexPending(const std::string& firmDir);
void clearReindex(const std::string& firmDir);

}  // namespace tav::engine

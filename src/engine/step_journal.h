#pragma once
// The journal of a firm's steps: before a step changes anything, the files of the tables it
// lists (.dbf, .fpt, .cdx) are saved in the firm's dziennik\ folder with a manifest naming
// the step and the firm's stamp at that moment. A file is saved as a second name of itself,
// marked for copy on write: just before the step first changes the file, a copy of it takes
// the file's name (or, through a shared open, the saved name), so a file the step only reads
// or replaces as a whole is never copied. While the journal is open the firm's own files are
// not flushed: the saved files are the way back after a power cut, and the end of the journal
// flushes every changed file once.
//
// One journal may carry several steps of a firm in a row: each further step adds the files of
// its tables that the journal does not hold yet (what an earlier step of the row did not list,
// it did not change, so the file is still as it was when the row began), and the firm's stamp
// table is saved with the first. The row's changes and its stamps then become visible
// together when the journal is dropped, and a table that several steps change is saved once.
//
// At the next start of the firm, a journal whose manifest exists means its steps never all
// finished: the saved files are put back (files the steps created are removed) before
// anything else runs, when the firm's stamp is still the one the manifest names or the stamp
// table is among the saved files (and so comes back too). So the steps' changes and their
// stamps become visible together.
//
// The same folder carries the mark of a pending full re-index, set before the firm's index
// files are deleted and dropped once every index is rebuilt.
#include <span>
#include <string>
#include <string_view>

namespace tav::engine {

struct FirmStep;

inline constexpr std::string_view kJournalFolder = "dziennik\\";

// The firm's table holding its stamp: a journal of several steps always saves it.
inline constexpr std::string_view kStampTable = "wersja";

// Saves the listed tables of `step` and writes the manifest (last, under a temporary name
// and renamed, so that a journal without manifest is an unfinished save, never a valid one).
// With `addToOpen`, a journal this process holds open for the firm takes the step in (a new
// one is begun when there is none, saving the stamp table too). Raises RuntimeError when a
// file cannot be saved.
void journalBegin(const std::string& firmDir, const FirmStep& step, std::string_view stampBefore,
                  bool addToOpen = false);
// Drops the journal of finished steps: the manifest first, then the saved files (the folder
// stays for the next step).
void journalEnd(const std::string& firmDir);
// Drops the journal folder after the firm's last step (it stays while a full re-index is
// pending). With `freeLater`, the manifest goes at once and the folder is renamed aside; its
// saved files are freed by a worker while the caller goes on (see journalDrain).
void journalClose(const std::string& firmDir, bool freeLater = false);
// Like journalClose(firmDir, true), but the flushes of the changed files and the drop of the
// manifest happen on the journal's worker thread while the caller goes on with other firms
// (not this one: journalCommitted waits for them first). Until then a stop puts the firm
// back as if the steps never ran.
void journalCloseLater(const std::string& firmDir);
// Waits until the journal of firmDir handed over by journalCloseLater has gone (nothing when
// none was); raises the RuntimeError its flushes raised (the journal then stays for the next
// start).
void journalCommitted(const std::string& firmDir);
// Waits until the worker has freed every journal handed to it (and committed those handed
// over by journalCloseLater).
void journalDrain();
// Puts back the files of unfinished steps when the firm's stamp still equals the one in
// the manifest or the stamp table was saved, removes what a table swap of those steps left
// half done beside their tables (old and fresh files), then drops the journal; a journal
// without manifest is dropped. Returns the name of the (first) step put back, or "" when
// nothing was put back. Raises RuntimeError when a saved file cannot be put back (the journal
// then stays for the next start).
std::string journalRecover(const std::string& firmDir, std::string_view currentStamp);

// The mark of a pending full re-index.
void markReindex(const std::string& firmDir);
bool reindexPending(const std::string& firmDir);
void clearReindex(const std::string& firmDir);

}  // namespace tav::engine

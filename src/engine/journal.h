#pragma once
// The journal of a run: the one place that makes every change the upgrade makes to a user's
// folder complete or undone at the next start. A journal covers one folder at a time: a
// firm's folder while its steps run, the database folder while the shared end steps run (the
// shared index rebuild, the PIT repair, the shared-data steps). Its files lie in the folder's
// dziennik\: the saved files and the manifest krok.txt (the steps' name, the stamp before
// them, then one line per file of the folder: "name|1" saved, "name|0" absent before).
//
// Invariants (numbered; the code cites them):
//  1. Before the first change of a file under the journaled folder (a write, a truncation,
//     a creation, an erasure, a rename from or onto its name, a second name), the journal
//     holds it: a saved copy when the file exists, an "absent" line when it does not; the
//     saved name and the manifest line naming it are on the disk before the change. The
//     tables a step lists are saved in one batch when the journal begins (the fast path);
//     every other file through the file layer's change watch (win::watchChanges), which
//     calls beforeChange once per file and open.
//  2. A saved file never changes: it is a second name of the file until the file's contents
//     or attributes first change; just before, the two are separated (beforeChange): through
//     an exclusive hold a copy takes the file's name and the change goes to it
//     (win::File::giveNameToCopy), otherwise a copy replaces the saved name, flushed with its
//     folder first (win::File::copyToName). A file the steps only read, erase or rename is
//     never copied.
//  3. The manifest of a new journal is written after its files are saved and flushed side by
//     side with them; lines added later are appended and flushed before their changes. A line
//     a stop cut short is passed over: the file it names has not changed yet.
//  4. While a journal is open the flushes of the journaled folder's files are deferred (the
//     saved copies are the way back after a power cut); at its end every file changed or
//     created, and their folders, are flushed before the manifest goes.
//  5. Deleting the manifest is the commit: before it a stop puts the folder back as the
//     journal found it, after it every change stands. The saved files go only after it.
//  6. A firm's journal is put back when the firm's stamp is still the one the manifest names
//     or the stamp table is saved (and so comes back too): the steps' changes and their stamps
//     become visible together. A journal of the shared end steps (stamp "") is always put
//     back. Putting back renames each saved file over its name, removes each file that was
//     absent and the work files of the held tables' swaps, flushes the folders, and deletes
//     the manifest last; a journal that cannot be put back stays for the next start.
//  7. Work names take no lines of their own: those of a swap of a table the journal holds
//     ("~o_", "~n_", "~s_" before its name), removed by putting back (invariant 6), and the
//     work copies of a copy or a file write ("~tav….tmp"), renamed over their targets when
//     complete (the rename is the change journaled) and removed by the next start.
//  8. One journal per process is open at a time; the change watch belongs to it.
//
// States of a journal and the function behind each transition:
//   none    -> saving      journalBegin: folder made, the step's tables saved (linked)
//   saving  -> open        journalBegin: manifest written and flushed; deferral and watch on
//   open    -> open        journalBegin(addToOpen): the next step's tables added;
//                          beforeChange (the watch): a file first changed is added, a
//                          saved file separated from the file before it changes
//   open    -> committing  journalEnd / journalClose / journalCloseLater: watch and deferral
//                          off, changes flushed (flushChanges)
//   committing -> dropping dropManifest: the manifest deleted (the commit)
//   dropping -> none       dropFiles / dropFolder, or the disposal worker (freeLater)
//   saving, open, committing -> none
//                          journalRecover (at the next start, or after a failed step): the
//                          saved files put back, the manifest deleted last (a journal without
//                          manifest, left by a stop while saving, is just dropped)
//
// The same folder carries the mark of a pending full re-index of a firm, set before the
// firm's index files are deleted and dropped once every index is rebuilt.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tav::engine {

struct FirmStep;

inline constexpr std::string_view kJournalFolder = "dziennik\\";

// The firm's table holding its stamp: a journal of several steps always saves it.
inline constexpr std::string_view kStampTable = "wersja";

// The name the journal of the shared end steps carries; its stamp is "" (invariant 6).
inline constexpr std::string_view kSharedStepsJournal = "KONCOWE";

// Saves the listed tables (.dbf, .fpt, .cdx; names relative to `dir`) and writes the
// manifest naming `name` and `stampBefore`; from then on every other file of `dir` is saved
// before its first change. With `addToOpen`, a journal this process holds open for `dir`
// takes the tables in (a new one is begun when there is none, saving the stamp table too).
// Raises RuntimeError when a file cannot be saved.
void journalBegin(const std::string& dir, std::string_view name, std::span<const std::string_view> tables,
                  std::string_view stampBefore, bool addToOpen = false);
// A firm step's journal: its name and the tables it lists.
void journalBegin(const std::string& firmDir, const FirmStep& step, std::string_view stampBefore,
                  bool addToOpen = false);
// Drops the journal of finished steps: the manifest first, then the saved files (the folder
// stays for the next step).
void journalEnd(const std::string& dir);
// Drops the journal folder after the last step (it stays while a full re-index is pending).
// With `freeLater`, the manifest goes at once and the folder is renamed aside; its saved
// files are freed by a worker while the caller goes on (see journalDrain).
void journalClose(const std::string& dir, bool freeLater = false);
// Like journalClose(dir, true), but the flushes of the changed files and the drop of the
// manifest happen on the journal's worker thread while the caller goes on with other firms
// (not this one: journalCommitted waits for them first). Until then a stop puts the firm
// back as if the steps never ran.
void journalCloseLater(const std::string& dir);
// Waits until the journal of `dir` handed over by journalCloseLater has gone (nothing when
// none was); raises the RuntimeError its flushes raised (the journal then stays for the next
// start).
void journalCommitted(const std::string& dir);
// Waits until the worker has freed every journal handed to it (and committed those handed
// over by journalCloseLater).
void journalDrain();
// Puts back the files of unfinished steps (invariant 6), then drops the journal; a journal
// without manifest is dropped. Returns the name of the (first) steps put back, or "" when
// nothing was put back. Raises RuntimeError when a saved file cannot be put back (the journal
// then stays for the next start).
std::string journalRecover(const std::string& dir, std::string_view currentStamp);
// The stamp before the steps that the manifest of the journal of `dir` names; nothing when
// there is no manifest. A firm whose stamp table is gone and not saved by the journal has not
// changed it since the journal began: its stamp is this one (invariant 1).
std::optional<std::string> journalStampBefore(const std::string& dir);

// The mark of a pending full re-index.
void markReindex(const std::string& firmDir);
bool reindexPending(const std::string& firmDir);
void clearReindex(const std::string& firmDir);

}  // namespace tav::engine

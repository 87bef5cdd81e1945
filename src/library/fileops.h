#pragma once
// File and folder operations with retries. Paths are ANSI (CP1250) Windows paths; folders end
// in "\" unless a routine says otherwise. Pauses (hundredths of a second) go through the time
// services. None of these routines shows a message or raises an error: each reports through
// its result.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/progress.h"

namespace tav::library {

// DEL_FILE: deletes one file, retrying: true when the file is gone (also when it was never
// there), false when it is still present after ten passes (11 pauses of 2). The read-only,
// system and hidden attributes are cleared after the first failed erase.
bool DEL_FILE(std::string_view file);

// FCOPY: copies `from` to `to` (a folder ending in "\" receives the source's name), up to ten
// attempts with a pause of 5 after each failed one. The copy is written under a temporary name
// in the target folder and then replaces the target, so a failed copy leaves the old target
// as it was. A copy of a file onto itself is refused (false at once).
bool FCOPY(std::string_view from, std::string_view to);
// The same for a large file: the data is copied in pieces, `progress` told after each that
// work goes on (busy), so that the window's events run during the copy.
bool FCOPY(std::string_view from, std::string_view to, Progress& progress);

// Both files exist, can be read and hold the same bytes. With `progress`, it is told after
// each piece compared that work goes on (busy), so that the window's events run.
bool sameBytes(std::string_view a, std::string_view b, Progress* progress = nullptr);

// DEL_KAT: deletes the files (never sub-folders) of `dir` ("\" appended when missing) that
// match `mask`, each with up to four DEL_FILE calls. A file is spared when its upper-cased
// name (CP852) stands in `excl` as a whole name (between the ends of `excl` or the
// separators , ; blank \ /), or when it contains any of `keep`, upper-cased.
void DEL_KAT(std::string_view dir, std::string_view mask = "*.*", std::string_view excl = "\\",
            const std::vector<std::string>& keep = {});

// Deletes the files of `dir` (ending in "\") whose names are of the file layer's temporary
// names (win::isTemporaryName): the copies a stopped run left there before they took their
// own names. Any other name stays, "~tav..." as it may look.
void removeTemporaryCopies(const std::string& dir);

// What a copy routine could not make: the first file or folder that failed (its Windows
// path); later failures leave it as it is. Empty while everything was made.
struct CopyFailures {
  std::string first;
  bool firstIsFolder = false;
  bool any() const { return !first.empty(); }
  void noteFile(std::string_view path);
  void noteFolder(std::string_view path);
  // A failed FCOPY(from, to): the source (made absolute) when it cannot be opened and read to
  // its end, as a kit file that another process holds or that is missing; else the target.
  void noteCopy(std::string_view from, std::string_view to);
  // The first failure as the installer's messages name it (CP852): "Nie można skopiować
  // pliku ..." or "Nie można założyć katalogu ...".
  std::string text() const;
};

// FCOPY, a copy that fails noted in `failures` when given (CopyFailures::noteCopy); with
// `progress`, copied as the FCOPY above that lets the window's events run.
bool FCOPY(std::string_view from, std::string_view to, CopyFailures* failures, Progress* progress = nullptr);

// COPY_KAT: copies the files (no sub-folders) of `from` matching `mask` into `to` under their
// lower-cased names, with FCOPY. Skipped: a name listed in `excl` as ",NAME," (any case),
// a name containing any of `keep`. Without `from` the module-wide result becomes 0 and
// nothing is copied; without `to` nothing is copied. Returns the module-wide result (no value
// until a call without `from`).
std::optional<int> COPY_KAT(std::optional<std::string_view> from = std::nullopt,
                           std::optional<std::string_view> to = std::nullopt,
                           std::string_view mask = "*.*", std::string_view excl = "\\",
                           const std::vector<std::string>& keep = {});
// The same, each file that could not be copied noted in `failures` (CopyFailures::noteCopy):
// the other files are copied all the same. A target folder that is not there is noted itself.
// With `progress`, the window's events run during and between the copies.
std::optional<int> COPY_KAT(std::string_view from, std::string_view to, CopyFailures& failures,
                           std::string_view mask = "*.*", Progress* progress = nullptr);
// Module start-up: the module-wide result of COPY_KAT back to no value.
void resetCopyKatResult();

// MKDIR: creates one folder (one trailing "\" dropped; parents are not created): 0 when it
// was created, otherwise the Windows error code (183 when it exists already).
int MKDIR(std::string_view dir);
// The same, a folder that is not there afterwards noted in `failures`.
int MKDIR(std::string_view dir, CopyFailures& failures);

// COPY_ALES_KAT: copies the tree of `from` into `to` (every missing level of `to` created),
// entries matching `mask`, names keeping their case. Every entry whose attributes hold "D"
// is a folder. True when every folder was created and every file copied; a failure does not
// stop the rest of the tree. With `failures`, every folder not made and file not copied
// (CopyFailures::noteCopy) is noted there. With `progress`, the window's events run during and
// between the copies.
bool COPY_ALES_KAT(std::string_view from, std::string_view to, std::string_view mask,
                   CopyFailures* failures = nullptr, Progress* progress = nullptr);

// WRITEFILE: creates or empties `file` and writes `content`: true when the file was created
// and every byte written.
bool WRITEFILE(std::string_view file, std::string_view content);

// WRITE_FILE: replaces `file` by `content`, from which every occurrence of each text of
// `remove` is removed first (element by element). The new text is written under a temporary
// name and then takes the file's place: when anything fails the old file stays as it was.
bool WRITE_FILE(std::string_view file, std::string_view content,
               const std::vector<std::string>& remove = {});

// READ_FILE: the whole file, without the end-of-file marks (code 26) unless `keepEof`; no
// value when the file is missing or cannot be read.
std::optional<std::string> READ_FILE(std::string_view file, bool keepEof = false);

}  // namespace tav::library

/*
 * Copies, deletes, writes and reads files through the win layer. A copy or a write first fills a
 * temporary file in the target's folder, then moves it over the target, deleting a target that
 * resists. DEL_FILE retries, and the folder copies build on FCOPY. CopyFailures keeps only the
 * first failure for a message. Every COPY_KAT call shares gCopyKatResult, which resetCopyKatResult
 * empties.
 */
#include "library/fileops.h"

#include "library/texts.h"
#include "platform/core/work_tick.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/services.h"
#include "platform/win/file.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"

namespace tav::library {
namespace {

// Set to 0 by a COPY_KAT call without a source, emptied by resetCopyKatResult, and otherwise
// returned as it stands.
std::optional<int> gCopyKatResult;

// The folder part of a path: up to its last "\", or the drive of "C:name", or "".
std::string folderOf(std::string_view path) {
  // Worked: "C:\a\b.txt" gives "C:\a\", "C:b.txt" gives "C:", and "b.txt" gives "".
  auto slash = path.rfind('\\');
  if (slash != std::string_view::npos) return std::string(path.substr(0, slash + 1));
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  return {};
}

// A listed (ANSI) name as the caller's texts compare it: CP852, upper case.
std::string comparedName(std::string_view ansiName) {
  return upper852(cp::cp1250ToCp852(ansiName));
}

// A listed (ANSI) name in small letters; a character that CP852 lacks stays as it is.
std::string lowerAnsi(std::string_view ansiName) {
  std::string out(ansiName);
  for (char& c : out) {
    // Each byte is converted on its own to CP852, lowered and converted back. The '\0' replacement
    // marks a byte with no counterpart, which then stays unchanged.
    const std::string small = cp::cp852ToCp1250(lower852(cp::cp1250ToCp852({&c, 1}, '\0')), '\0');
    if (small[0] != '\0') c = small[0];
  }
  return out;
}

// A keep entry matches anywhere inside the name, not only as a whole name: "LOG" keeps
// "CHANGELOG.TXT".
bool containsAnyKeep(const std::string& compared, const std::vector<std::string>& keep) {
  for (const auto& k : keep)
    if (compared.find(upper852(k)) != std::string::npos) return true;
  return false;
}

bool isListSeparator(char c) {
  return c == ',' || c == ';' || c == ' ' || c == '\\' || c == '/';
}

// `name` occurs in `list` as a whole item.
bool listsName(std::string_view list, std::string_view name) {
  if (name.empty()) return false;
  // Every occurrence is tried: in "ABC,AB" the name "AB" fails at 0 (followed by 'C') and matches
  // at 4.
  for (auto at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    std::size_t end = at + name.size();
    if ((at == 0 || isListSeparator(list[at - 1])) &&
        (end == list.size() || isListSeparator(list[end])))
      return true;
  }
  return false;
}

void discard(const std::string& temp) {
  if (temp.empty() || !win::exists(temp)) return;
  // Read-only is cleared first, so the attribute cannot stop the erase.
  win::setAttributes(temp, "-R");
  win::erase(temp);
}

// Puts a finished temporary file in the place of `target`, keeping the spelling of an
// existing target. A read-only target loses the attribute first; a target that resists the
// replacement is deleted with DEL_FILE's retries.
bool moveOver(const std::string& temp, std::string_view target) {
  if (win::rename(temp, target, true) == 0) return true;
  if (!win::exists(target)) return false;
  std::string existing = win::windowsPathOf(*win::hostPath(target));
  win::setAttributes(existing, "-R-H-S");
  if (win::rename(temp, existing, true) == 0) return true;
  // As a last resort the target is deleted with retries and the rename is tried once more. When
  // the delete fails, `temp` is left for the caller to discard.
  if (!DEL_FILE(existing)) return false;
  return win::rename(temp, existing, true) == 0;
}

}  // namespace

bool DEL_FILE(std::string_view file) {
  if (!win::exists(file)) return true;
  win::erase(file);
  // Up to ten more tries, 2 hundredths of a second apart. The first also waits an extra 2
  // hundredths and clears read-only, hidden and system, so a file held briefly or marked read-only
  // can still go.
  for (int pass = 1; pass <= 10; ++pass) {
    if (!win::exists(file)) return true;
    if (pass == 1) {
      pauseHundredths(2);
      if (win::exists(file)) win::setAttributes(file, "-R-H-S");
    }
    pauseHundredths(2);
    win::erase(file);
  }
  // The erase of the tenth pass may have succeeded.
  return !win::exists(file);
}

namespace {

// The file that FCOPY(from, to) writes: `to`, or the source's name in the folder `to`.
std::string copyTarget(std::string_view from, std::string_view to) {
  std::string target(to);
  if (win::endsInBackslash(target)) {
    auto slash = from.rfind('\\');
    target += slash == std::string_view::npos ? from : from.substr(slash + 1);
  }
  return target;
}

// The file opens for reading, as a copy opens its source, and reads to its end.
bool readsToItsEnd(std::string_view file) {
  return guarded([&] {
    const win::File f = win::File::open(file, win::Access::Read, win::Share::Shared);
    // Reads in pieces of win::kCopyPiece until a read returns nothing; a failure to open or read
    // ends the guarded block and gives false.
    std::vector<char> piece(win::kCopyPiece);
    for (std::uint64_t at = 0;;) {
      const std::size_t n = f.readAt(at, piece.data(), piece.size());
      if (n == 0) break;
      at += n;
    }
  });
}

bool copyFile(std::string_view from, std::string_view to, Progress* progress) {
  const std::string target = copyTarget(from, to);
  // A copy onto itself is refused before anything is written, so the temporary copy is never moved
  // over its own source.
  if (win::isSameFile(from, target)) return false;
  const std::string folder = folderOf(target);
  // Up to ten attempts. A failed attempt discards its temporary copy and pauses 5 hundredths of a
  // second, and a move that moveOver refuses is reported as a sharing violation.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    std::string temp;
    bool done = guarded(
        [&] {
          temp = win::temporaryNameIn(folder);
          if (progress) win::copy(from, temp, [progress] { progress->busy(); });
          else win::copy(from, temp);
          if (!moveOver(temp, target))
            throw RuntimeError("Copy error", "FCOPY", target, 0, win::kErrSharingViolation);
        },
        [&] {
          discard(temp);
          pauseHundredths(5);
        });
    if (done) {
      workTickCheck();
      return true;
    }
  }
  return false;
}

}  // namespace

bool FCOPY(std::string_view from, std::string_view to) { return copyFile(from, to, nullptr); }

bool FCOPY(std::string_view from, std::string_view to, Progress& progress) {
  return copyFile(from, to, &progress);
}

bool sameBytes(std::string_view a, std::string_view b, Progress* progress) {
  bool same = false;
  guarded([&] {
    const win::File fa = win::File::open(a, win::Access::Read, win::Share::Shared);
    const win::File fb = win::File::open(b, win::Access::Read, win::Share::Shared);
    const std::uint64_t size = fa.size();
    // Different sizes end the comparison with false; two empty files compare as the same.
    if (fb.size() != size) return;
    std::vector<char> ba(win::kCopyPiece), bb(win::kCopyPiece);
    for (std::uint64_t at = 0; at < size;) {
      const std::size_t na = fa.readAt(at, ba.data(), ba.size());
      const std::size_t nb = fb.readAt(at, bb.data(), bb.size());
      // A short or empty read on either side before `size` is reached counts as different.
      if (na != nb || na == 0) return;
      if (std::string_view(ba.data(), na) != std::string_view(bb.data(), nb)) return;
      at += na;
      if (progress) progress->busy();
    }
    same = true;
  });
  return same;
}

void DEL_KAT(std::string_view dir, std::string_view mask, std::string_view excl,
            const std::vector<std::string>& keep) {
  // "\" is appended to any folder that lacks one, an empty one too (the current drive's root).
  const std::string folder = dir.empty() ? std::string("\\") : win::withBackslash(dir);
  for (const auto& entry : win::listFolder(folder + std::string(mask))) {
    if (entry.attrs.find('D') != std::string::npos) continue;
    std::string compared = comparedName(entry.name);
    // `excl` is matched as a whole item of a separated list (see listsName), and `keep` as any
    // substring.
    if (listsName(excl, compared) || containsAnyKeep(compared, keep)) continue;
    // Up to four DEL_FILE calls per file, each with its own retries; a file that still stays is
    // passed over without a report.
    for (int i = 0; i < 4; ++i)
      if (DEL_FILE(folder + entry.name)) break;
  }
}

void removeTemporaryCopies(const std::string& dir) {
  // The mask narrows the listing, and isTemporaryName then confirms each name; folders are
  // skipped.
  for (const auto& entry : win::listFolder(dir + "~tav*.tmp"))
    if (entry.attrs.find('D') == std::string::npos && win::isTemporaryName(entry.name)) DEL_FILE(dir + entry.name);
}

void CopyFailures::noteFile(std::string_view path) {
  // Only the first failure is kept, so text() names the earliest; the same holds in noteFolder and
  // noteCopy.
  if (any()) return;
  first = path;
  firstIsFolder = false;
}

void CopyFailures::noteFolder(std::string_view path) {
  if (any()) return;
  first = path;
  firstIsFolder = true;
}

void CopyFailures::noteCopy(std::string_view from, std::string_view to) {
  if (any()) return;
  // When the source reads to its end, the target is noted; otherwise the source's full path, or
  // its text as given, is noted.
  if (readsToItsEnd(from)) noteFile(copyTarget(from, to));
  else noteFile(win::absolutePath(from).value_or(std::string(from)));
}

bool FCOPY(std::string_view from, std::string_view to, CopyFailures* failures, Progress* progress) {
  if (copyFile(from, to, progress)) return true;
  if (failures) failures->noteCopy(from, to);
  return false;
}

std::string CopyFailures::text() const {
  using namespace tav::literals;
  // The message and the path both end in CP852; the noted path is converted from its ANSI form
  // (CP1250).
  return std::string(firstIsFolder ? "Nie można założyć katalogu "_852 : "Nie można skopiować pliku "_852) +
         cp::cp1250ToCp852(first);
}

namespace {

std::optional<int> copyKat(std::optional<std::string_view> from, std::optional<std::string_view> to,
                           std::string_view mask, std::string_view excl,
                           const std::vector<std::string>& keep, CopyFailures* failures,
                           Progress* progress) {
  // Without a source nothing is listed; the shared result becomes 0 and is returned.
  if (!from) {
    gCopyKatResult = 0;
    return 0;
  }
  // Into a folder that is not there no copy can be made: the folder is noted, not each file.
  if (failures && to && !win::isFolder(win::withoutBackslash(*to))) {
    failures->noteFolder(win::withBackslash(*to));
    return gCopyKatResult;
  }
  const std::string upperExcl = upper852(excl);
  for (const auto& entry : win::listFolder(std::string(*from) + std::string(mask))) {
    std::string compared = comparedName(entry.name);
    // Here a name is excluded only when `excl` holds it between commas: ",A.DBF," excludes A.DBF.
    if (upperExcl.find("," + compared + ",") != std::string::npos) continue;
    if (entry.attrs.find('D') != std::string::npos) continue;
    if (containsAnyKeep(compared, keep)) continue;
    if (to) {
      // The target gets the name in small letters, and the source keeps the listed spelling.
      const std::string target = std::string(*to) + lowerAnsi(entry.name);
      const std::string source = std::string(*from) + entry.name;
      // A failed copy shows only through `failures`; the returned value does not change with it.
      FCOPY(source, target, failures, progress);
    }
  }
  return gCopyKatResult;
}

}  // namespace

std::optional<int> COPY_KAT(std::optional<std::string_view> from, std::optional<std::string_view> to,
                           std::string_view mask, std::string_view excl,
                           const std::vector<std::string>& keep) {
  return copyKat(from, to, mask, excl, keep, nullptr, nullptr);
}

std::optional<int> COPY_KAT(std::string_view from, std::string_view to, CopyFailures& failures,
                           std::string_view mask, Progress* progress) {
  // An `excl` of "\" holds no comma, so it excludes no name.
  return copyKat(from, to, mask, "\\", {}, &failures, progress);
}

// Afterwards, COPY_KAT with a source returns nullopt until a call without a source sets 0.
void resetCopyKatResult() { gCopyKatResult.reset(); }

int MKDIR(std::string_view dir) {
  return win::mkdir(win::withoutBackslash(dir));
}

int MKDIR(std::string_view dir, CopyFailures& failures) {
  const int code = MKDIR(dir);
  // A failed create of a folder that exists anyway is not noted, though its code is still
  // returned.
  if (code != 0 && !win::isFolder(win::withoutBackslash(dir))) failures.noteFolder(win::withBackslash(dir));
  return code;
}

bool COPY_ALES_KAT(std::string_view from, std::string_view to, std::string_view mask,
                   CopyFailures* failures, Progress* progress) {
  bool ok = true;
  std::string target(to);
  // The target is tested without its last character, its trailing "\". Each prefix ending at a "\"
  // is then created, past a "C:\" root: "C:\a\b\" creates "C:\a", then "C:\a\b".
  if (!win::isFolder(target.substr(0, target.empty() ? 0 : target.size() - 1))) {
    std::size_t start = target.find(":\\") != std::string::npos ? 3 : 0;
    for (std::size_t i = target.find('\\', start); i != std::string::npos;
         i = target.find('\\', i + 1)) {
      std::string level = target.substr(0, i);
      if (!level.empty() && !win::isFolder(level)) MKDIR(level);
    }
    if (!win::isFolder(target)) {
      // A target still missing is noted and makes the result false, yet the listing below still
      // runs.
      ok = false;
      if (failures) failures->noteFolder(target);
    }
  }
  std::string source(from);
  // Listed with "D" so subfolders come too. Each is recreated under the target and copied with the
  // same mask, so the mask also filters folder names.
  for (const auto& entry : win::listFolder(source + std::string(mask), "D")) {
    if (entry.attrs.find('D') != std::string::npos) {
      if (entry.name == "." || entry.name == "..") continue;
      std::string sub = target + entry.name;
      if (!win::isFolder(sub) && MKDIR(sub) != 0) {
        ok = false;
        if (failures) failures->noteFolder(sub + "\\");
      }
      if (!COPY_ALES_KAT(source + entry.name + "\\", sub + "\\", mask, failures, progress)) ok = false;
    } else if (!FCOPY(source + entry.name, target + entry.name, failures, progress)) {
      ok = false;
    }
  }
  return ok;
}

bool WRITEFILE(std::string_view file, std::string_view content) {
  return guarded([&] {
    // Writes in place: CreateAlways empties an existing file before the content goes in.
    win::File f = win::File::open(file, win::Access::ReadWrite, win::Share::Exclusive,
                                  win::Disposition::CreateAlways);
    f.writeAt(0, content.data(), content.size());
  });
}

bool WRITE_FILE(std::string_view file, std::string_view content,
               const std::vector<std::string>& remove) {
  std::string text(content);
  // Every occurrence of each `remove` text is dropped, in list order, before the write.
  for (const auto& r : remove) text = replaceAll(text, r, "");
  std::string temp;
  bool written = guarded(
      [&] {
        // The temporary file sits in the target's folder, so the final move stays inside that
        // folder.
        temp = win::temporaryNameIn(folderOf(file));
        win::File f = win::File::open(temp, win::Access::ReadWrite, win::Share::Exclusive,
                                      win::Disposition::CreateNew);
        f.writeAt(0, text.data(), text.size());
      },
      [&] { discard(temp); });
  if (!written) return false;
  if (moveOver(temp, file)) return true;
  // When the move fails, the temporary file is discarded and the result is false.
  discard(temp);
  return false;
}

std::optional<std::string> READ_FILE(std::string_view file, bool keepEof) {
  // A missing file gives nullopt, as does a failure to open or read; an empty file gives an empty
  // text.
  if (!win::exists(file)) return std::nullopt;
  std::string text;
  bool ok = guarded([&] {
    win::File f = win::File::open(file, win::Access::Read, win::Share::Shared);
    text.resize(f.size());
    // Cut again to the bytes actually read, in case fewer come than the reported size.
    text.resize(f.readAt(0, text.data(), text.size()));
  });
  if (!ok) return std::nullopt;
  // Unless `keepEof`, every Ctrl-Z byte is removed, wherever it stands, not only at the end.
  if (!keepEof) std::erase(text, '\x1A');
  return text;
}

}  // namespace tav::library

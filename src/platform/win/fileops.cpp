/*
 * Carries out Windows-style file and folder operations on a POSIX host: each call turns its
 * Windows path into a host path, checks the cases Windows would refuse (roots, folders, the
 * read-only bit, write protection, a file held by an open), and only then runs the host call and
 * maps errno to a Windows code. The mutating calls ask the change watch first, so a hook failure
 * stops them with nothing changed. They report detail::noteChange before the host call and
 * noteCreated or noteRemoved after it. Where space is limited, removing a file's last name or
 * replacing it releases its bytes. Copies go through File, so share locks apply to them.
 */
#include "platform/win/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/win/file.h"
#include "platform/win/host_io.h"
#include "platform/win/path.h"

namespace tav::win {
namespace {

// A Windows path made absolute and cut at its last backslash; parent keeps that backslash, so
// parent + name gives abs again.
struct WinSplit {
  std::string abs;     // absolute Windows path without a trailing "\" (except a root)
  std::string parent;  // the folder holding it, "" for a root
  std::string name;    // last component, "" for a root
  bool root = false;   // "C:\", "\\srv" or "\\srv\share"
};

// nullopt only when absolutePath rejects the path.
std::optional<WinSplit> splitWin(std::string_view winPath) {
  auto abs = absolutePath(winPath);
  if (!abs) return std::nullopt;
  WinSplit s;
  s.abs = *abs;
  // Drops one trailing "\" except on "C:\" (size 3): "C:\tav\" becomes "C:\tav".
  if (s.abs.size() > 3 && s.abs.back() == '\\') s.abs.pop_back();
  if (s.abs.size() == 3 && s.abs[1] == ':') {
    s.root = true;
    return s;
  }
  // For a UNC path, backslashes after the leading "\\" are counted: "\\srv" has 0 and
  // "\\srv\share" has 1, both roots; "\\srv\share\x" has 2 and splits into "\\srv\share\" and "x".
  if (s.abs.rfind("\\\\", 0) == 0) {
    while (!s.abs.empty() && s.abs.back() == '\\') s.abs.pop_back();
    std::size_t seps = std::count(s.abs.begin() + 2, s.abs.end(), '\\');
    if (seps <= 1) {
      s.root = true;
      return s;
    }
  }
  auto slash = s.abs.rfind('\\');
  s.parent = s.abs.substr(0, slash + 1);
  s.name = s.abs.substr(slash + 1);
  return s;
}

// Letters come in the order R, H, D. R means the owner write bit is missing. H is given to names
// longer than one character that begin with "." other than "..", so ".profile" gives "H" but "."
// and ".." do not.
std::string attrsOf(const std::string& name, const struct stat& st, bool isDir) {
  std::string a;
  if (!(st.st_mode & S_IWUSR)) a += 'R';
  if (name.size() > 1 && name[0] == '.' && name != "..") a += 'H';
  if (isDir) a += 'D';
  return a;
}

// lstat, and for a link the target's stat (when it resolves).
struct HostStat {
  struct stat st{};
  bool present = false;
  bool link = false;
  bool dir = false;
};

// A link to a file takes the target's stat, so its size and mode are the target's. A link to a
// folder keeps the link's own lstat with dir set. A dangling link keeps its lstat with dir false.
HostStat statHost(const std::string& host) {
  HostStat h;
  if (::lstat(host.c_str(), &h.st) != 0) return h;
  h.present = true;
  h.link = S_ISLNK(h.st.st_mode);
  struct stat target;
  if (h.link && ::stat(host.c_str(), &target) == 0) {
    h.dir = S_ISDIR(target.st_mode);
    if (!h.dir) h.st = target;
  } else {
    h.dir = S_ISDIR(h.st.st_mode);
  }
  return h;
}

std::string baseName(const std::string& host) {
  auto slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Uses lstat, so a symbolic link and its target count as different files; both names must exist.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

// resolve may already know the answer (certain); otherwise an lstat decides, so a dangling link
// counts as existing.
bool exists(std::string_view winPath) {
  auto r = detail::resolve(winPath);
  if (!r) return false;
  if (r->certain) return r->found;
  struct stat st;
  return ::lstat(r->host.c_str(), &st) == 0;
}

// The paths are resolved together; unresolvable ones are skipped and the first one found answers
// true.
bool existsAny(std::span<const std::string> winPaths) {
  for (const auto& r : detail::resolveAll(winPaths)) {
    if (!r) continue;
    struct stat st;
    if (r->certain ? r->found : ::lstat(r->host.c_str(), &st) == 0) return true;
  }
  return false;
}

bool isFolder(std::string_view winPath) {
  auto host = hostPath(winPath);
  return host && statHost(*host).dir;
}

bool isLink(std::string_view winPath) {
  auto host = hostPath(winPath);
  return host && statHost(*host).link;
}

std::optional<std::string> attributes(std::string_view winPath) {
  auto s = splitWin(winPath);
  auto host = hostPath(winPath);
  if (!s || !host) return std::nullopt;
  HostStat h = statHost(*host);
  if (!h.present) return std::nullopt;
  // A root is given an empty name, so it never gets H.
  return attrsOf(s->root ? std::string() : baseName(*host), h.st, h.dir);
}

// Only the R pairs change anything; other letters and an odd last character are skipped.
int setAttributes(std::string_view winPath, std::string_view changes) {
  auto host = hostPath(winPath);
  if (!host) return kErrPathNotFound;
  HostStat h = statHost(*host);
  if (!h.present) return detail::winErrorOfPath(ENOENT, *host);
  // The read-only attribute belongs to the file, not to a name: the change watch sees it
  // before it changes (a keeper of another name of the file separates the two first).
  for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
    // The watch is asked at most once, before any chmod, and only for a plain file; its failure
    // code, or 5 when it has none, fails the call with the mode untouched.
    if ((changes[i] == '+' || changes[i] == '-') && char(changes[i + 1] & ~0x20) == 'R' &&
        !h.dir && !h.link) {
      try {
        detail::beforeChangeOf(*host, true, Change::Attributes);
      } catch (const RuntimeError& e) {
        return e.osCode ? e.osCode : kErrAccessDenied;
      }
      break;
    }
  }
  for (std::size_t i = 0; i + 1 < changes.size(); i += 2) {
    char sign = changes[i];
    char letter = char(changes[i + 1] & ~0x20);
    if ((sign != '+' && sign != '-') || letter != 'R') continue;
    // "+R" clears all three write bits and "-R" adds only the owner's: 0644 becomes 0444, and 0444
    // becomes 0644.
    mode_t mode = h.st.st_mode & 07777;
    mode = sign == '+' ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (::chmod(host->c_str(), mode) != 0) return detail::winErrorOf(errno);
    // Keeps h.st in step, so a later pair in the same string starts from the new mode: "+R-R" ends
    // writable.
    h.st.st_mode = (h.st.st_mode & ~mode_t(07777)) | mode;
  }
  return kErrNone;
}

// stat follows links; a folder or a missing name gives nullopt.
std::optional<std::uint64_t> fileSize(std::string_view winPath) {
  auto host = hostPath(winPath);
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return std::uint64_t(st.st_size);
}

std::optional<std::time_t> fileTime(std::string_view winPath) {
  auto host = hostPath(winPath);
  struct stat st;
  if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

bool isSameFile(std::string_view a, std::string_view b) {
  auto ha = hostPath(a), hb = hostPath(b);
  struct stat sa, sb;
  return ha && hb && ::stat(ha->c_str(), &sa) == 0 && ::stat(hb->c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The name is made from the process id and a process-wide counter in hex, e.g. pid 0x1a2b and
// count 3 give "~tav1a2b_3.tmp". The folder is prefixed as given, so it must end in "\" or be a
// drive like "C:".
std::string temporaryNameIn(std::string_view winFolder) {
  static std::atomic<unsigned> counter{0};
  std::string folder(winFolder);
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "~tav%x_%x.tmp", unsigned(::getpid()), counter++);
    std::string path = folder + name;
    if (!exists(path)) return path;
  }
}

// At least 11 characters: "~tav", at least "x_y", ".tmp".
bool isTemporaryName(std::string_view name) {
  auto hex = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
  };
  if (name.size() < 11 || !ascii::equalsIgnoreCase(name.substr(0, 4), "~tav") ||
      !ascii::equalsIgnoreCase(name.substr(name.size() - 4), ".tmp"))
    return false;
  const std::string_view middle = name.substr(4, name.size() - 8);
  // The split is at the first "_", and both sides must be non-empty hex. So "~TAV1a_0.TMP" passes,
  // while "~tav_1.tmp" and "~tav1_2_3.tmp" do not.
  const std::size_t cut = middle.find('_');
  return cut != std::string_view::npos && hex(middle.substr(0, cut)) && hex(middle.substr(cut + 1));
}

namespace {

// The change watch's hook before a change by name (see watchChanges): 0, or the Windows code
// of the hook's failure, which fails the change.
int watchBefore(const std::string& host, bool present, Change kind) {
  try {
    detail::beforeChangeOf(host, present, kind);
    return kErrNone;
  } catch (const RuntimeError& e) {
    // A hook error without an OS code becomes 5.
    return e.osCode ? e.osCode : kErrAccessDenied;
  }
}

}  // namespace

// Checks run in this order: root, missing, folder (5), write-protected (5). The read-only bit and
// the held check apply only to non-links, since lstat gives a link's own mode.
int erase(std::string_view winPath) {
  auto s = splitWin(winPath);
  auto host = hostPath(winPath);
  if (!s || !host) return kErrPathNotFound;
  if (s->root) return kErrAccessDenied;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0) return detail::winErrorOfPath(errno, *host);
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  if (detail::isWriteProtected(*host)) return kErrAccessDenied;
  if (!S_ISLNK(st.st_mode)) {
    if (!(st.st_mode & S_IWUSR)) return kErrAccessDenied;  // read-only attribute
    if (detail::isHostFileHeld(*host)) return kErrSharingViolation;
  }
  // The watch is asked only after every refusal has passed, so a refused erase never reaches it.
  if (int rc = watchBefore(*host, true, Change::Erase)) return rc;
  detail::noteChange(*host);
  if (::unlink(host->c_str()) != 0) return detail::winErrorOf(errno);
  detail::noteRemoved(*host);
  // A name of a file that has others frees nothing.
  if (detail::spaceLimited() && S_ISREG(st.st_mode) && st.st_nlink == 1)
    detail::releaseSpace(*host, std::uint64_t(st.st_size));
  return kErrNone;
}

// Anything other than a regular file with two or more names that is not write-protected goes
// through erase. Otherwise the name is removed without the read-only and held checks, because
// opens keep the file under its other names. No space is freed, since the data stays.
int eraseName(std::string_view winPath) {
  auto host = hostPath(winPath);
  struct stat st;
  if (!host || ::lstat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2 ||
      detail::isWriteProtected(*host))
    return erase(winPath);
  if (int rc = watchBefore(*host, true, Change::Erase)) return rc;
  detail::noteChange(*host);
  if (::unlink(host->c_str()) != 0) return detail::winErrorOf(errno);
  detail::noteRemoved(*host);
  return kErrNone;
}

int link(std::string_view existing, std::string_view newName) {
  auto se = splitWin(existing);
  auto sn = splitWin(newName);
  auto he = hostPath(existing);
  if (!se || !sn || !he) return kErrPathNotFound;
  if (se->root || sn->root) return kErrAccessDenied;
  HostStat src = statHost(*he);
  if (!src.present) return detail::winErrorOfPath(ENOENT, *he);
  if (src.dir || src.link) return kErrAccessDenied;
  auto parent = hostPath(sn->parent);
  if (!parent) return kErrPathNotFound;
  // The new name is built from the parent's host path and the UTF-8 form of the CP1250 name,
  // because the new name itself does not exist yet to be looked up.
  const std::string target = *parent + (parent->back() == '/' ? "" : "/") + cp::cp1250ToUtf8(sn->name);
  // An entry that hostPath(newName) already reaches gives 183 before the watch is asked.
  if (auto ht = hostPath(newName); ht && statHost(*ht).present) return kErrAlreadyExists;
  if (detail::isWriteProtected(target)) return kErrAccessDenied;
  if (int rc = watchBefore(target, false, Change::Link)) return rc;
  detail::noteChange(target);
  if (::link(he->c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) return kErrAlreadyExists;
    if (errno == EXDEV) return 17;  // not the same device
    if (errno == EPERM || errno == EMLINK || errno == ENOTSUP) return 1;  // not supported
    return detail::winErrorOfPath(errno, target);
  }
  detail::noteCreated(target);
  return kErrNone;
}

int rename(std::string_view from, std::string_view to, bool replaceExisting) {
  auto sf = splitWin(from);
  auto st = splitWin(to);
  auto hf = hostPath(from);
  if (!sf || !st || !hf) return kErrPathNotFound;
  if (sf->root || st->root) return kErrAccessDenied;
  HostStat src = statHost(*hf);
  if (!src.present) return detail::winErrorOfPath(ENOENT, *hf);
  auto parent = hostPath(st->parent);
  if (!parent) return kErrPathNotFound;
  std::string literal = *parent + (parent->back() == '/' ? "" : "/") + cp::cp1250ToUtf8(st->name);
  auto ht = hostPath(to);
  if (!ht) return kErrPathNotFound;
  if (detail::isWriteProtected(*hf) || detail::isWriteProtected(*ht)) return kErrAccessDenied;
  if (!src.link && !src.dir && detail::isHostFileHeld(*hf)) return kErrSharingViolation;
  std::string target = *ht;
  std::uint64_t replaced = 0;  // the bytes of a file the rename replaces
  bool moved = false;           // a file goes to another name (not only a change of case)
  bool over = false;            // and a file had that name
  // When both names reach one file, an identical literal spelling is a no-op; otherwise the rename
  // goes to the literal spelling, changing only case.
  if (sameFile(*hf, *ht)) {
    if (*hf == literal) return kErrNone;
    target = literal;  // a change of case only
  } else {
    HostStat dst = statHost(*ht);
    if (dst.present) {
      // An existing target is refused unless replaceExisting holds and neither side is a folder.
      if (!replaceExisting || dst.dir || src.dir) return kErrAlreadyExists;
      if (!dst.link && !(dst.st.st_mode & S_IWUSR)) return kErrAccessDenied;
      if (!dst.link && detail::isHostFileHeld(*ht)) return kErrSharingViolation;
      // Only a regular target with a single name counts as bytes freed once it is replaced.
      if (!dst.link && S_ISREG(dst.st.st_mode) && dst.st.st_nlink == 1)
        replaced = std::uint64_t(dst.st.st_size);
    }
    // Folder renames and case-only changes skip the watch: moved stays false for them.
    moved = !src.dir;
    over = dst.present;
  }
  if (moved) {
    // The hook sees the source (present) first, then the target, which is present only when a file
    // is being replaced.
    if (int rc = watchBefore(*hf, true, Change::Rename)) return rc;
    if (int rc = watchBefore(target, over, Change::Rename)) return rc;
  }
  detail::noteChange(target);
  if (::rename(hf->c_str(), target.c_str()) != 0) {
    if (errno == EXDEV) return 17;  // not the same device
    return detail::winErrorOfPath(errno, target);
  }
  detail::noteRemoved(*hf);
  detail::noteCreated(target);
  if (replaced && detail::spaceLimited()) detail::releaseSpace(target, replaced);
  return kErrNone;
}

namespace {

// The source is opened shared and the target exclusive with CreateAlways, which empties an
// existing target. The source's stat is taken before the copy so its times and mode can be applied
// afterwards.
void copyFile(std::string_view from, std::string_view to, const std::function<void()>* eachPiece) {
  File src = File::open(from, Access::Read, Share::Shared);
  struct stat st;
  if (::fstat(src.handle(), &st) != 0)
    detail::throwFileError("Read error", "FCOPY", from, 23, detail::winErrorOf(errno));
  File dst = File::open(to, Access::ReadWrite, Share::Exclusive, Disposition::CreateAlways);
  if (!eachPiece) {
    detail::copyData(src.handle(), src.windowsPath(), dst);
  } else {
    std::vector<char> piece(kCopyPiece);
    // Reads until readAt returns 0, writing each piece at the same offset before calling
    // eachPiece.
    for (std::uint64_t at = 0;;) {
      const std::size_t n = src.readAt(at, piece.data(), piece.size());
      if (n == 0) break;
      dst.writeAt(at, piece.data(), n);
      at += n;
      (*eachPiece)();
    }
  }
  // The access and modification times are copied from the source after the data, so the writes do
  // not move them.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(dst.handle(), times);
  // A read-only source makes the copy read-only last, with all write bits cleared as "+R" does, so
  // the copy's writes go through first.
  if (!(st.st_mode & S_IWUSR)) {
    struct stat ds;
    if (::fstat(dst.handle(), &ds) == 0) ::fchmod(dst.handle(), ds.st_mode & ~mode_t(0222));
  }
}

}  // namespace

void copy(std::string_view from, std::string_view to) { copyFile(from, to, nullptr); }

void copy(std::string_view from, std::string_view to, const std::function<void()>& eachPiece) {
  copyFile(from, to, &eachPiece);
}

int mkdir(std::string_view winPath) {
  auto s = splitWin(winPath);
  if (!s) return kErrPathNotFound;
  auto host = hostPath(winPath);
  if (s->root) {
    // A UNC server or share root gives 183 when its host path exists and 53 otherwise; a drive
    // root gives 5.
    if (s->abs.rfind("\\\\", 0) == 0) {
      // Servers and shares are mount points, never created.
      struct stat st;
      return host && ::stat(host->c_str(), &st) == 0 ? kErrAlreadyExists : 53;
    }
    return kErrAccessDenied;
  }
  if (!host) return kErrPathNotFound;
  struct stat st;
  // lstat, so a dangling link at the name counts as existing.
  if (::lstat(host->c_str(), &st) == 0) return kErrAlreadyExists;
  if (detail::isWriteProtected(*host)) return kErrAccessDenied;
  detail::noteChange(*host);
  if (::mkdir(host->c_str(), 0777) != 0) {
    if (errno == EEXIST) return kErrAlreadyExists;
    if (errno == ENOENT) return kErrPathNotFound;
    return detail::winErrorOf(errno);
  }
  detail::noteCreated(*host);
  return kErrNone;
}

int rmdir(std::string_view winPath) {
  auto s = splitWin(winPath);
  auto host = hostPath(winPath);
  if (!s || !host) return kErrPathNotFound;
  if (s->root) return kErrAccessDenied;
  HostStat h = statHost(*host);
  if (!h.present) return detail::winErrorOfPath(ENOENT, *host);
  if (!h.dir) return 267;  // not a folder
  if (detail::isWriteProtected(*host)) return kErrAccessDenied;
  detail::noteChange(*host);
  // A link to a folder is unlinked, leaving its target untouched.
  int rc = h.link ? ::unlink(host->c_str()) : ::rmdir(host->c_str());
  // EEXIST from rmdir maps to 145; any other errno goes through winErrorOf.
  if (rc != 0) return errno == EEXIST ? kErrDirNotEmpty : detail::winErrorOf(errno);
  detail::noteRemoved(*host);
  return kErrNone;
}

std::vector<DirEntry> listFolder(std::string_view folderAndMask, std::string_view filter) {
  std::vector<DirEntry> out;
  std::string p(folderAndMask);
  // Forward slashes become backslashes. Without a backslash, "C:*.dbf" is cut after the colon into
  // folder "C:" and mask "*.dbf".
  std::replace(p.begin(), p.end(), '/', '\\');
  std::size_t cut = p.rfind('\\');
  if (cut == std::string::npos && p.size() >= 2 && p[1] == ':') cut = 1;
  std::string folder = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
  if (mask.empty()) mask = "*.*";
  // With no folder, the current folder ".\" is listed.
  if (folder.empty()) folder = ".\\";
  auto s = splitWin(folder);
  auto host = hostPath(folder);
  if (!s || !host) return out;
  auto wants = [&](char letter) {
    return std::any_of(filter.begin(), filter.end(),
                       [&](char c) { return char(c & ~0x20) == letter; });
  };
  DIR* d = ::opendir(host->c_str());
  if (!d) return out;
  std::vector<std::pair<std::u32string, DirEntry>> found;
  while (dirent* e = ::readdir(d)) {
    std::string hostName = e->d_name;
    bool dotEntry = hostName == "." || hostName == "..";
    // "." and ".." are skipped at roots and unless D is asked for.
    if (dotEntry && (s->root || !wants('D'))) continue;
    std::string name = cp::utf8ToCp1250(hostName);
    // A "\" in a host name would make the folder and the name a path leading elsewhere.
    if (name.find('\\') != std::string::npos) continue;
    if (!matchMask(mask, name)) continue;
    // statHost follows links; an entry gone between readdir and the stat is skipped.
    HostStat h = statHost(*host + (host->back() == '/' ? "" : "/") + hostName);
    if (!h.present) continue;
    DirEntry entry;
    entry.name = name;
    entry.attrs = dotEntry ? "D" : attrsOf(hostName, h.st, h.dir);
    entry.link = h.link;
    entry.size = h.dir ? 0 : std::uint64_t(h.st.st_size);
    entry.modified = h.st.st_mtime;
    // Each D, H or S letter of an entry must be in the filter: a folder ".git" ("HD") needs both H
    // and D. R never hides an entry.
    bool listed = std::all_of(entry.attrs.begin(), entry.attrs.end(), [&](char a) {
      return (a != 'D' && a != 'H' && a != 'S') || wants(a);
    });
    if (!listed) continue;
    std::u32string key;
    // The keys \1 and \2 put "." before "..".
    if (dotEntry) key = hostName == "." ? U"\1" : U"\2";
    else key = nameKey(name);
    found.emplace_back(std::move(key), std::move(entry));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; });
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The drive root is resolved with realpath, and the longest mount point in /proc/mounts that
// contains it gives the file-system type. "/" matches every root.
int driveType(char letter) {
  auto root = driveRoot(letter);
  if (!root) return kDriveNoRoot;
  char real[PATH_MAX];
  if (!::realpath(root->c_str(), real)) return kDriveNoRoot;
  std::string r = real;
  std::ifstream mounts("/proc/mounts");
  std::string dev, mountPoint, fsType, rest;
  std::size_t best = 0;
  std::string bestType;
  while (mounts >> dev >> mountPoint >> fsType && std::getline(mounts, rest)) {
    // A prefix must end at a "/" boundary, so "/mnt/a" does not hold "/mnt/ab".
    bool holds = mountPoint == "/" ||
                 (r.rfind(mountPoint, 0) == 0 &&
                  (r.size() == mountPoint.size() || r[mountPoint.size()] == '/'));
    // ">=" lets a later line for the same mount point win, so the mount listed last over a point
    // decides.
    if (holds && mountPoint.size() >= best) {
      best = mountPoint.size();
      bestType = fsType;
    }
  }
  if (bestType == "tmpfs" || bestType == "ramfs") return kDriveRamDisk;
  if (bestType == "nfs" || bestType == "nfs4" || bestType == "cifs" || bestType == "smb3" ||
      bestType.rfind("fuse.sshfs", 0) == 0)
    return kDriveRemote;
  if (bestType == "iso9660" || bestType == "udf") return kDriveCdRom;
  if (bestType == "vfat" || bestType == "exfat") return kDriveRemovable;
  // Any other type, or none read, counts as fixed.
  return kDriveFixed;
}

std::vector<DriveInfo> driveList() {
  std::vector<DriveInfo> out;
  // One entry for each letter mappedDrives gives, typed by driveType.
  for (char l : mappedDrives()) out.push_back({l, driveType(l)});
  return out;
}

}  // namespace tav::win

#include "platform/win/path.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"

namespace tav::win {
namespace {

struct PathState {
  std::mutex mutex;
  bool initialised = false;
  std::map<char, std::string> drives;  // upper-case letter -> host folder
  std::string uncRoot;                 // empty: UNC paths are unmapped
  std::string current;                 // empty: derived from the host's working directory
};

PathState& state() {
  static PathState s;
  return s;
}

std::string trimHostDir(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void makeHostDirs(const std::string& dir) {
  if (dir.empty()) return;
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0777);
  }
}

std::string defaultDriveC() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/tav/c";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/tav/c";
}

// Caller holds the mutex.
void initialise(PathState& s) {
  if (s.initialised) return;
  s.initialised = true;
  s.drives['Z'] = "/";
  s.drives['C'] = defaultDriveC();
  for (char l = 'A'; l <= 'Z'; ++l) {
    std::string var = std::string("TAV_DRIVE_") + l;
    if (const char* v = std::getenv(var.c_str())) {
      if (*v) s.drives[l] = trimHostDir(v);
      else s.drives.erase(l);
    }
  }
  if (auto it = s.drives.find('C'); it != s.drives.end() && it->second != "/")
    makeHostDirs(it->second);
  if (const char* u = std::getenv("TAV_UNC_ROOT"); u && *u) s.uncRoot = trimHostDir(u);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSep(char c) { return c == '\\' || c == '/'; }

// Upper case of one code point for Windows-like name comparison (Latin-1, Latin Extended-A).
char32_t foldCase(char32_t u) {
  if (u >= 'a' && u <= 'z') return u - 32;
  if (u < 0x80) return u;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return u - 32;
  if (u == 0xFF) return 0x178;
  if (u >= 0x100 && u <= 0x137 && u != 0x130 && u != 0x131) return u & ~char32_t(1);
  if (u >= 0x139 && u <= 0x148) return (u % 2 == 0) ? u - 1 : u;
  if (u >= 0x14A && u <= 0x177) return u & ~char32_t(1);
  if (u >= 0x179 && u <= 0x17E) return (u % 2 == 0) ? u - 1 : u;
  return u;
}

std::u32string foldedFromAnsi(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(foldCase(cp::cp1250ToUnicode(c)));
  return out;
}

std::u32string foldedFromUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(foldCase(cp::decodeUtf8(s, i)));
  return out;
}

bool badNameChar(unsigned char c) {
  return c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' ||
         c == ':';
}

// Splits the part after the root into components, folding "." and "..". As Windows does, the
// last name loses its trailing blanks and dots, and a name followed by a backslash one
// trailing dot ("C:\Tav.\x.txt " is "C:\Tav\x.txt").
bool foldComponents(std::string_view rest, std::vector<std::string>& parts) {
  std::size_t i = 0;
  while (i <= rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view c = rest.substr(i, j - i);
    if (c != "." && c != "..") {
      if (j == rest.size()) {
        while (!c.empty() && (c.back() == ' ' || c.back() == '.')) c.remove_suffix(1);
      } else if (c.size() > 1 && c.back() == '.' && c.find_first_not_of('.') != c.npos) {
        c.remove_suffix(1);
      }
    }
    if (c.empty() || c == ".") {
    } else if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      for (unsigned char ch : c)
        if (badNameChar(ch)) return false;
      parts.emplace_back(c);
    }
    i = j + 1;
  }
  return true;
}

std::string joinWin(const std::string& root, const std::vector<std::string>& parts,
                    bool trailing) {
  std::string out = root;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (out.empty() || out.back() != '\\') out += '\\';
    out += parts[k];
  }
  if (trailing && (out.empty() || out.back() != '\\')) out += '\\';
  return out;
}

// Root of an absolute Windows path ("C:\" or "\\srv\share") and the rest after it.
struct Split {
  std::string root;            // "C:\" or "\\srv" or "\\srv\share"
  std::vector<std::string> parts;
  bool unc = false;
};

std::optional<Split> splitAbsolute(std::string_view abs) {
  Split s;
  if (abs.size() >= 3 && isLetter(abs[0]) && abs[1] == ':' && abs[2] == '\\') {
    s.root = std::string{ascii::upper(abs[0]), ':', '\\'};
    if (!foldComponents(abs.substr(3), s.parts)) return std::nullopt;
    return s;
  }
  if (abs.size() >= 3 && abs[0] == '\\' && abs[1] == '\\') {
    // Server and share are taken as they stand; "." and ".." fold only below the share.
    s.unc = true;
    std::string_view rest = abs.substr(2);
    std::string root = "\\\\";
    for (int level = 0; level < 2 && !rest.empty(); ++level) {
      std::size_t j = 0;
      while (j < rest.size() && !isSep(rest[j])) ++j;
      std::string_view c = rest.substr(0, j);
      if (c.empty() || c == "." || c == "..") return std::nullopt;
      for (unsigned char ch : c)
        if (badNameChar(ch)) return std::nullopt;
      if (level == 1) root += '\\';
      root += c;
      rest.remove_prefix(j < rest.size() ? j + 1 : j);
    }
    s.root = root;
    if (!foldComponents(rest, s.parts)) return std::nullopt;
    return s;
  }
  return std::nullopt;
}

std::string hostCwd() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return "/";
}

// Caller holds the mutex.
std::string windowsPathOfLocked(PathState& s, const std::string& host) {
  std::string h = trimHostDir(host);
  std::size_t bestLen = 0;
  std::string bestRoot;
  bool found = false;
  auto consider = [&](const std::string& root, const std::string& winRoot) {
    bool holds = root == "/" || h == root ||
                 (h.size() > root.size() && h.compare(0, root.size(), root) == 0 &&
                  h[root.size()] == '/');
    if (!holds) return;
    std::size_t len = root == "/" ? 0 : root.size();
    if (!found || len > bestLen) {
      found = true;
      bestLen = len;
      bestRoot = winRoot;
    }
  };
  for (auto& [l, root] : s.drives) consider(root, std::string{l, ':', '\\'});
  if (!s.uncRoot.empty()) consider(s.uncRoot, "\\\\");
  if (!found) {
    bestRoot = "Z:\\";
    bestLen = 0;
  }
  std::string rest = h.size() > bestLen ? h.substr(bestLen) : std::string();
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return bestRoot + cp::utf8ToCp1250(rest);
}

std::string currentFolderLocked(PathState& s) {
  initialise(s);
  if (!s.current.empty()) return s.current;
  return withBackslash(windowsPathOfLocked(s, hostCwd()));
}

// Folders whose names were listed, so that a name is found without listing its folder on
// every lookup. The program's own creations, renames and deletions keep a folder's names
// true at once (noteCreated / noteRemoved). Changes by anyone (other processes, or this one
// behind the layer's back) reach the names through a watch on the folder (inotify: the
// kernel queues each change before the call that made it returns), read at the start of
// every lookup, so that the names answer for what the folder holds without a look at it. A folder
// that cannot be watched (no watch left, a network file system that reports only its own
// host's changes) is checked by its state instead: a name it lacks is looked for by its own
// spelling, then the folder listed anew when it changed since it was listed.
struct FolderNames {
  int wd = -1;        // the watch that keeps the names true, or -1
  struct stat st {};  // unwatched: the folder when its names were taken (or last changed here)
  std::map<std::u32string, std::set<std::string>> byKey;  // folded name -> names as spelt
};

struct NameCache {
  std::mutex mutex;
  std::unordered_map<std::string, FolderNames> folders;  // by host folder
  int fd = -1;                                            // inotify, once opened
  bool tried = false;
  std::unordered_map<int, std::vector<std::string>> watched;  // watch -> folders it serves
};

NameCache& nameCache();

// A forked child does not share the parent's watches (a read there would take the parent's
// events): it starts without names.
void prepareFork() { nameCache().mutex.lock(); }
void parentAfterFork() { nameCache().mutex.unlock(); }
void childAfterFork() {
  NameCache& c = nameCache();
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.tried = false;
  c.folders.clear();
  c.watched.clear();
  c.mutex.unlock();
}

NameCache& nameCache() {
  static NameCache* c = [] {
    auto* n = new NameCache;
    ::pthread_atfork(prepareFork, parentAfterFork, childAfterFork);
    return n;
  }();
  return *c;
}

bool sameState(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// File systems whose changes by other hosts the kernel does not report.
bool remoteFileSystem(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
      return true;
    default:
      return false;
  }
}

// Caller holds the mutex. Stops keeping the names of `dir`.
void dropFolder(NameCache& c, const std::string& dir) {
  auto it = c.folders.find(dir);
  if (it == c.folders.end()) return;
  if (it->second.wd >= 0) {
    auto w = c.watched.find(it->second.wd);
    if (w != c.watched.end()) {
      std::erase(w->second, dir);
      if (w->second.empty()) {
        ::inotify_rm_watch(c.fd, w->first);
        c.watched.erase(w);
      }
    }
  }
  c.folders.erase(it);
}

// Caller holds the mutex. `dir` and the folders below it.
void dropTree(NameCache& c, const std::string& dir) {
  const std::string below = dir == "/" ? dir : dir + "/";
  std::vector<std::string> gone;
  for (const auto& [path, f] : c.folders)
    if (path == dir || path.compare(0, below.size(), below) == 0) gone.push_back(path);
  for (const auto& path : gone) dropFolder(c, path);
}

void forgetAll(NameCache& c) {
  for (const auto& [wd, dirs] : c.watched) ::inotify_rm_watch(c.fd, wd);
  c.watched.clear();
  c.folders.clear();
}

std::string childPath(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

void addName(FolderNames& f, const std::string& name) { f.byKey[foldedFromUtf8(name)].insert(name); }

void removeName(FolderNames& f, const std::string& name) {
  auto k = f.byKey.find(foldedFromUtf8(name));
  if (k == f.byKey.end()) return;
  k->second.erase(name);
  if (k->second.empty()) f.byKey.erase(k);
}

// Caller holds the mutex. Applies the changes the watches reported since the last read.
void readChanges(NameCache& c) {
  if (c.fd < 0) return;
  alignas(struct inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // EAGAIN: nothing more
    }
    // A read returns every event queued that fits: one that left room for the largest event
    // emptied the queue, and no second read is needed to learn that.
    const bool drained = std::size_t(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        forgetAll(c);
        continue;
      }
      auto w = c.watched.find(e->wd);
      if (w == c.watched.end()) continue;
      const std::vector<std::string> dirs = w->second;
      if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        for (const auto& d : dirs) dropTree(c, d);
        continue;
      }
      if (e->len == 0) continue;
      const std::string name(e->name);
      for (const auto& d : dirs) {
        auto f = c.folders.find(d);
        if (f == c.folders.end()) continue;
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
          addName(f->second, name);
        } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
          // A name that another change gave back since stays (an exchange of two names
          // reports the name that stays as moved away after it was moved in).
          struct stat st;
          if ((e->mask & IN_MOVED_FROM) && ::lstat(childPath(d, name).c_str(), &st) == 0) continue;
          removeName(f->second, name);
          // A folder that went or moved takes the names below it along.
          if (e->mask & IN_ISDIR) dropTree(c, childPath(d, name));
        }
      }
    }
    if (drained) return;
  }
}

// Caller holds the mutex. Lists `dir` into `f`, watching it first when it can be watched;
// false when it cannot be read.
bool listNames(NameCache& c, const std::string& dir, FolderNames& f) {
  if (!c.tried) {
    c.tried = true;
    c.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  f.wd = -1;
  if (c.fd >= 0 && !remoteFileSystem(dir)) {
    const int wd = ::inotify_add_watch(c.fd, dir.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (wd >= 0) {
      f.wd = wd;
      auto& dirs = c.watched[wd];
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
  }
  if (f.wd < 0 && ::stat(dir.c_str(), &f.st) != 0) return false;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  f.byKey.clear();
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    f.byKey[foldedFromUtf8(n)].insert(std::string(n));
  }
  ::closedir(d);
  return true;
}

std::optional<std::string> pick(const FolderNames& f, const std::string& name, const std::u32string& key) {
  auto it = f.byKey.find(key);
  if (it == f.byKey.end() || it->second.empty()) return std::nullopt;
  if (it->second.count(name)) return name;
  return *it->second.begin();
}

std::pair<std::string, std::string> splitHost(const std::string& host) {
  auto slash = host.rfind('/');
  if (slash == std::string::npos) return {std::string(), host};
  return {slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1)};
}

// A lookup of one name in a folder.
struct Entry {
  std::optional<std::string> name;  // as spelt in the folder, when found
  bool certain = false;             // the folder's names say so (no host call needed to confirm)
};

// The entry of `dir` whose name equals `name` (UTF-8) case-insensitively; an exact match wins,
// then the first in byte order. The caller holds the mutex and has read the changes.
Entry findEntry(NameCache& c, const std::string& dir, const std::string& name) {
  const std::u32string key = foldedFromUtf8(name);
  auto it = c.folders.find(dir);
  if (it == c.folders.end()) {
    it = c.folders.try_emplace(dir).first;
    if (!listNames(c, dir, it->second)) {
      dropFolder(c, dir);
      return {};
    }
  }
  FolderNames& f = it->second;
  if (f.wd >= 0) return {pick(f, name, key), true};
  if (auto hit = pick(f, name, key)) return {hit, false};
  // Not among the names of a folder that is not watched: made meanwhile by someone else?
  struct stat st;
  const std::string exact = childPath(dir, name);
  if (::lstat(exact.c_str(), &st) == 0) {
    f.byKey[key].insert(name);
    return {name, false};
  }
  if (::stat(dir.c_str(), &st) != 0) {
    dropFolder(c, dir);
    return {std::nullopt, true};
  }
  if (sameState(st, f.st)) return {std::nullopt, true};
  if (!listNames(c, dir, f)) {
    dropFolder(c, dir);
    return {};
  }
  return {pick(f, name, key), false};
}

}  // namespace

std::optional<std::string> driveRoot(char letter) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  initialise(s);
  auto it = s.drives.find(ascii::upper(letter));
  if (it == s.drives.end()) return std::nullopt;
  return it->second;
}

void mapDrive(char letter, const std::string& hostDir) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  initialise(s);
  char l = ascii::upper(letter);
  if (!isLetter(l)) return;
  if (hostDir.empty()) {
    s.drives.erase(l);
    return;
  }
  std::string dir = trimHostDir(hostDir);
  makeHostDirs(dir);
  s.drives[l] = dir;
}

std::vector<char> mappedDrives() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  initialise(s);
  std::vector<char> out;
  for (auto& [l, root] : s.drives) out.push_back(l);
  return out;
}

void setUncRoot(const std::string& hostDir) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  initialise(s);
  s.uncRoot = hostDir.empty() ? std::string() : trimHostDir(hostDir);
}

void reloadDriveMap() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.initialised = false;
  s.drives.clear();
  s.uncRoot.clear();
  s.current.clear();
  initialise(s);
}

std::string currentFolder() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return currentFolderLocked(s);
}

void setCurrentFolder(std::string_view winFolder) {
  if (winFolder.empty()) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.current.clear();
    return;
  }
  auto abs = absolutePath(winFolder);
  if (!abs) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.current = withBackslash(*abs);
}

std::optional<std::string> absolutePath(std::string_view winPath) {
  if (winPath.empty()) return std::nullopt;
  std::string p(winPath);
  std::replace(p.begin(), p.end(), '/', '\\');
  bool trailing = endsInBackslash(p);
  std::string full;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    full = p;
  } else if (p.size() >= 2 && p[1] == ':') {
    if (!isLetter(p[0])) return std::nullopt;
    if (p.size() >= 3 && p[2] == '\\') {
      full = p;
    } else {
      // Drive-relative: against the current folder when it is on that drive.
      std::string cur = currentFolder();
      if (ascii::upper(cur[0]) == ascii::upper(p[0]) && cur[1] == ':')
        full = cur + p.substr(2);
      else
        full = std::string{ascii::upper(p[0]), ':', '\\'} + p.substr(2);
    }
  } else if (p[0] == '\\') {
    std::string cur = currentFolder();
    auto split = splitAbsolute(cur);
    if (!split) return std::nullopt;
    full = split->unc ? split->root + p : split->root + p.substr(1);
  } else {
    full = currentFolder() + p;
  }
  auto split = splitAbsolute(full);
  if (!split) return std::nullopt;
  if (split->unc && split->parts.empty())
    return trailing ? split->root + "\\" : split->root;
  return joinWin(split->root, split->parts, trailing);
}

std::optional<std::string> hostPath(std::string_view winPath) {
  auto r = detail::resolve(winPath);
  if (!r) return std::nullopt;
  return std::move(r->host);
}

namespace detail {

namespace {

// A path split for a lookup: the host folder of its drive or UNC root, and the components
// below it.
struct Lookup {
  std::string host;
  std::vector<std::string> parts;
};

std::optional<Lookup> prepareLookup(std::string_view winPath) {
  auto abs = absolutePath(winPath);
  if (!abs) return std::nullopt;
  auto split = splitAbsolute(*abs);
  if (!split) return std::nullopt;
  Lookup l;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    initialise(s);
    if (split->unc) {
      if (s.uncRoot.empty()) return std::nullopt;
      l.host = s.uncRoot;
      // Server and share are components below the UNC root.
      std::string_view root = split->root;
      root.remove_prefix(2);
      std::size_t b = root.find('\\');
      l.parts.emplace_back(root.substr(0, b));
      if (b != std::string_view::npos) l.parts.emplace_back(root.substr(b + 1));
    } else {
      auto it = s.drives.find(split->root[0]);
      if (it == s.drives.end()) return std::nullopt;
      l.host = it->second;
    }
  }
  l.parts.insert(l.parts.end(), split->parts.begin(), split->parts.end());
  return l;
}

// The caller holds the names' mutex and has read the changes.
Resolved walk(NameCache& c, Lookup& l) {
  Resolved r;
  r.host = std::move(l.host);
  std::string& host = r.host;
  bool resolving = true;
  for (auto& part : l.parts) {
    std::string name = cp::cp1250ToUtf8(part);
    if (resolving) {
      Entry e = findEntry(c, host, name);
      r.certain = e.certain;
      if (e.name) name = *e.name;
      else resolving = false;
    }
    if (host.empty() || host.back() != '/') host += '/';
    host += name;
  }
  r.found = resolving;
  return r;
}

}  // namespace

std::optional<Resolved> resolve(std::string_view winPath) {
  auto l = prepareLookup(winPath);
  if (!l) return std::nullopt;
  auto& c = nameCache();
  std::lock_guard lock(c.mutex);
  readChanges(c);
  return walk(c, *l);
}

std::vector<std::optional<Resolved>> resolveAll(std::span<const std::string> winPaths) {
  std::vector<std::optional<Lookup>> lookups;
  for (const std::string& p : winPaths) lookups.push_back(prepareLookup(p));
  std::vector<std::optional<Resolved>> out(lookups.size());
  auto& c = nameCache();
  std::lock_guard lock(c.mutex);
  readChanges(c);
  for (std::size_t i = 0; i < lookups.size(); ++i)
    if (lookups[i]) out[i] = walk(c, *lookups[i]);
  return out;
}

void noteCreated(const std::string& host) {
  auto [dir, name] = splitHost(host);
  auto& c = nameCache();
  std::lock_guard lock(c.mutex);
  auto it = c.folders.find(dir);
  if (it == c.folders.end()) return;
  addName(it->second, name);
  if (it->second.wd < 0 && ::stat(dir.c_str(), &it->second.st) != 0) dropFolder(c, dir);
}

void noteRemoved(const std::string& host) {
  auto [dir, name] = splitHost(host);
  auto& c = nameCache();
  std::lock_guard lock(c.mutex);
  // A folder that went takes the names below it along.
  dropTree(c, host);
  auto it = c.folders.find(dir);
  if (it == c.folders.end()) return;
  removeName(it->second, name);
  if (it->second.wd < 0 && ::stat(dir.c_str(), &it->second.st) != 0) dropFolder(c, dir);
}

void forgetNames() {
  auto& c = nameCache();
  std::lock_guard lock(c.mutex);
  forgetAll(c);
}

}  // namespace detail

std::string windowsPathOf(const std::string& hostPath) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  initialise(s);
  return windowsPathOfLocked(s, hostPath);
}

std::u32string nameKey(std::string_view name) { return foldedFromAnsi(name); }

bool endsInBackslash(std::string_view path) { return !path.empty() && path.back() == '\\'; }

std::string withBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && !endsInBackslash(out)) out += '\\';
  return out;
}

std::string withoutBackslash(std::string_view path) {
  if (endsInBackslash(path)) path.remove_suffix(1);
  return std::string(path);
}

bool matchMask(std::string_view mask, std::string_view name) {
  std::u32string m = foldedFromAnsi(mask);
  std::u32string n = foldedFromAnsi(name);
  // "x." : names without a dot matching x.
  if (!m.empty() && m.back() == U'.') {
    if (n.find(U'.') != std::u32string::npos) return false;
    while (!m.empty() && m.back() == U'.') m.pop_back();
  }
  auto glob = [](const std::u32string& pat, const std::u32string& str) {
    std::size_t p = 0, s = 0, starP = std::u32string::npos, starS = 0;
    while (s < str.size()) {
      if (p < pat.size() && (pat[p] == U'?' || pat[p] == str[s])) {
        ++p;
        ++s;
      } else if (p < pat.size() && pat[p] == U'*') {
        starP = p++;
        starS = s;
      } else if (starP != std::u32string::npos) {
        p = starP + 1;
        s = ++starS;
      } else {
        return false;
      }
    }
    while (p < pat.size() && pat[p] == U'*') ++p;
    return p == pat.size();
  };
  if (glob(m, n)) return true;
  // "x.*" also matches x without an extension ("*.*" matches every name).
  if (m.size() >= 2 && m[m.size() - 2] == U'.' && m.back() == U'*')
    return glob(m.substr(0, m.size() - 2), n);
  return false;
}

}  // namespace tav::win

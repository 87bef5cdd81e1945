#include "platform/win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"

namespace tav::win {

namespace {

// ---- Case folding and text forms ------------------------------------------------------

// Upper case of the Latin letters (ASCII, Latin-1, Latin Extended-A), as Windows compares names.
char32_t foldUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  return c;
}

std::string foldUtf8(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) cp::appendUtf8(out, foldUpper(cp::decodeUtf8(utf8, i)));
  return out;
}

void appendUtf16le(std::string& out, char32_t u) {
  auto unit = [&](unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  if (u >= 0x10000) {
    u -= 0x10000;
    unit(0xD800 + (u >> 10));
    unit(0xDC00 + (u & 0x3FF));
  } else {
    unit(unsigned(u));
  }
}

std::string utf8ToUtf16le(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) appendUtf16le(out, cp::decodeUtf8(s, i));
  return out;
}

unsigned unitAt(std::string_view b, std::size_t i) {
  return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}

// UTF-16LE bytes to code points; an odd last byte is dropped, a lone surrogate is U+FFFD.
template <class Sink>
void decodeUtf16le(std::string_view b, Sink&& sink) {
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t u = unitAt(b, i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      unsigned lo = unitAt(b, i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      } else {
        u = 0xFFFD;
      }
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    sink(u);
  }
}

std::string utf16leToUtf8(std::string_view b) {
  std::string out;
  decodeUtf16le(b, [&](char32_t u) { cp::appendUtf8(out, u); });
  return out;
}

// An ANSI byte as Windows maps it: the five bytes that CP1250 leaves undefined become the C1
// code points of the same number, so that every byte reads back as it was written.
char32_t ansiToUnicode(unsigned char b) {
  char32_t u = cp::cp1250ToUnicode(b);
  return u == 0xFFFD ? char32_t(b) : u;
}

// The ANSI byte of a code point, or -1 when the code page has none.
int unicodeToAnsi(char32_t u) {
  if (u == 0x81 || u == 0x83 || u == 0x88 || u == 0x90 || u == 0x98) return int(u);
  return cp::unicodeToCp1250(u);
}

std::string ansiToUtf8(std::string_view ansi) {
  std::string out;
  for (unsigned char c : ansi) cp::appendUtf8(out, ansiToUnicode(c));
  return out;
}

std::string utf8ToAnsi(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    int b = unicodeToAnsi(cp::decodeUtf8(utf8, i));
    out += b < 0 ? '?' : char(b);
  }
  return out;
}

// A key or value name that the store's text format can carry: the format is line-based, so
// a name never holds a line break, and a Windows name ends at its first zero.
bool isStorableName(std::string_view ansi) {
  return ansi.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool isStringType(std::uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// ANSI data of the API <-> the stored form.
std::string ansiToStored(std::uint32_t type, std::string_view data) {
  if (!isStringType(type)) return std::string(data);
  std::string out;
  for (unsigned char c : data) appendUtf16le(out, ansiToUnicode(c));
  return out;
}

std::string storedToAnsi(std::uint32_t type, std::string_view data) {
  if (!isStringType(type)) return std::string(data);
  std::string out;
  decodeUtf16le(data, [&](char32_t u) {
    int b = unicodeToAnsi(u);
    out += b < 0 ? '?' : char(b);
  });
  return out;
}

std::uint64_t toFiletime(std::int64_t unixNanoseconds) {
  return std::uint64_t(unixNanoseconds / 100 + 116444736000000000LL);
}

std::uint64_t nowFiletime() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      timeServices().now().time_since_epoch());
  return toFiletime(ns.count());
}

std::uint32_t charCount(std::string_view utf8) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    cp::decodeUtf8(utf8, i);
    ++n;
  }
  return n;
}

// ---- The tree -------------------------------------------------------------------------

struct Value {
  std::string name;  // UTF-8
  std::string fold;
  std::uint32_t type = REG_NONE;
  std::string data;  // stored form
  bool host = false;
};

struct Node {
  std::string name;  // UTF-8, as created
  std::string fold;
  std::vector<Node> subs;  // ordered by fold
  std::vector<Value> values;  // in order of creation
  std::uint64_t lastWrite = 0;
  bool stored = true;  // written to the file (false: made only to hold host values)

  Node* sub(std::string_view f) {
    auto it = std::lower_bound(subs.begin(), subs.end(), f,
                               [](const Node& n, std::string_view x) { return n.fold < x; });
    return it != subs.end() && it->fold == f ? &*it : nullptr;
  }
  Node& addSub(std::string n, std::string f, std::uint64_t time) {
    auto it = std::lower_bound(subs.begin(), subs.end(), f,
                               [](const Node& x, std::string_view y) { return x.fold < y; });
    Node node;
    node.name = std::move(n);
    node.fold = std::move(f);
    node.lastWrite = time;
    return *subs.insert(it, std::move(node));
  }
  Value* value(std::string_view f) {
    for (auto& v : values)
      if (v.fold == f) return &v;
    return nullptr;
  }
};

constexpr int kRootCount = 7;
constexpr const char* kRootNames[kRootCount] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS", "",
    "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};

using Roots = std::array<Node, kRootCount>;

int rootIndex(HKey key) {
  if (key < 0x80000000u || key > 0x80000006u || key == 0x80000004u) return -1;
  return int(key - 0x80000000u);
}

struct Component {
  std::string name;  // UTF-8
  std::string fold;
};

// The components of a key path (ANSI); empty components are passed over.
std::vector<Component> splitPath(std::string_view ansi) {
  std::vector<Component> out;
  std::size_t start = 0;
  while (start <= ansi.size()) {
    std::size_t end = ansi.find('\\', start);
    if (end == std::string_view::npos) end = ansi.size();
    if (end > start) {
      std::string utf8 = ansiToUtf8(ansi.substr(start, end - start));
      std::string f = foldUtf8(utf8);
      out.push_back({std::move(utf8), std::move(f)});
    }
    start = end + 1;
  }
  return out;
}

// ---- Host values ----------------------------------------------------------------------

std::string hostComputerName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  name = name.substr(0, name.find('.'));
  return ascii::upper(name);
}

std::string hostLogin() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return pw->pw_name;
  if (const char* u = std::getenv("USER"); u && *u) return u;
  return "user";
}

void seedHostValue(Roots& roots, HKey root, std::string_view path, std::string_view name,
                   const std::string& utf8) {
  Node* n = &roots[rootIndex(root)];
  for (auto& c : splitPath(path)) {
    Node* s = n->sub(c.fold);
    if (!s) {
      s = &n->addSub(c.name, c.fold, n->lastWrite);
      s->stored = false;
    }
    n = s;
  }
  std::string f = foldUtf8(name);
  if (n->value(f)) return;
  std::string data = utf8ToUtf16le(utf8);
  data.append(2, '\0');
  n->values.push_back({std::string(name), f, REG_SZ, std::move(data), true});
}

void seedHostValues(Roots& roots) {
  seedHostValue(roots, HKEY_LOCAL_MACHINE,
                "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                "ComputerName", hostComputerName());
  const std::string user = "C:\\Users\\" + hostLogin();
  const char* folders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  seedHostValue(roots, HKEY_CURRENT_USER, folders, "Desktop", user + "\\Desktop");
  seedHostValue(roots, HKEY_CURRENT_USER, folders, "Programs",
                user + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs");
}

Roots freshRoots(std::uint64_t time) {
  Roots roots;
  for (int i = 0; i < kRootCount; ++i) {
    roots[i].name = kRootNames[i];
    roots[i].fold = roots[i].name;
    roots[i].lastWrite = time;
    roots[i].stored = false;
  }
  return roots;
}

// ---- The export text format -----------------------------------------------------------

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string regQuoted(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// The text of a REG_SZ value that the quoted form can hold: one terminating zero, no other
// zero and no line break.
std::optional<std::string> plainString(std::string_view data) {
  if (data.size() < 2 || data.size() % 2 || unitAt(data, data.size() - 2) != 0) return {};
  for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
    unsigned u = unitAt(data, i);
    if (u == 0 || u == '\r' || u == '\n') return {};
  }
  return utf16leToUtf8(data.substr(0, data.size() - 2));
}

void writeHex(std::string& out, std::string line, std::string_view data) {
  static const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (line.size() >= 76) {
      out += line + "\\\r\n";
      line = "  ";
    }
    unsigned char b = static_cast<unsigned char>(data[i]);
    line += digits[b >> 4];
    line += digits[b & 15];
    if (i + 1 < data.size()) line += ',';
  }
  out += line + "\r\n";
}

void writeValue(std::string& out, const Value& v) {
  std::string head = (v.name.empty() ? std::string("@") : regQuoted(v.name)) + "=";
  if (v.type == REG_SZ) {
    if (auto text = plainString(v.data)) {
      out += head + regQuoted(*text) + "\r\n";
      return;
    }
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x",
                  unsigned(unitAt(v.data, 0) | (unitAt(v.data, 2) << 16)));
    out += head + buf + "\r\n";
    return;
  }
  if (v.type == REG_BINARY) {
    writeHex(out, head + "hex:", v.data);
    return;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
  writeHex(out, head + buf, v.data);
}

void writeKey(std::string& out, const std::string& path, const Node& n) {
  bool hasValues = std::any_of(n.values.begin(), n.values.end(), [](auto& v) { return !v.host; });
  if (n.stored || hasValues) {
    out += "[" + path + "]\r\n";
    for (auto& v : n.values)
      if (!v.host) writeValue(out, v);
    out += "\r\n";
  }
  for (auto& s : n.subs) writeKey(out, path + "\\" + s.name, s);
}

std::string serialize(const Roots& roots) {
  std::string text = std::string(kHeader) + "\r\n\r\n";
  for (int i : {2, 0, 1, 3, 5, 6}) writeKey(text, roots[i].name, roots[i]);
  return "\xFF\xFE" + utf8ToUtf16le(text);
}

// Parses a quoted text at s[pos] ('"'); pos ends after the closing quote.
std::optional<std::string> parseQuoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return {};
  std::string out;
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) c = s[++pos];
    out += c;
  }
  return {};
}

std::optional<std::string> parseHexBytes(std::string_view s) {
  std::string out;
  int digits = 0;
  unsigned byte = 0;
  for (char c : s) {
    int d = (c >= '0' && c <= '9') ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d >= 0) {
      if (++digits > 2) return {};
      byte = byte * 16 + unsigned(d);
    } else if (c == ',') {
      if (digits == 0) return {};
      out += char(byte);
      digits = 0;
      byte = 0;
    } else if (c != ' ' && c != '\t') {
      return {};
    }
  }
  if (digits) out += char(byte);
  return out;
}

std::optional<Value> parseValueLine(std::string_view line) {
  Value v;
  std::size_t pos = 0;
  if (line[0] == '@') {
    pos = 1;
  } else {
    auto name = parseQuoted(line, pos);
    if (!name) return {};
    v.name = *name;
  }
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size() || line[pos] != '=') return {};
  ++pos;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  std::string_view data = line.substr(pos);
  if (!data.empty() && data[0] == '"') {
    std::size_t p = 0;
    auto text = parseQuoted(data, p);
    if (!text) return {};
    v.type = REG_SZ;
    v.data = utf8ToUtf16le(*text);
    v.data.append(2, '\0');
  } else if (data.starts_with("dword:")) {
    std::string_view hex = data.substr(6);
    if (hex.empty() || hex.size() > 8) return {};
    std::uint32_t n = 0;
    for (char c : hex) {
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return {};
      n = n * 16 + std::uint32_t(d);
    }
    v.type = REG_DWORD;
    for (int i = 0; i < 4; ++i) v.data += char((n >> (8 * i)) & 0xFF);
  } else if (data.starts_with("hex")) {
    std::size_t colon = data.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view kind = data.substr(3, colon - 3);
    if (kind.empty()) {
      v.type = REG_BINARY;
    } else {
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return {};
      auto bytes = std::string(kind.substr(1, kind.size() - 2));
      char* end = nullptr;
      unsigned long t = std::strtoul(bytes.c_str(), &end, 16);
      if (bytes.empty() || *end) return {};
      v.type = std::uint32_t(t);
    }
    auto bytes = parseHexBytes(data.substr(colon + 1));
    if (!bytes) return {};
    v.data = std::move(*bytes);
  } else {
    return {};
  }
  v.fold = foldUtf8(v.name);
  return v;
}

bool isWellFormedUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                : (c >= 0xF0 && c <= 0xF4)   ? 3
                                             : -1;
    if (extra < 0) return false;
    char32_t u = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      u = (u << 6) | (t & 0x3F);
    }
    if ((extra == 2 && u < 0x800) || (extra == 3 && (u < 0x10000 || u > 0x10FFFF)) ||
        (u >= 0xD800 && u < 0xE000))
      return false;
    i += std::size_t(extra) + 1;
  }
  return true;
}

// UTF-16LE to UTF-8; false for an odd length or a surrogate without its pair.
bool strictUtf16leToUtf8(std::string_view b, std::string& out) {
  if (b.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < b.size(); i += 2) {
    char32_t u = unitAt(b, i);
    if (u >= 0xDC00 && u < 0xE000) return false;
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 3 >= b.size()) return false;
      unsigned lo = unitAt(b, i + 2);
      if (lo < 0xDC00 || lo >= 0xE000) return false;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    }
    cp::appendUtf8(out, u);
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parse(std::string_view bytes, Roots& roots, std::uint64_t time) {
  // UTF-16LE after its byte-order mark, as regedit writes it; UTF-8 after its mark; without a
  // mark UTF-8 when the bytes are well-formed UTF-8, otherwise ANSI text. Text that its own
  // encoding does not allow (a lone surrogate, a malformed sequence after a UTF-8 mark) is
  // refused rather than read with characters the file does not hold.
  std::string text;
  if (bytes.starts_with("\xFF\xFE")) {
    if (!strictUtf16leToUtf8(bytes.substr(2), text)) return false;
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    text = std::string(bytes.substr(3));
    if (!isWellFormedUtf8(text)) return false;
  } else if (isWellFormedUtf8(bytes)) {
    text = std::string(bytes);
  } else {
    text = ansiToUtf8(bytes);
  }

  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line(trimmed(std::string_view(text).substr(start, end - start)));
    // A line ending in a backslash continues on the next one (long hex data).
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\') {
      lines.back().pop_back();
      lines.back() += line;
    } else {
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }

  bool header = false;
  Node* key = nullptr;
  for (auto& line : lines) {
    if (line.empty() || line[0] == ';') continue;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      std::string_view path = std::string_view(line).substr(1, line.size() - 2);
      std::string_view rootName = path.substr(0, path.find('\\'));
      int r = -1;
      for (int i = 0; i < kRootCount; ++i)
        if (*kRootNames[i] && rootName == kRootNames[i]) r = i;
      if (r < 0) return false;
      key = &roots[r];
      if (rootName.size() < path.size()) {
        // Names in the file are UTF-8; split on the backslash without conversion.
        std::string_view rest = path.substr(rootName.size() + 1);
        std::size_t s = 0;
        while (s <= rest.size()) {
          std::size_t e = rest.find('\\', s);
          if (e == std::string_view::npos) e = rest.size();
          if (e > s) {
            std::string name(rest.substr(s, e - s));
            std::string f = foldUtf8(name);
            Node* n = key->sub(f);
            key = n ? n : &key->addSub(name, f, time);
          }
          s = e + 1;
        }
      }
      key->stored = true;
      continue;
    }
    if (!key) return false;
    auto v = parseValueLine(line);
    if (!v) return false;
    if (Value* old = key->value(v->fold)) *old = std::move(*v);
    else key->values.push_back(std::move(*v));
  }
  return true;
}

// ---- The store file -------------------------------------------------------------------

struct Stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime = 0;
  bool operator==(const Stamp&) const = default;
};

// nullopt when the file's state cannot be taken (other than by its absence).
std::optional<Stamp> stampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Stamp{};
    return std::nullopt;
  }
  return Stamp{true, st.st_dev, st.st_ino, st.st_size,
               std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool readAll(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return true;
}

bool writeAtomically(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
}

class FileLock {
 public:
  bool acquire(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace

// ---- The store ------------------------------------------------------------------------

struct Registry::Impl {
  struct Handle {
    int root;
    std::vector<std::string> path;  // folded names
    std::uint32_t access;
  };
  struct Location {
    int root = -1;
    std::vector<std::string> path;
    Node* node = nullptr;
    std::uint32_t access = 0;
    bool isRoot = false;
  };

  bool hostValues = true;
  std::optional<std::string> file;  // nullopt: in memory
  Roots roots = freshRoots(0);
  std::map<HKey, Handle> handles;
  HKey nextHandle = 0x100;
  bool loaded = false;
  Stamp stamp;
  long broken = ERROR_SUCCESS;
  int batchDepth = 0;         // > 0 inside batch(): changes wait for its one write
  bool batchChanged = false;

  void reset(std::uint64_t time) {
    roots = freshRoots(time);
    if (hostValues) seedHostValues(roots);
  }

  // Brings the tree up to the file when the file changed; returns the store's state.
  long refresh() {
    if (!file) return ERROR_SUCCESS;
    if (batchDepth > 0) return broken;  // the batch holds the lock over the tree it read
    auto s = stampOf(*file);
    if (!s) return broken = ERROR_ACCESS_DENIED;
    if (loaded && *s == stamp) return broken;
    loaded = true;
    stamp = *s;
    std::uint64_t time = s->exists ? toFiletime(s->mtime) : nowFiletime();
    reset(time);
    broken = ERROR_SUCCESS;
    if (!s->exists) return broken;
    std::string bytes;
    if (!readAll(*file, bytes)) return broken = ERROR_ACCESS_DENIED;
    Roots parsed = freshRoots(time);
    if (!parse(bytes, parsed, time)) return broken = ERROR_REGISTRY_CORRUPT;
    roots = std::move(parsed);
    if (hostValues) seedHostValues(roots);
    return broken;
  }

  // Runs a change: under the lock, over the latest file, written back when `change`
  // succeeds and reports a change; undone when the write fails.
  template <class Change>
  long mutate(Change&& change) {
    bool changed = false;
    if (batchDepth > 0) {
      long r = change(changed);
      if (changed) batchChanged = true;
      return r;
    }
    if (!file) return change(changed);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(*file).parent_path(), ec);
    FileLock lock;
    if (!lock.acquire(*file + ".lock")) return ERROR_ACCESS_DENIED;
    // Read under the lock whatever the file's stamp says: a rewrite within one tick of the
    // file clock can leave inode, size and time as they were.
    loaded = false;
    if (long r = refresh()) return r;
    Roots backup = roots;
    long r = change(changed);
    if (r != ERROR_SUCCESS || !changed) return r;
    if (!writeAtomically(*file, serialize(roots))) {
      roots = std::move(backup);
      return ERROR_ACCESS_DENIED;
    }
    if (auto s = stampOf(*file)) stamp = *s;
    else loaded = false;
    return ERROR_SUCCESS;
  }

  long locate(HKey key, Location& loc) {
    if (int r = rootIndex(key); r >= 0) {
      loc.root = r;
      loc.node = &roots[r];
      loc.access = KEY_ALL_ACCESS;
      loc.isRoot = true;
      return ERROR_SUCCESS;
    }
    auto it = handles.find(key);
    if (it == handles.end()) return ERROR_INVALID_HANDLE;
    loc.root = it->second.root;
    loc.path = it->second.path;
    loc.access = it->second.access;
    Node* n = &roots[loc.root];
    for (auto& f : loc.path) {
      n = n->sub(f);
      if (!n) return ERROR_KEY_DELETED;
    }
    loc.node = n;
    return ERROR_SUCCESS;
  }

  // Refresh and locate, checking the access that the call needs.
  long prepare(HKey key, std::uint32_t need, Location& loc) {
    if (long r = refresh()) return r;
    if (long r = locate(key, loc)) return r;
    if ((loc.access & need) != need) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }

  HKey newHandle(int root, std::vector<std::string> path, std::uint32_t access) {
    HKey h = nextHandle;
    nextHandle += 4;
    handles[h] = Handle{root, std::move(path), access};
    return h;
  }
};

namespace {
// Copies an ANSI name into a caller's buffer of *len characters.
long copyName(const std::string& ansi, char* name, std::uint32_t* len) {
  if (!name || !len) return ERROR_INVALID_PARAMETER;
  if (ansi.size() + 1 > *len) return ERROR_MORE_DATA;
  std::memcpy(name, ansi.data(), ansi.size());
  name[ansi.size()] = '\0';
  *len = std::uint32_t(ansi.size());
  return ERROR_SUCCESS;
}

long copyData(const std::string& ansi, unsigned char* data, std::uint32_t* len) {
  if (!data) {
    if (len) *len = std::uint32_t(ansi.size());
    return ERROR_SUCCESS;
  }
  if (!len) return ERROR_INVALID_PARAMETER;
  if (ansi.size() > *len) {
    *len = std::uint32_t(ansi.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, ansi.data(), ansi.size());
  *len = std::uint32_t(ansi.size());
  return ERROR_SUCCESS;
}
}  // namespace

Registry::Registry(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Registry::~Registry() = default;

std::unique_ptr<Registry> Registry::inMemory(bool hostValues) {
  auto impl = std::make_unique<Impl>();
  impl->hostValues = hostValues;
  impl->reset(nowFiletime());
  return std::unique_ptr<Registry>(new Registry(std::move(impl)));
}

std::unique_ptr<Registry> Registry::atFile(std::string hostFile) {
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(hostFile);
  return std::unique_ptr<Registry>(new Registry(std::move(impl)));
}

std::string Registry::defaultFile() {
  if (const char* f = std::getenv("TAV_REGISTRY"); f && *f) return f;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    return std::string(x) + "/tav/registry.reg";
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty())
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) h = pw->pw_dir;
  return h + "/.local/share/tav/registry.reg";
}

long Registry::openKey(HKey key, std::string_view subKey, std::uint32_t access, HKey* result) {
  Impl::Location loc;
  if (long r = impl_->prepare(key, 0, loc)) return r;
  if (!result) return ERROR_INVALID_PARAMETER;
  Node* n = loc.node;
  for (auto& c : splitPath(subKey)) {
    n = n->sub(c.fold);
    if (!n) return ERROR_FILE_NOT_FOUND;
    loc.path.push_back(c.fold);
  }
  *result = impl_->newHandle(loc.root, std::move(loc.path), access);
  return ERROR_SUCCESS;
}

long Registry::createKey(HKey key, std::string_view subKey, std::uint32_t access, HKey* result,
                         std::uint32_t* disposition) {
  if (!result || !isStorableName(subKey)) return ERROR_INVALID_PARAMETER;
  const auto comps = splitPath(subKey);
  std::vector<std::string> path;
  int root = -1;
  bool created = false;
  long r = impl_->mutate([&](bool& changed) -> long {
    Impl::Location loc;
    if (long e = impl_->prepare(key, 0, loc)) return e;
    const std::uint64_t now = nowFiletime();
    Node* n = loc.node;
    for (auto& c : comps) {
      Node* s = n->sub(c.fold);
      if (!s) {
        if (!loc.isRoot && !(loc.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        s = &n->addSub(c.name, c.fold, now);
        n->lastWrite = now;
        changed = created = true;
      }
      n = s;
      loc.path.push_back(c.fold);
    }
    root = loc.root;
    path = std::move(loc.path);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  *result = impl_->newHandle(root, std::move(path), access);
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

long Registry::queryInfoKey(HKey key, RegKeyInfo* info) {
  Impl::Location loc;
  if (long r = impl_->prepare(key, 0, loc)) return r;
  if (!info) return ERROR_INVALID_PARAMETER;
  const Node& n = *loc.node;
  RegKeyInfo i;
  i.subKeys = std::uint32_t(n.subs.size());
  for (auto& s : n.subs) i.maxSubKeyLen = std::max(i.maxSubKeyLen, charCount(s.name));
  i.values = std::uint32_t(n.values.size());
  for (auto& v : n.values) {
    i.maxValueNameLen = std::max(i.maxValueNameLen, charCount(v.name));
    i.maxValueLen = std::max(i.maxValueLen, std::uint32_t(v.data.size()));
  }
  i.lastWriteTime = n.lastWrite;
  *info = i;
  return ERROR_SUCCESS;
}

long Registry::enumKey(HKey key, std::uint32_t index, char* name, std::uint32_t* nameLen,
                       std::uint64_t* lastWriteTime) {
  Impl::Location loc;
  if (long r = impl_->prepare(key, KEY_ENUMERATE_SUB_KEYS, loc)) return r;
  if (index >= loc.node->subs.size()) return ERROR_NO_MORE_ITEMS;
  const Node& s = loc.node->subs[index];
  if (long r = copyName(utf8ToAnsi(s.name), name, nameLen)) return r;
  if (lastWriteTime) *lastWriteTime = s.lastWrite;
  return ERROR_SUCCESS;
}

long Registry::enumValue(HKey key, std::uint32_t index, char* name, std::uint32_t* nameLen,
                         std::uint32_t* type, unsigned char* data, std::uint32_t* dataLen) {
  Impl::Location loc;
  if (long r = impl_->prepare(key, KEY_QUERY_VALUE, loc)) return r;
  if (index >= loc.node->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = loc.node->values[index];
  std::uint32_t len = nameLen ? *nameLen : 0;
  if (long r = copyName(utf8ToAnsi(v.name), name, &len)) return r;
  if (long r = copyData(storedToAnsi(v.type, v.data), data, dataLen)) return r;
  *nameLen = len;
  if (type) *type = v.type;
  return ERROR_SUCCESS;
}

long Registry::queryValue(HKey key, std::string_view name, std::uint32_t* type,
                          unsigned char* data, std::uint32_t* dataLen) {
  Impl::Location loc;
  if (long r = impl_->prepare(key, KEY_QUERY_VALUE, loc)) return r;
  const Value* v = loc.node->value(foldUtf8(ansiToUtf8(name)));
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return copyData(storedToAnsi(v->type, v->data), data, dataLen);
}

long Registry::setValue(HKey key, std::string_view name, std::uint32_t type,
                        const unsigned char* data, std::uint32_t dataLen) {
  if (!data && dataLen) return ERROR_INVALID_PARAMETER;
  std::string stored =
      ansiToStored(type, std::string_view(reinterpret_cast<const char*>(data), data ? dataLen : 0));
  if (!isStorableName(name)) return ERROR_INVALID_PARAMETER;
  std::string utf8 = ansiToUtf8(name);
  std::string f = foldUtf8(utf8);
  return impl_->mutate([&](bool& changed) -> long {
    Impl::Location loc;
    if (long r = impl_->prepare(key, KEY_SET_VALUE, loc)) return r;
    Node& n = *loc.node;
    if (Value* v = n.value(f)) {
      v->type = type;
      v->data = stored;
      v->host = false;
    } else {
      n.values.push_back({utf8, f, type, stored, false});
    }
    n.lastWrite = nowFiletime();
    changed = true;
    return ERROR_SUCCESS;
  });
}

long Registry::deleteKey(HKey key, std::string_view subKey) {
  const auto comps = splitPath(subKey);
  return impl_->mutate([&](bool& changed) -> long {
    Impl::Location loc;
    if (long r = impl_->prepare(key, 0, loc)) return r;
    Node* parent = nullptr;
    Node* n = loc.node;
    for (auto& c : comps) {
      parent = n;
      n = n->sub(c.fold);
      if (!n) return ERROR_FILE_NOT_FOUND;
    }
    if (!parent) {  // the key of the handle itself
      if (loc.isRoot || loc.path.empty()) return ERROR_ACCESS_DENIED;
      parent = &impl_->roots[loc.root];
      for (std::size_t i = 0; i + 1 < loc.path.size(); ++i) parent = parent->sub(loc.path[i]);
    }
    if (!n->subs.empty()) return ERROR_ACCESS_DENIED;
    std::string f = n->fold;
    std::erase_if(parent->subs, [&](const Node& s) { return s.fold == f; });
    parent->lastWrite = nowFiletime();
    changed = true;
    return ERROR_SUCCESS;
  });
}

long Registry::deleteValue(HKey key, std::string_view name) {
  std::string f = foldUtf8(ansiToUtf8(name));
  return impl_->mutate([&](bool& changed) -> long {
    Impl::Location loc;
    if (long r = impl_->prepare(key, KEY_SET_VALUE, loc)) return r;
    auto& values = loc.node->values;
    auto it = std::find_if(values.begin(), values.end(), [&](auto& v) { return v.fold == f; });
    if (it == values.end()) return ERROR_FILE_NOT_FOUND;
    values.erase(it);
    loc.node->lastWrite = nowFiletime();
    changed = true;
    return ERROR_SUCCESS;
  });
}

long Registry::batch(const std::function<void()>& body) {
  Impl& m = *impl_;
  struct Depth {
    Impl& m;
    explicit Depth(Impl& impl) : m(impl) { ++m.batchDepth; }
    ~Depth() { --m.batchDepth; }
  };
  if (m.batchDepth > 0 || !m.file) {
    Depth d(m);
    body();
    return ERROR_SUCCESS;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*m.file).parent_path(), ec);
  FileLock lock;
  if (!lock.acquire(*m.file + ".lock")) return ERROR_ACCESS_DENIED;
  m.loaded = false;
  if (long r = m.refresh()) return r;
  Roots backup = m.roots;
  m.batchChanged = false;
  try {
    Depth d(m);
    body();
  } catch (...) {
    m.roots = std::move(backup);
    throw;
  }
  if (!m.batchChanged) return ERROR_SUCCESS;
  if (!writeAtomically(*m.file, serialize(m.roots))) {
    m.roots = std::move(backup);
    return ERROR_ACCESS_DENIED;
  }
  if (auto st = stampOf(*m.file)) m.stamp = *st;
  else m.loaded = false;
  return ERROR_SUCCESS;
}

long Registry::state() {
  if (impl_->batchDepth > 0) return impl_->broken;
  impl_->loaded = false;
  return impl_->refresh();
}

std::string Registry::location() const { return impl_->file.value_or(""); }

long Registry::closeKey(HKey key) {
  if (rootIndex(key) >= 0) return ERROR_SUCCESS;
  return impl_->handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// ---- The store in force -----------------------------------------------------------------

namespace {
Registry* g_installed = nullptr;
std::unique_ptr<Registry> g_default;
}  // namespace

Registry& registry() {
  if (g_installed) return *g_installed;
  if (!g_default) g_default = Registry::atFile(Registry::defaultFile());
  return *g_default;
}

Registry* setRegistry(Registry* r) {
  Registry* prev = g_installed;
  g_installed = r;
  return prev;
}

bool namesEqualIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldUpper(cp::cp1250ToUnicode(static_cast<unsigned char>(a[i]))) !=
        foldUpper(cp::cp1250ToUnicode(static_cast<unsigned char>(b[i]))))
      return false;
  return true;
}

}  // namespace tav::win

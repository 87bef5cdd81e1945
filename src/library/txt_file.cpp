#include "library/txt_file.h"

#include <algorithm>

#include "library/fileops.h"
#include "library/texts.h"
#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"

namespace tav::library {

using namespace tav::literals;

namespace {

std::string tabsToBlanks(std::string s) {
  std::replace(s.begin(), s.end(), '\t', ' ');
  return s;
}

}  // namespace

TxtFile::TxtFile(std::string_view fileName, std::optional<std::string_view> mode)
    : name(fileName) {
  const std::string_view m = mode.value_or("R");
  win::Access access = m == "R" ? win::Access::Read : win::Access::ReadWrite;
  win::Disposition disposition = win::Disposition::OpenExisting;
  if (m == "C") {
    DEL_FILE(name);
    disposition = win::Disposition::CreateAlways;
  }
  try {
    file_ = win::File::open(name, access, win::Share::Shared, disposition);
  } catch (const RuntimeError& e) {
    if (m != "C" && (e.osCode == win::kErrFileNotFound || e.osCode == win::kErrPathNotFound)) {
      err = std::string("Brak pliku ") + name;
      return;
    }
    fl = -1;
    err = std::string("Brak możliwości otwarcia pliku (err=-1);"_852) + cp::cp1250ToCp852(name);
    return;
  }
  fl = file_.handle();
  canRead_ = m != "W";
  canWrite_ = m != "R";
  eof_ = false;
  kodPl = "OEM";
  cache_.reserve(kWindow);
}

bool TxtFile::fill() {
  if (!canRead_ || !file_.isOpen()) return false;
  const std::size_t had = cache_.size();
  cache_.resize(had + kWindow);
  std::size_t got = 0;
  guarded([&] { got = file_.readAt(cacheOff_ + had, cache_.data() + had, kWindow); });
  cache_.resize(had + got);
  return got > 0;
}

std::optional<std::string> TxtFile::scan(Delim kind, std::string_view delim) {
  // The cache holds file bytes from cacheOff_; drop what lies before pos_ once it is the
  // larger part, so that every byte is moved at most a few times.
  if (pos_ < cacheOff_ || pos_ > cacheOff_ + cache_.size()) {
    cache_.clear();
    cacheOff_ = pos_;
  } else if (std::size_t used = pos_ - cacheOff_; used > 0 && used * 2 >= cache_.size()) {
    cache_.erase(0, used);
    cacheOff_ = pos_;
  }
  const std::size_t start = pos_ - cacheOff_;
  const std::string_view end = kind == Delim::LineEnd ? std::string_view("\n") : delim;

  std::size_t from = start, found = std::string::npos;
  while (!end.empty()) {
    found = cache_.find(end, from);
    if (found != std::string::npos) break;
    from = std::max(start, cache_.size() - std::min(cache_.size(), end.size() - 1));
    if (!fill()) break;
  }
  if (end.empty())
    while (fill()) {
    }

  if (found != std::string::npos) {
    std::string piece = cache_.substr(start, found - start);
    if (kind == Delim::LineEnd && !piece.empty() && piece.back() == '\r') piece.pop_back();
    pos_ = cacheOff_ + found + end.size();
    return piece;
  }
  // No delimiter up to the end of the file: the rest (up to a code 26) is the last piece.
  eof_ = true;
  if (start >= cache_.size()) return std::nullopt;
  std::string_view rest = std::string_view(cache_).substr(start);
  return std::string(rest.substr(0, rest.find('\x1A')));
}

std::string TxtFile::readln(bool noCut) {
  lastSt_.clear();
  if (eof_) return {};
  std::optional<std::string> line = scan(Delim::LineEnd, {});
  if (!line) return {};
  if (!noCut && line->find("://") == std::string::npos) {
    std::size_t c = line->find("//");
    if (c != std::string::npos) line->resize(c);
  }
  lastSt_ = *line;
  if (!chr9) *line = tabsToBlanks(std::move(*line));
  return rtrim(*line);
}

std::string TxtFile::read(std::string_view delim) {
  if (eof_) return {};
  std::optional<std::string> piece = scan(Delim::Text, delim);
  if (!piece) return {};
  if (chr9) return *piece;
  return rtrim(tabsToBlanks(std::move(*piece)));
}

bool TxtFile::write(std::optional<std::string_view> text) {
  if (!text) return true;
  bool ok = canWrite_ && file_.isOpen() && guarded([&] {
              std::uint64_t at = file_.size();
              file_.writeAt(at, text->data(), text->size());
              pos_ = at + text->size();
            });
  if (!ok) err = std::string("Błąd zapisu danych do pliku;"_852) + name;
  return ok;
}

bool TxtFile::writeln(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  return write(line);
}

void TxtFile::close() {
  if (file_.isOpen() && guarded([&] { file_.close(); }))
    fl = 0;
  else
    err = std::string("Błąd zamknięcia pliku"_852);
  cache_.clear();
  cache_.shrink_to_fit();
}

void TxtFile::gotop() {
  if (!file_.isOpen()) return;  // nothing was opened: the readers stay at the end
  eof_ = false;
  err.clear();
  pos_ = 0;
  lastSt_.clear();
}

bool TxtFile::eof(std::optional<bool> set) {
  if (set) eof_ = *set;
  return eof_;
}

std::string TxtFile::wezC(std::optional<std::string_view> key, bool utf8) const {
  if (!key) {
    std::size_t eq = lastSt_.find('=');
    return eq == std::string::npos ? std::string() : rtrim(std::string_view(lastSt_).substr(eq + 1));
  }
  std::size_t at = lower852(lastSt_).find(" " + lower852(*key));
  if (at == std::string::npos) return {};
  std::size_t eq = lastSt_.find('=', at);
  if (eq == std::string::npos) return {};
  std::string value = trim(std::string_view(lastSt_).substr(eq + 1));
  if (!value.empty() && value[0] == '"') {
    value[0] = ' ';
    std::size_t close = value.find('"');
    if (close != std::string::npos) value = trim(std::string_view(value).substr(0, close));
  }
  return utf8 && !value.empty() ? UTF8_TO_OEM(value) : value;
}

double TxtFile::wezN() const {
  std::string v = trim(wezC());
  // The number the text begins with: a sign, digits and a decimal part.
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  double n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + (v[i] - '0');
  if (i < v.size() && v[i] == '.') {
    double scale = 1;
    for (++i; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n += (v[i] - '0') * (scale /= 10);
  }
  return negative ? -n : n;
}

Date TxtFile::wezD() const { return ctod(trim(wezC())); }

bool TxtFile::wezL() const { return lower852(trim(wezC())) == "true"; }

std::uint64_t TxtFile::size() const {
  std::uint64_t n = 0;
  if (file_.isOpen()) guarded([&] { n = file_.size(); });
  return n;
}

std::optional<std::vector<std::string>> TxtFile::csvToTab(
    std::optional<std::string_view> text) const {
  const std::string S(1, separator);
  const std::string Q = "\"";
  std::string line = trim(text ? *text : std::string_view(lastSt_));
  if (line.empty()) return std::nullopt;
  if (line.back() != separator) line += S;
  if (kodPl == "ANSI") line = cp::cp1250ToCp852(line);
  // Blanks beside separators go, also inside quoted fields.
  while (line.find(" " + S) != std::string::npos) line = replaceAll(line, " " + S, S);
  while (line.find(S + " ") != std::string::npos) line = replaceAll(line, S + " ", S);
  if (line.starts_with(Q + Q + S)) line.erase(0, 2);
  line = replaceAll(line, S + Q + Q + S, S + S);
  while (line.find(Q + Q) != std::string::npos) line = replaceAll(line, Q + Q, Q);
  // A quoted first field is protected like the later ones: it is read as if a separator
  // stood before it, and that separator is taken off again below.
  const bool firstQuoted = line.starts_with(Q);
  if (firstQuoted) line.insert(0, S);
  // Separators inside quoted fields become the code-3 marker.
  for (std::size_t from = 0;;) {
    std::size_t p = line.find(S + Q, from);
    if (p == std::string::npos) break;
    std::size_t q = line.find(Q + S, p + 1);
    if (q == std::string::npos) break;
    for (std::size_t i = p + 1; i < q; ++i)
      if (line[i] == separator) line[i] = '\x03';
    from = q + 1;
  }
  line = replaceAll(line, S + Q, S);
  line = replaceAll(line, Q + S, S);
  if (firstQuoted) line.erase(0, 1);
  std::replace(line.begin(), line.end(), '|', '\x02');
  std::replace(line.begin(), line.end(), separator, '|');
  std::vector<std::string> fields = TOKEN(line);
  for (std::string& f : fields) {
    std::replace(f.begin(), f.end(), '\x02', '|');
    std::replace(f.begin(), f.end(), '\x03', separator);
    f = trim(f);
  }
  return fields;
}

}  // namespace tav::library

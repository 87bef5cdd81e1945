#include "engine/version.h"

#include <cstdio>

namespace tav::engine {

namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int toInt(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string_view y, m, n;
  if (text.size() == 10 && text[3] == '.' && text[6] == '.') {
    y = text.substr(0, 3), m = text.substr(4, 2), n = text.substr(7, 3);
  } else if (text.size() == 9 && text[2] == '.' && text[5] == '.') {
    y = text.substr(0, 2), m = text.substr(3, 2), n = text.substr(6, 3);
  } else {
    return std::nullopt;
  }
  if (!digits(y) || !digits(m) || !digits(n)) return std::nullopt;
  return Version(toInt(y), toInt(m), toInt(n));
}

Version Version::parseOrLowest(std::string_view text) {
  return parse(text).value_or(Version());
}

std::string Version::database() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03d.%02d.%03d", year_ % 1000, month_ % 100, number_ % 1000);
  return buf;
}

std::string Version::program() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%03d", year_ % 100, month_ % 100, number_ % 1000);
  return buf;
}

std::string Version::wariant() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", number_ % 1000);
  return buf;
}

double Version::nr() const { return year_ + month_ / 100.0; }

}  // namespace tav::engine

#include "support/kill_name.h"

#include "platform/core/ascii.h"

namespace tav::test {

namespace {

std::string maskOf(const std::string& part) {
  const std::string name = ascii::lower(part);
  if (name.starts_with("~tav") && name.ends_with(".tmp")) return part.substr(0, 4) + "*.tmp";
  const std::size_t tilde = part.find('~');
  if (tilde != std::string::npos && tilde > 0 && ascii::allDigits(std::string_view(part).substr(tilde + 1)))
    return part.substr(0, tilde + 1) + "*";
  return part;
}

}  // namespace

std::string killName(const std::string& rel) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t sep = rel.find_first_of("/\\", from);
    out += maskOf(rel.substr(from, sep == std::string::npos ? std::string::npos : sep - from));
    if (sep == std::string::npos) return out;
    out += rel[sep];
    from = sep + 1;
  }
}

}  // namespace tav::test

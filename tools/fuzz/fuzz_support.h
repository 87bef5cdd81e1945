#pragma once
// What the fuzz targets share: a scratch folder mapped as drive F:, the input split into the
// files of one table, and the rule that only the system's runtime error may leave the table layer
// (anything else, a crash or a hang is a finding).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tav::fuzz {

// The scratch folder (host path), created once and mapped as F:.
const std::string& scratch();
// Writes `bytes` to the scratch file `name` (replacing it).
void put(const std::string& name, std::string_view bytes);
// Splits an input into up to `n` parts at the separator line "\n--8<--\n".
std::vector<std::string_view> parts(const std::uint8_t* data, std::size_t size, std::size_t n);
// A small sound table with a memo, a structural index of three tags and an NTX index,
// written by the table layer into the scratch folder as "seed.*"; its files as read back.
struct SeedFiles {
  std::string dbf, fpt, cdx, ntx;
};
const SeedFiles& seedFiles();
// Runs `body`; a RuntimeError is the expected answer to damage, anything else aborts.
template <class Body>
void runtimeErrorsOnly(Body&& body);

}  // namespace tav::fuzz

#include "platform/core/error.h"

template <class Body>
void tav::fuzz::runtimeErrorsOnly(Body&& body) {
  try {
    body();
  } catch (const tav::RuntimeError&) {
  }
}

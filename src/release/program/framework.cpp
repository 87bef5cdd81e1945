/*
 * Small file helpers over library FCOPY and DEL_FILE. Each name is joined to its folder by plain
 * concatenation, so every folder passed in must already end in a backslash.
 */
#include "release/program/framework.h"

#include "library/fileops.h"

namespace tav::release::program {

void copyNames(std::string_view from, std::string_view to, std::span<const std::string_view> names,
               library::CopyFailures* failures) {
  for (std::string_view n : names) library::FCOPY(std::string(from) + std::string(n), to, failures);
}

void deleteNames(std::string_view folder, std::span<const std::string_view> names) {
  for (std::string_view n : names) library::DEL_FILE(std::string(folder) + std::string(n));
}

void deleteTableFiles(std::string_view folder, std::string_view table) {
  const std::string base = std::string(folder) + std::string(table);
  // A table that stays (another user holds it) keeps its index and memo files.
  if (!library::DEL_FILE(base + ".dbf")) return;
  // Reached only after the .dbf is gone, so a table never loses its index while its data file
  // remains.
  library::DEL_FILE(base + ".cdx");
  library::DEL_FILE(base + ".fpt");
}

}  // namespace tav::release::program

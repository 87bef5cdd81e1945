/*
 * Derives the names of a table's companion files from the table's path: extensionDot finds the
 * extension's dot within the last path component only, tableBase cuts the path there, and
 * companionPath adds the new extension, in upper case when the table's extension starts with an
 * upper-case letter.
 */
#include "platform/core/ascii.h"
#include "platform/dbf/table_files.h"

namespace tav::dbf {

namespace {

// The position of the extension's "." in the file name, or npos when it has none.
std::size_t extensionDot(std::string_view tablePath) {
  const std::size_t slash = tablePath.find_last_of("\\/:");
  const std::size_t dot = tablePath.find_last_of('.');
  // A dot before the last "\", "/" or ":" belongs to a folder or drive, so "C:\A.B\FIRMA" has no
  // extension.
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot
                                                                                          : std::string_view::npos;
}

}  // namespace

std::string_view tableBase(std::string_view tablePath) {
  const std::size_t dot = extensionDot(tablePath);
  return dot == std::string_view::npos ? tablePath : tablePath.substr(0, dot);
}

std::string companionPath(std::string_view tablePath, std::string_view ext) {
  const std::size_t dot = extensionDot(tablePath);
  // Only the extension's first letter is tested: "C:\DANE\FIRMA.DBF" with ".fpt" gives
  // "C:\DANE\FIRMA.FPT"; a path with no extension keeps `ext` as given.
  const bool upper = dot != std::string_view::npos && dot + 1 < tablePath.size() && tablePath[dot + 1] >= 'A' &&
                     tablePath[dot + 1] <= 'Z';
  return std::string(tableBase(tablePath)) + (upper ? ascii::upper(ext) : std::string(ext));
}

}  // namespace tav::dbf

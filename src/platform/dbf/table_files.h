#pragma once
// The names of a table's files. A table's companions (its memo file, its structural index,
// the work files of a swap) carry the table file's name with their own extension: the
// extension of the table file (from the last "." of its file name) gives way to theirs.
#include <string>
#include <string_view>

namespace tav::dbf {

// The table file's path without its extension ("C:\DANE\FIRMA.DBF" gives "C:\DANE\FIRMA";
// a "." in a folder name is not an extension).
std::string_view tableBase(std::string_view tablePath);

// The file beside the table file with the extension `ext` (".fpt", ".cdx"). An upper-case
// table extension gives an upper-case one ("FIRMA.DBF": "FIRMA.FPT").
std::string companionPath(std::string_view tablePath, std::string_view ext);

}  // namespace tav::dbf

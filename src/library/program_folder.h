#pragma once
// What an installation makes in a program folder of Tav.
#include <array>
#include <string_view>

namespace tav::library {

// The program folder's sub-folders, in the order an installation makes them (each parent
// before the folders in it). The first installation makes them, its retry knows them for its
// own, and an upgrade makes any that is missing.
inline constexpr std::array<std::string_view, 15> kProgramSubFolders = {
    "czytaj.to", "export",  "export\\zus", "export\\edek", "export\\crm", "export\\gus",
    "export\\nfz", "mask",  "pirwand",     "install",      "setings",     "temp",
    "temp\\arch", "txt",    "dek"};

}  // namespace tav::library

#pragma once
// Helpers that the release steps of the program folder and the shared database share.
#include <span>
#include <string>
#include <string_view>

#include "library/fileops.h"
#include "library/progress.h"
#include "library/texts.h"

namespace tav::release::program {

// The installation kit: the installer's current folder.
inline constexpr std::string_view kKit = ".\\";

// FCOPY of each name from `from` into the folder `to` (both ending in "\"), in order; with
// `failures`, each copy that failed is noted there (the target's path).
void copyNames(std::string_view from, std::string_view to, std::span<const std::string_view> names,
               library::CopyFailures* failures = nullptr);
// DEL_FILE of each name in `folder`, in order.
void deleteNames(std::string_view folder, std::span<const std::string_view> names);
// DEL_FILE of a table file and, once it is gone, of its index and memo files.
void deleteTableFiles(std::string_view folder, std::string_view table);

using library::isBlank;
using library::sameBytes;
using library::trimView;

}  // namespace tav::release::program

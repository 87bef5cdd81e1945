#pragma once
// The template steps of release 26.01, private to the program-file installer.
#include <string>

#include "release/program/program.h"

namespace tav::release::program {

void L26_01_001(const std::string& programDir, const std::string& dataDir, TemplateParts parts,
                library::CopyFailures* failures = nullptr);

}  // namespace tav::release::program

#pragma once
// The name by which a kill at a change of a file names that file for the file layer's change
// counter (win::testhooks::ChangeCounter), so that a run and the one after it agree on it.
#include <string>

namespace tav::test {

// `rel`, a path relative to a folder ("/" or "\" between its parts, kept as given), with each
// part whose name another run does not repeat as a mask, "*" standing for what varies: a work
// file "~tav….tmp" named after its process, a scratch folder of "~" and a random number
// ("Test~123456").
std::string killName(const std::string& rel);

}  // namespace tav::test

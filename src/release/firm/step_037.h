#pragma once
// KLI_NAZWA of step 037: the display name of a client, 80 characters.
#include <string>
#include <string_view>

namespace tav::release::firm {

// The client's full name `nazwaPl` when, both trimmed, it is more than five characters
// longer than the short name `nazwaSk`, else the short name; when the chosen one is empty
// the other. Runs of spaces made one, padded with blanks or cut to 80 characters.
std::string KLI_NAZWA(std::string_view nazwaSk, std::string_view nazwaPl);

}  // namespace tav::release::firm

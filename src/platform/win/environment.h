#pragma once
// Environment variables of the process, as GetEnvironmentVariableA gives them: the name and
// the value in the ANSI code page (CP1250), converted from and to the host's UTF-8.
#include <string>
#include <string_view>

namespace tav::win {

// The variable's value; "" when it is not set.
std::string getEnv(std::string_view name);

}  // namespace tav::win

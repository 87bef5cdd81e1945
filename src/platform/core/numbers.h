#pragma once
// Reading numbers from text with a decimal point whatever the process's locale says (tables,
// keys and files always hold a point): leading blanks and a sign, then the longest decimal
// number (with an optional exponent, or hexadecimal after "0x"); 0 when there is none, as
// strtod in the "C" locale.
#include <string_view>

namespace tav {

double parseNumber(std::string_view text);

}  // namespace tav

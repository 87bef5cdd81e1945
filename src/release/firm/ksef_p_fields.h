#pragma once
// The eight fields that steps 015 and 024 give ksef_p when it has fewer than 23 fields.
#include "release/firm/framework.h"

namespace tav::release::firm {

inline constexpr int kKsefPFieldCount = 23;

inline std::span<const NewField> ksefPFields() {
  static const NewField fields[] = {
      {"NAZWA", 'C', 80, 0},  {"ADRES", 'C', 80, 0},
      {"IDWEW", 'C', 40, 0},  {"KLI_NR", 'C', 40, 0},
      {"WN", 'C', 1, 0, dbf::Value("0")}, {"WA", 'C', 1, 0, dbf::Value("0")},
      {"WI", 'C', 1, 0, dbf::Value("0")}, {"WK", 'C', 1, 0, dbf::Value("0")}};
  return fields;
}

}  // namespace tav::release::firm

#pragma once
// The workstation identifier and the computer name, and thin wrappers of the registry
// functions they read through. Texts are CP852 unless said otherwise.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win/registry.h"

namespace tav::library {

// NERKA: the workstation identifier, worked out at the first call of the run and kept:
// from the first non-blank of the run's workstation-name override (settings().nazwa_sieciowa,
// platform/core/settings.h), the environment's ORV_NAME, the computer
// name and "BEZ_NAZWY", normalised to capitals, digits and "_". `pad`: brought to exactly
// 20 characters (the cache keeps it whole). `reset`: empties the cache and returns "".
std::string NERKA(bool pad = false, bool reset = false);

// NETNAME: the computer name from the registry (ANSI, unconverted), cached once read;
// "" when it cannot be read.
std::string NETNAME();

// Module start-up: empties the identifier and computer-name caches.
void workstationModuleStart();

// QUERYREGISTRY: a value's data as text, its terminating zero dropped; "" when the key
// cannot be opened or the value is missing or empty.
std::string QUERYREGISTRY(win::HKey root, std::string_view subKey, std::string_view valueName);

// Thin wrappers of RegOpenKeyExA, RegQueryValueExA and RegCloseKey; the result codes are
// the functions' own. regQueryValueExA's buffer is `data`: the function is never given
// more room than data holds; an empty `data` asks for the size only.
long regOpenKeyExA(win::HKey key, std::string_view subKey, std::uint32_t options,
                   std::uint32_t access, win::HKey& result);
long regQueryValueExA(win::HKey key, std::string_view valueName, std::uint32_t reserved,
                      std::uint32_t& type, std::string& data, std::uint32_t& size);
long regCloseKey(win::HKey key);

}  // namespace tav::library

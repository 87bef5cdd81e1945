#pragma once
// Polish tax identifiers: NIP (10 digits) and PESEL (11 digits) by their check digits,
// and the 26-digit individual tax micro-account number built from either.
#include <string>
#include <string_view>

namespace tav::library {

// NIP_OK: every character but the digits is dropped first. A text without digits is
// valid unless `strict` (the caller's second argument) is set. A weighted sum leaving
// the remainder 10 is never a valid number.
bool NIP_OK(std::string_view nip, bool strict = false);

// PESEL_OK: likewise, for the 11 digits of a PESEL.
bool PESEL_OK(std::string_view pesel, bool strict = false);

// GEN_MIKROBANK: kind "N" (NIP) or "P" (PESEL) and the identifier; the micro-account
// number (two check digits, then 24 digits), or "" for another kind or an invalid number.
std::string GEN_MIKROBANK(std::string_view kind, std::string_view id);

}  // namespace tav::library

#pragma once
// Shortening of Polish firm names (CP852) to a number of characters: legal forms to
// their short forms, groups of initials contracted, then words abbreviated one listed
// fragment after another until the name fits.
#include <optional>
#include <string>
#include <string_view>

namespace tav::library {

// PREP_SKR: the shortened name. Without a maximum the limit is 33 and the result is in
// upper case (the inserted short forms keep their own case: "Sp. z o.o.", "Przed.");
// with one, the result is in title case and never longer than the maximum. `name`
// receives the working name (in upper case once the shortening has begun).
std::string PREP_SKR(std::string& name, std::optional<int> max = std::nullopt);

// ZASTEPUJE_FR: replaces the word that begins with the first occurrence of `fragment`
// (up to the next separator) everywhere in `name` by `abbreviation`, and drops the
// blank or hyphen around periods; title case when a maximum is given. True when the
// name is then shorter than the maximum (33 when absent); false, the name unchanged,
// when the fragment does not occur.
bool ZASTEPUJE_FR(std::string& name, std::string_view fragment, std::string_view abbreviation,
                 std::optional<int> max = std::nullopt);

}  // namespace tav::library

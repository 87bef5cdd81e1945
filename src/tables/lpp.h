#pragma once
// LPP record identifiers: ten characters over `lpp_alfabet` (the codes 1..255 in the order
// of the Polish collation), advanced like an odometer whose rightmost wheel turns fastest.
#include <optional>
#include <string>
#include <string_view>

namespace tav::tables {

inline constexpr std::size_t kLppLength = 10;

// The identifier that follows `lpp`, or "" when every position carries. A result that
// begins with "F" begins with "G" instead, so the identifiers beginning with "F" are never
// issued by a single step. A character outside the alphabet (the code 0, or a position
// beyond a short text) becomes the first character of the alphabet, with no carry.
std::string nextLpp(std::string_view lpp);

// `lpp` moved on: `skok` absent or 0 to the next block (positions 1..8 advanced, 9 and 10
// set to "0"), negative to the next super-block (1..7 advanced, 8..10 "0"), positive by
// that many single steps. "" when the move runs past the last block or super-block, or
// when a single step exhausts the range. The jumps do not apply the "F" rule.
std::string skokLpp(std::string_view lpp, std::optional<int> skok = std::nullopt);

namespace detail {
// The successor of a ten-character code over the codes 1..127: the last position below
// 127 advances by one, positions at 127 or above become the code 1 and carry. "" when all
// ten carry.
std::string genNum(std::string_view code);
}  // namespace detail

}  // namespace tav::tables

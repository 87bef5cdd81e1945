#pragma once
// LPP record identifiers: ten characters over `lpp_alfabet` (the codes 1..255 in the order
// of the Polish collation), advanced like an odometer whose rightmost wheel turns fastest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tav::tables {

inline constexpr std::size_t kLppLength = 10;

// The identifier that follows `lpp`, or "" when every position carries. A result that
// begins with "F" begins with "G" instead, so the identifiers beginning with "F" are never
// issued by a single step. A character outside the alphabet (the code 0, or a position
// beyond a short text) becomes the first character of the alphabet, with no carry.
std::string NEXT_LPP(std::string_view lpp);

// `lpp` moved on: `skok` absent or 0 to the next block (positions 1..8 advanced, 9 and 10
// set to "0"), negative to the next super-block (1..7 advanced, 8..10 "0"), positive by
// that many single steps. "" when the move runs past the last block or super-block, or
// when a single step exhausts the range. The jumps do not apply the "F" rule.
std::string SKOK_LPP(std::string_view lpp, std::optional<int> skok = std::nullopt);

// Counters that issue identifiers from the field `lpp` (the last issued identifier) of a
// counter table the caller has open: TAV_LPP from record 1 of the alias "klic", PLC_LPP
// from record 1 of "plic", PUB_LPP from the current record of "plic". `skok` absent takes
// one single step; given (0 included) it moves as SKOK_LPP does. The new identifier is
// written and committed and returned; the selection stays as it was. When the range is
// exhausted nothing is written and "" is returned. A missing alias raises the table
// layer's error.
// No record lock is taken: a caller that shares the counter table with other workstations
// must hold the record (an exclusive open or a record lock) across the call, or two
// workstations can issue the same identifier.
std::string TAV_LPP(std::optional<int> skok = std::nullopt);
std::string PLC_LPP(std::optional<int> skok = std::nullopt);
std::string PUB_LPP(std::optional<int> skok = std::nullopt);

// GET_LPP: adds 1 to the numeric field `nr` of record `recordNumber` of the alias "lic" and
// returns it; no lock and no commit (the change stays in the table layer's buffers).
double GET_LPP(std::uint32_t recordNumber);

namespace detail {
// The successor of a ten-character code over the codes 1..127: the last position below
// 127 advances by one, positions at 127 or above become the code 1 and carry. "" when all
// ten carry.
std::string genNum(std::string_view code);
}  // namespace detail

}  // namespace tav::tables

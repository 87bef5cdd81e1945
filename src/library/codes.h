#pragma once
// Bit texts, the repeating-key text coding, base-56 codes and the position-weighted
// checksum of the routine library. Pure functions over single-byte texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace tav::library {

// Bit text of the low eight bits of n, least significant bit first ("10100000" for 5).
std::string BYTE_TO_OPC(std::int64_t n);

// The number a bit text denotes, most significant bit first: characters 1..8 weigh
// 128..1; a digit counts its own value, any other character or a missing position 0
// ("101" -> 160, "00000002" -> 2).
int BIN_TO_BYTE(std::string_view bits);

// Combines each byte of `text` by exclusive or with the coding key, which repeats every
// 21 characters. Applying it twice gives the text back.
// It only hides a text from a casual look: it is NOT encryption and must not protect
// passwords or any other secret.
std::string KODOWANIE1(std::string_view text);

// The coding key in force (21 printable ASCII characters). The default is the system's
// own key; a deployment may set another one. A key that is not exactly 21 printable
// ASCII characters is refused (false) and the old key stays.
std::string_view kodowanie1Key();
bool setKodowanie1Key(std::string_view key);
inline constexpr std::string_view kDefaultKodowanie1Key = "Tv7#kR2!mQ9@xL4$pZ6&w";

// The base-56 digit alphabet of the system: the ten digits and 46 letters (I, O, Q, i,
// l, o are left out as too easily misread).
inline constexpr std::string_view kBase56Alphabet =
    "0123456789ABCDEFGHJKLMNPRSTUVWXYZabcdefghjkmnpqrstuvwxyz";

// Decodes a base-56 code (last character least significant) into ten decimal digits
// with leading zeros; "" gives "0000000000". A character outside the alphabet counts
// -1. A value that does not fit into ten digits (or is negative) gives ten asterisks,
// as a number too wide for its text does.
std::string K_O(std::string_view code);

// Position-weighted checksum (no cyclic redundancy check despite the name): for every
// position i of an n-byte text with byte a, a*i + (a+n) div i, summed.
std::int64_t LICZ_CRC32(std::string_view text);

namespace detail {
// Bit text of the low eight bits of n, most significant bit first.
std::string BYTE_TO_BIN(std::int64_t n);
// Bitwise exclusive or of two byte values.
int xorByte(int a, int b);
}  // namespace detail

}  // namespace tav::library

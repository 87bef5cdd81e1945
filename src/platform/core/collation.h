#pragma once
// The Polish collation of the run: one weight (0..255, a permutation) per CP852 byte.
// Bytes 0..64 keep their value; the 70 letters of the Polish alphabet, capitals first,
// take 65..134; every other byte follows in byte order.
#include <array>
#include <string>
#include <string_view>

namespace tav::collation {

// The collation string (CP852): "AĄBCĆ...Zaą...ż".
std::string_view alphabet();
const std::array<unsigned char, 256>& weights();

inline unsigned char weight(unsigned char b) { return weights()[b]; }

// Compares by weight from the left; the first differing pair decides; when one text is
// a prefix of the other, the shorter comes first. Result <0, 0, >0.
int compare(std::string_view a, std::string_view b);

// Equality of the run: with exact comparison on, texts are equal only when they agree in
// full, trailing blanks not counted. strictEquals also counts trailing blanks.
bool equals(std::string_view a, std::string_view b);
inline bool strictEquals(std::string_view a, std::string_view b) { return a == b; }

// The 255 one-character texts of codes 1..255, ordered by weight (`lpp_alfabet`).
std::string lppAlphabet();

}  // namespace tav::collation

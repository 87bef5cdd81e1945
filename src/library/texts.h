#pragma once
// Text routines of the library: case conversion of CP852 texts, the small helpers the
// other routines share (trimming, replacing) and the Polish text conversions.
// Every text here is CP852, one byte per character.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::library {

// --- Case conversion -----------------------------------------------------------------
// a-z and the nine Polish pairs (ą Ą, ć Ć, ę Ę, ł Ł, ń Ń, ó Ó, ś Ś, ź Ź, ż Ż), and every
// other CP852 letter whose other case is in CP852 too (ü Ü, č Č, ...). Other bytes stay.
char upper852(char c);
char lower852(char c);
std::string upper852(std::string_view s);
std::string lower852(std::string_view s);

// --- Shared helpers ------------------------------------------------------------------
// Trimming removes spaces (only) at the ends.
std::string_view trimView(std::string_view s);
// True when the text holds nothing but spaces (or nothing).
bool isBlank(std::string_view s);
std::string trim(std::string_view s);
std::string ltrim(std::string_view s);
std::string rtrim(std::string_view s);
// Without spaces, tabs and line ends at both ends: a text read from a file ("STACJA2\r\n").
std::string trimWhitespace(std::string_view s);
// Every non-overlapping occurrence of `from`, left to right, replaced by `to`; an empty
// `from` changes nothing.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);

// --- Polish text conversions ---------------------------------------------------------
// ONLY_NUM: the digits of the text in their order.
std::string ONLY_NUM(std::string_view s);

// USUN_SPACJE: trimmed, every run of spaces reduced to one.
std::string USUN_SPACJE(std::string_view s);

// USUN_POWIELONE: spaces collapsed and trimmed, then every run of each listed element
// (in list order) reduced to one. An empty element is passed over.
std::string USUN_POWIELONE(std::string_view s, const std::vector<std::string>& elements);
// The same with the characters of `chars` as the list.
std::string USUN_POWIELONE(std::string_view s, std::string_view chars);

// TOKEN with a field number: the n-th "|"-field, untrimmed; "" when there are fewer
// fields; no value when n < 1.
std::optional<std::string> TOKEN(std::string_view s, int n);
// TOKEN without a field number: every field, trimmed.
std::vector<std::string> TOKEN(std::string_view s);

// SL: a number below 10 as the one character of code 48 + the number; otherwise the
// number rounded to no decimals, in decimal.
std::string SL(double n);

// LITERY: the 70 letters (35 small, keyboard order then Polish, then the same in upper
// case), followed by "1234567890" when withDigits.
std::string LITERY(bool withDigits = false);

// PL_LTO_: Polish letters replaced by plain Latin letters; the whole text upper-cased
// when the call had a second argument (upper = true).
std::string PL_LTO_(std::string_view s, bool upper = false);

// PL_1: spaces collapsed, lower case, first character raised; unless firstOnly, also the
// character after each space, "." and "-". Texts below 3 characters are only lowered.
std::string PL_1(std::string_view s, bool firstOnly = false);

// PL_RTF: body text of an RTF document: Polish letters as \'xx escapes of their CP1250
// codes; unless noEscapes, also \ { } escaped and CR LF / CHR(21) as " \line ".
std::string PL_RTF(std::string_view s, bool noEscapes = false);

// KODUJ: every byte complemented (255 - code); applying it twice restores the text.
std::string KODUJ(std::string_view s);

// UTF8_TO_OEM: UTF-8 text (with XML character references) to CP852. Characters that
// CP852 lacks and malformed UTF-8 become "?".
std::string UTF8_TO_OEM(std::string_view utf8);

}  // namespace tav::library

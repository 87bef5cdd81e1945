#pragma once
// Fields of a step's tables by name and by position, and empty texts.
#include <string_view>

#include "platform/dbf/table.h"

namespace tav::release::firm {

// The position of the field `name`; raises the table layer's error when there is none.
int fieldAt(dbf::Table& t, std::string_view name);
// Raises when a field at the positions `from` to `to` is missing or not numeric: amounts
// that a step takes by position.
void requireAmounts(dbf::Table& t, int from, int to);
// The sum of the absolute values of the fields at the positions `from` to `to`.
double sumOfAbs(dbf::Table& t, int from, int to);

// An empty text: nothing but blanks (a character field as stored).
inline bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

}  // namespace tav::release::firm

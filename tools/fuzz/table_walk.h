#pragma once
// Everything a reader and a writer do with an open table, as far as the damage lets it.
#include "platform/dbf/table.h"

namespace tav::fuzz {

// Walks the table in every order it has (forward, backward, seeks), reads every field, then
// changes, appends, deletes and commits.
void exercise(dbf::Table& t);

}  // namespace tav::fuzz

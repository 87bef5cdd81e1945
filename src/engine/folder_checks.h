#pragma once
// Checks of the folders typed on the installation screens.
#include <string>
#include <string_view>

#include "engine/install_services.h"

namespace tav::engine {

// ANALIZA_KAT: whether `candidate` (trimmed, ANSI, ending in "\") may serve as the program
// folder (`kind` "P") or the database folder (any other kind); a refusal is told to the
// user through `alarm` and gives false.
bool ANALIZA_KAT(std::string_view candidate, std::string_view kind, const InstallServices& s);

// The folder text of an entry field: trimmed, converted to the ANSI code page, "\" appended
// when it does not end in one (an empty text stays empty).
std::string folderOfField(std::string_view cp852Text);

// A folder is empty when it has no entry at all, hidden and system entries included.
bool folderIsEmpty(std::string_view folder);

// Whether `folder` + each name exists.
bool holdsAll(std::string_view folder, std::initializer_list<std::string_view> names);

// Whether two folders are the same once their ASCII letters are upper-cased.
bool sameFolder(std::string_view a, std::string_view b);

// A field of the table open under `alias`: a character field trimmed, a numeric one as its
// whole number. Raises when no table is open under the alias.
std::string fieldText(std::string_view alias, std::string_view field);

// The refusal of an installer whose program folder another installer holds (CP852).
std::string_view programFolderBusy();

// The longest database folder that the program folder's baza.dbf can hold (CP852 bytes).
inline constexpr std::size_t kMaxDatabaseFolder = 60;

}  // namespace tav::engine

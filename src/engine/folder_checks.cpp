/*
 * Validates the folders typed on the installation screens and offers small helpers for reading
 * folder texts, table fields and folder contents. ANALIZA_KAT tells the user the reason for every
 * refusal through the message box and returns false. folderOfField gives the ANSI, backslash-ended
 * form that the other checks and holdsAll expect.
 */
#include "engine/folder_checks.h"

#include <string>

#include "library/texts.h"
#include "platform/core/ascii.h"
#include "platform/core/codepage.h"
#include "platform/win/fileops.h"
#include "platform/win/path.h"
#include "tables/table_access.h"

namespace tav::engine {

using namespace tav::literals;

bool ANALIZA_KAT(std::string_view candidate, std::string_view kind, const InstallServices& s) {
  const bool program = kind == "P";
  // The title and the opening words of every refusal depend only on whether the kind is exactly
  // "P".
  const std::string_view title = program ? "Katalog Programu"_852 : "Katalog Bazy"_852;
  const std::string subject(program ? "Katalog do instalacji Programu"_852
                                    : "Katalog do instalacji Bazy danych"_852);
  auto refuse = [&](std::string_view tail) {
    s.messageBox("3", title, subject + std::string(tail), {}, std::nullopt);
    return false;
  };
  // This covers a drive root such as "C:\" (three characters) and any shorter text, including an
  // empty one.
  if (candidate.size() <= 3) return refuse(" nie może być;głównym katalogiem dysku!"_852);
  // A network path must have at least three more backslashes after the leading two, e.g.
  // "\\server\share\dir\". It is accepted without the drive-letter or "WINDOWS" checks.
  if (candidate.substr(0, 2) == "\\\\") {
    std::string_view rest = candidate.substr(2);
    std::size_t slashes = 0;
    for (char c : rest) slashes += c == '\\';
    if (rest.empty() || rest.front() == '\\' || slashes < 3)
      return refuse(". Błędna nazwa!!!"_852);
    return true;
  }
  // Texts longer than three characters reach here, so the drive form must be a letter followed by
  // ":\".
  if (candidate.substr(1, 2) != ":\\") return refuse(". Błędna nazwa katalogu!!!"_852);
  // Matches "windows" in any letter case anywhere in the path, e.g. "D:\Windows2\".
  if (ascii::upper(candidate).find("WINDOWS") != std::string::npos)
    return refuse(" nie powinien zawierać słowa \"WINDOWS\"!"_852);
  return true;
}

std::string folderOfField(std::string_view cp852Text) {
  return win::withBackslash(cp::cp852ToCp1250(library::trim(cp852Text)));
}

bool folderIsEmpty(std::string_view folder) {
  // "DHS" lists folders and hidden and system entries as well, so only "." and ".." are passed
  // over.
  for (const auto& e : win::listFolder(win::withBackslash(folder) + "*.*", "DHS"))
    if (e.name != "." && e.name != "..") return false;
  return true;
}

std::string_view programFolderBusy() {
  return "W tym katalogu programu trwa już inna instalacja;(na innym stanowisku lub w drugim oknie instalatora).;Poczekaj na jej zakończenie i spróbuj jeszcze raz."_852;
}

bool sameFolder(std::string_view a, std::string_view b) { return ascii::upper(a) == ascii::upper(b); }

std::string fieldText(std::string_view alias, std::string_view field) {
  dbf::Value v = tables::aliasTable(alias).get(field);
  // A numeric value is cast to a whole number, so any fraction is dropped.
  if (v.isNumber()) return std::to_string(static_cast<long long>(v.number()));
  return library::trim(v.text());
}

bool holdsAll(std::string_view folder, std::initializer_list<std::string_view> names) {
  // The name is appended directly to the folder, so the folder must already end in "\".
  for (std::string_view n : names)
    if (!win::exists(std::string(folder) + std::string(n))) return false;
  return true;
}

}  // namespace tav::engine

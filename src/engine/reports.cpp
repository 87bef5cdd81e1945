/*
 * Formats the upgrade's records as whole texts and writes each in one call. databaseReport and
 * firmReport build item lists, convert CP852 lines to CP1250 and join them with CR LF, while the
 * writers supply the stamp from reportStamp and skip writing when the text comes out empty.
 * ERR_PIS and sharedIndexEntry produce CP852 entries whose ';' marks become line breaks when
 * databaseReport takes them as errors entries.
 */
#include "engine/reports.h"

#include <cstdio>
#include <ctime>

#include "library/fileops.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "shell/runwide.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

std::string logical(bool v) { return v ? ".T." : ".F."; }

// An item list joined as the report writer writes it: the first item, then CR LF and the
// next item for each further one.
std::string joinItems(const std::vector<std::string>& items) {
  // No CR LF follows the last item, and an empty list gives an empty text.
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += "\r\n";
    out += items[i];
  }
  return out;
}

std::string replaceSemicolons(std::string s) {
  std::string out;
  for (char c : s) {
    // Only the ';' markers change; every other byte passes through unchanged.
    if (c == ';') out += "\r\n";
    else out += c;
  }
  return out;
}

void addChangedFirms(std::vector<std::string>& items, const std::vector<std::string>& tlist) {
  // The blank items before and after become empty lines separating the block from its neighbours.
  items.push_back("");
  items.push_back("Lista firm w ktorych dokonano istotnych zmian:");
  items.push_back(std::string(46, '-'));
  for (const std::string& t : tlist) items.push_back("Firma: " + t);
  items.push_back("");
}

}  // namespace

std::string ERR_PIS(const RuntimeError& err) {
  std::string d = ";Argumenty         : ";
  if (err.args) {
    int n = 0;
    for (const ErrorArg& a : *err.args) {
      char num[8];
      // Numbered from 1 and two characters wide; the modulo keeps two digits, so the hundredth
      // argument shows as " 0".
      std::snprintf(num, sizeof num, "%2d", ++n % 100);
      d += std::string(";(") + num + ") typ=" + a.type + ": " + a.value;
    }
  } else {
    d += " NIL";
  }
  d += ";canDefault        : " + logical(err.canDefault);
  d += ";canSubstitute     : " + logical(err.canSubstitute);
  d += ";description       : " + err.description;
  d += ";filename          : " + err.filename;
  d += ";cargo             : " + (err.cargo.empty() ? std::string("NIL") : err.cargo);
  d += ";genCode           : " + std::to_string(err.genCode);
  d += ";operation         : " + err.operation;
  d += ";osCode            : " + std::to_string(err.osCode);
  d += ";severity          : " + std::to_string(err.severity);
  d += ";subCode           : " + std::to_string(err.subCode);
  d += ";subSystem         : " + err.subSystem;
  d += ";" + std::string(78, '-') + ";";
  return d;
}

std::string sharedIndexEntry(const std::vector<std::string>& tables) {
  std::string e("Nie udało się utworzyć indeksów tabel wspólnych:;"_852);
  for (const std::string& t : tables) e += "  " + t + ".dbf;";
  e += "Zakończ pracę programu TAV na wszystkich stanowiskach i uruchom instalację ponownie.;"_852;
  return e;
}

std::string reportStamp() {
  std::tm t = localNow();
  char buf[64];
  // tm counts years from 1900 and months from zero, hence the two offsets.
  std::snprintf(buf, sizeof buf, "(%04d.%02d.%02d/%02d:%02d)", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  return buf;
}

std::string databaseReport(const std::vector<std::string>& errors,
                           const std::vector<std::string>& tlist, std::string_view wersja_p,
                           std::string_view stamp) {
  std::vector<std::string> items;
  if (!errors.empty()) {
    items.push_back(std::string(stamp) + "  Raport z instalacji wersji: " + std::string(wersja_p));
    items.push_back(std::string(48, '-'));
    // The code page is converted first, then each ';' becomes CR LF, so one entry may span several
    // lines.
    for (const std::string& e : errors) items.push_back(replaceSemicolons(cp::cp852ToCp1250(e)));
    if (!tlist.empty()) addChangedFirms(items, tlist);
  } else if (!tlist.empty()) {
    // With no errors the report holds only the changed-firms block, without the stamped heading.
    addChangedFirms(items, tlist);
  } else {
    return "";
  }
  return joinItems(items);
}

std::string firmReport(const std::vector<std::string>& terr, std::string_view stamp) {
  if (terr.empty()) return "";
  std::vector<std::string> items;
  items.push_back(std::string(stamp) + "     Raport z przetwarzania danych");
  items.push_back(std::string(50, '-'));
  for (const std::string& l : terr) items.push_back(cp::cp852ToCp1250(l));
  return joinItems(items);
}

bool writeDatabaseReport(std::string_view dataDir, const std::vector<std::string>& errors,
                         const std::vector<std::string>& tlist) {
  std::string text = databaseReport(errors, tlist, shell::rw().wersja_p, reportStamp());
  // Nothing to report leaves any earlier report file as it is and counts as success.
  if (text.empty()) return true;
  // dataDir is joined without a separator, so it must end with a backslash.
  return library::WRITE_FILE(std::string(dataDir) + "public\\ins_raport.txt", text);
}

bool writeFirmReport(std::string_view firmDir, const std::vector<std::string>& terr) {
  std::string text = firmReport(terr, reportStamp());
  if (text.empty()) return true;
  return library::WRITE_FILE(std::string(firmDir) + "ins_raport.txt", text);
}

bool writeErrorLog(std::string_view errorText) {
  // The path is relative to the working directory; unlike the report writers, this one writes even
  // an empty text.
  return library::WRITE_FILE(".\\error.log", cp::cp852ToCp1250(errorText));
}

}  // namespace tav::engine

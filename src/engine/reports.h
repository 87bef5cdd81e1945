#pragma once
// The records an upgrade leaves: the error description of a failed firm (ERR_PIS), the
// database report public\ins_raport.txt, the firm report ins_raport.txt and the failure list
// .\error.log. Each report is formatted whole (CP1250 bytes) and then written in one go.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace tav::engine {

// ERR_PIS: the description of a runtime error (CP852), ";" marking the line breaks:
// ";Argumenty         : " with the argument lines (or " NIL"), the eleven labelled
// fields, ";" and 78 dashes, and a closing ";".
std::string ERR_PIS(const RuntimeError& err);

// The database report's entry (CP852, ";" marking the line breaks) for the shared tables
// whose index could not be built, named relative to the database folder ("public\limity").
std::string sharedIndexEntry(const std::vector<std::string>& tables);

// The time stamp the reports begin with: "(yyyy.mm.dd/hh:mm)", from the clock in force.
std::string reportStamp();

// The database report's bytes: "" when there is nothing to report (no file is written then).
// errors entries and tlist are CP852; wersja_p is the kit's program version.
std::string databaseReport(const std::vector<std::string>& errors,
                           const std::vector<std::string>& tlist, std::string_view wersja_p,
                           std::string_view stamp);
// The firm report's bytes ("" when terr is empty).
std::string firmReport(const std::vector<std::string>& terr, std::string_view stamp);

// Writers: each replaces the file; nothing is written for an empty text. False when the
// file could not be written.
bool writeDatabaseReport(std::string_view dataDir, const std::vector<std::string>& errors,
                         const std::vector<std::string>& tlist);
bool writeFirmReport(std::string_view firmDir, const std::vector<std::string>& terr);
// .\error.log: errorText (CP852, one CR LF ended line per failed firm) in CP1250.
bool writeErrorLog(std::string_view errorText);

}  // namespace tav::engine

#pragma once
// The run's default handler of runtime errors: what a runtime error raised outside every
// guarded block comes to. It appends the error's description to the error log and shows it.
#include <string>

#include "platform/core/error.h"

namespace tav::gui {

// The description of a runtime error as lines (CP852): what failed, the operation, the
// file, the subsystem and codes, and the arguments.
std::string describeRuntimeError(const RuntimeError& e);

// Appends the description, with the date and time, to the error log `logPath` (a Windows
// path; the text is written in the ANSI code page).
bool appendToErrorLog(const RuntimeError& e, const std::string& logPath);

// Installs the default handler: the error log first (a failure to write it is ignored),
// then the alert box.
void installDefaultErrorHandler(std::string logPath = ".\\instalator.log");

}  // namespace tav::gui

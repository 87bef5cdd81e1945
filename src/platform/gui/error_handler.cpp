#include "platform/gui/error_handler.h"

#include <cstdio>

#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "platform/gui/alert.h"
#include "platform/win/file.h"

namespace tav::gui {

using namespace tav::literals;

std::string describeRuntimeError(const RuntimeError& e) {
  std::string out = std::string("Błąd: "_852) + e.description + "\n";
  if (!e.operation.empty()) out += std::string("Operacja: "_852) + e.operation + "\n";
  if (!e.filename.empty()) out += std::string("Plik: "_852) + e.filename + "\n";
  out += e.subSystem + "/" + std::to_string(e.genCode);
  if (e.subCode) out += "/" + std::to_string(e.subCode);
  if (e.osCode) out += " (system: " + std::to_string(e.osCode) + ")";
  out += "\n";
  if (e.args) {
    int n = 0;
    for (const ErrorArg& a : *e.args) {
      char head[32];
      std::snprintf(head, sizeof head, "(%2d) typ=%c: ", ++n, a.type);
      out += std::string(std::string("Argument "_852)) + head + a.value + "\n";
    }
  }
  return out;
}

bool appendToErrorLog(const RuntimeError& e, const std::string& logPath) {
  std::tm t = localNow();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d %02d:%02d:%02d\r\n", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string text = stamp;
  for (char c : cp::cp852ToCp1250(describeRuntimeError(e))) {
    if (c == '\n') text += "\r\n";
    else text += c;
  }
  text += "\r\n";
  return guarded([&] {
    win::File f;
    try {
      f = win::File::open(logPath, win::Access::ReadWrite, win::Share::Exclusive);
    } catch (const RuntimeError&) {
      f = win::File::open(logPath, win::Access::ReadWrite, win::Share::Exclusive,
                          win::Disposition::CreateNew);
    }
    f.writeAt(f.size(), text.data(), text.size());
  });
}

void installDefaultErrorHandler(std::string logPath) {
  setDefaultErrorHandler([logPath](const RuntimeError& e) {
    appendToErrorLog(e, logPath);
    alertBox(describeRuntimeError(e));
  });
}

}  // namespace tav::gui

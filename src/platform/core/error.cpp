#include "platform/core/error.h"

#include <cstdio>
#include <utility>

namespace tav {

RuntimeError::RuntimeError(std::string description_, std::string operation_, std::string filename_,
                           int genCode_, int osCode_, std::string subSystem_)
    : description(std::move(description_)),
      operation(std::move(operation_)),
      subSystem(std::move(subSystem_)),
      filename(std::move(filename_)),
      genCode(genCode_),
      osCode(osCode_) {}

const char* RuntimeError::what() const noexcept {
  what_ = subSystem + "/" + std::to_string(genCode) + " " + description;
  if (!operation.empty()) what_ += " (" + operation + ")";
  if (!filename.empty()) what_ += ": " + filename;
  if (osCode != 0) what_ += " [os " + std::to_string(osCode) + "]";
  return what_.c_str();
}

namespace {
void stderrHandler(const RuntimeError& e) { std::fprintf(stderr, "Error %s\n", e.what()); }
ErrorHandler& currentHandler() {
  static ErrorHandler h = stderrHandler;
  return h;
}
}  // namespace

ErrorHandler setDefaultErrorHandler(ErrorHandler handler) {
  ErrorHandler old = std::move(currentHandler());
  currentHandler() = handler ? std::move(handler) : ErrorHandler(stderrHandler);
  return old;
}

void handleUnguardedError(const RuntimeError& e) { currentHandler()(e); }

}  // namespace tav

#pragma once
// The progress frame as the table routines report to it (the firm-folder check, the
// rewrites and the firm pass); the shell hands in its own frame, tests a recording one.
#include <string_view>

namespace tav::tables {

class Progress {
 public:
  virtual ~Progress() = default;
  // Count back to 0 of a new total, with a new caption (CP852).
  virtual void restart(double total, std::string_view caption) = 0;
  virtual void advance() = 0;
};

}  // namespace tav::tables

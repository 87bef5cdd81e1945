#pragma once
// The progress frame as the library's and the tables' routines and the upgrade report to
// it; the shell hands in its own frame (LICZNIK), tests a recording one.
#include <string_view>

namespace tav::library {

class Progress {
 public:
  virtual ~Progress() = default;
  // Count back to 0 of a new total; the caption (CP852) is replaced when not empty.
  virtual void restart(double total, std::string_view caption) = 0;
  // One step further.
  virtual void advance() = 0;
  // Long work goes on between two steps: a chance to let the window's events run.
  virtual void busy() {}
};

}  // namespace tav::library

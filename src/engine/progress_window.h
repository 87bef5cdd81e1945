#pragma once
// The progress window of an installation (PREPARE_INS, OPISY): a borderless window over
// the caller's drawing area with the progress frame and five value fields. The database
// upgrade driver creates it, the program-file installer reuses it (or creates its own), and
// the installation screen removes it at the end.
#include <array>
#include <optional>
#include <string_view>

#include "platform/core/work_tick.h"
#include "platform/gui/xbp.h"

namespace tav::engine {

struct ProgressWindow {
  gui::Dialog* oPrg = nullptr;                // the window; nullptr while none exists
  gui::DrawingArea* oOpisy = nullptr;         // the window's drawing area: children 1-12
  std::array<gui::Static*, 5> values{};       // firm, current time, remaining, end time, firms
                                              // left: children 8-12 of oOpisy
  bool exists() const { return oPrg != nullptr; }
};

// PREPARE_INS: creates the window over `parentWindow` with the frame's first caption
// "Czynności przygotowawcze..." and `firmTitle` in the firm field.
void PREPARE_INS(gui::Xbp* parentWindow, ProgressWindow& w, std::string_view firmTitle);

// OPISY: refreshes the value fields (CP852 texts); a value not given keeps its field. The end
// time is the clock plus the remaining time shown, or "?" while that is "?".
void OPISY(ProgressWindow& w, std::optional<std::string_view> firmCaption = std::nullopt,
           std::optional<std::string_view> timeCaption = std::nullopt,
           std::optional<std::string_view> remainingCaption = std::nullopt);

// Sets the clock field alone to the time of day.
void refreshClock(ProgressWindow& w);

// While it lives, long work in this process (the ticks of the table layer, once in each second
// of the clock) lets the window's events run and moves its clock with the second it shows;
// Esc means nothing here.
class WindowKeptAlive {
 public:
  explicit WindowKeptAlive(ProgressWindow& w);

 private:
  ScopedWorkTick tick_;
};

// Removes the progress frame and destroys the window, when they exist.
void destroyProgressWindow(ProgressWindow& w);

}  // namespace tav::engine

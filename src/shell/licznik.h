#pragma once
// The one progress frame of the program: a captioned group box with a bar.
#include <string_view>

#include <QPointer>
#include <QWidget>

#include "library/progress.h"
#include "platform/gui/xbp.h"

namespace tav::shell {

// The frame as the run keeps it (RunWide::licznik): where it stands, its group box and bar,
// and the count drawn so far.
struct LicznikFrame {
  gui::Point pos;
  gui::Size size;
  QPointer<QWidget> box;  // the group box; the bar goes with it
  gui::Static* bar = nullptr;
  double max = 0;
  double count = 0;
  int last = 0;
  int barX = 0, barY = 0, barW = 0, barH = 0;

  // The group box, or nullptr when there is none (never made, removed, or destroyed with
  // its window).
  gui::GroupBox* group() const;
};

// Create: a new frame in `parent` at `pos`, `width` wide, count 0 of `max`.
void LICZNIK(gui::Point pos, int width, double max, std::string_view caption, gui::Xbp* parent);
// "NEW": count 0 of a new total, bar emptied, caption replaced when not empty.
// "DEL": removes the frame. Any other text becomes the caption.
void LICZNIK(std::string_view command, double max = 0, std::string_view caption = {});
// Advance by one.
void LICZNIK();
// Advance by n; a caption that is not empty replaces the frame's first.
void LICZNIK(double n, std::string_view caption = {});

// The frame as the library's, the tables' and the release's routines report to it
// (library::Progress): a restart is LICZNIK("NEW", total, caption), an advance LICZNIK().
library::Progress& licznikProgress();

// The filled width for a count: the count's share of the bar, halves rounded up; -1 when
// nothing is drawn (the count is above the total, or the total is not above 0).
int licznikFilled(double count, int barWidth, double max);

// The frame's state (tests).
struct LicznikState {
  gui::GroupBox* frame = nullptr;
  gui::Static* bar = nullptr;
  double count = 0;
  double max = 0;
  int last = 0;
  int barW = 0;
  int barH = 0;
};
LicznikState licznikState();

}  // namespace tav::shell

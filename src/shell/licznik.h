#pragma once
// The one progress frame of the program: a captioned group box with a bar.
#include <string_view>

#include "platform/gui/xbp.h"

namespace tav::shell {

// Create: a new frame in `parent` at `pos`, `width` wide, count 0 of `max`.
void LICZNIK(gui::Point pos, int width, double max, std::string_view caption, gui::Xbp* parent);
// "NEW": count 0 of a new total, bar emptied, caption replaced when not empty.
// "DEL": removes the frame. Any other text becomes the caption.
void LICZNIK(std::string_view command, double max = 0, std::string_view caption = {});
// Advance by one.
void LICZNIK();
// Advance by n; a caption that is not empty replaces the frame's first.
void LICZNIK(double n, std::string_view caption = {});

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

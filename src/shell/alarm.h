#pragma once
// The message and choice box.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gui/xbp.h"

namespace tav::shell {

// The reference area against which the box is centred.
struct AlarmWhere {
  enum Form { App, Window, Rect, Screen };
  Form form = App;
  gui::Xbp* window = nullptr;
  int left = 0, top = 0, width = 0, height = 0;  // Rect: top counted down from the screen top

  static AlarmWhere app() { return {}; }
  static AlarmWhere of(gui::Xbp* w) { return {Window, w}; }
  static AlarmWhere rect(int l, int t, int w, int h) { return {Rect, nullptr, l, t, w, h}; }
  static AlarmWhere screen() { return {Screen}; }
};

// Kinds "1".."3": a time-out in seconds; kinds "4".."6": the caller's button captions (a
// caption holding the character 4 marks the default button; the marker is removed from the
// caller's list).
using AlarmExtra = std::variant<std::monostate, int, std::vector<std::string>*>;

struct AlarmResult {
  int option = 0;                  // chosen button, 0 for Esc, the close box or the time-out
  gui::Dialog* window = nullptr;   // kind "1": the notice window, left open
  operator int() const { return option; }
};

// kind, title and text are CP852; a left-out title or text is " ", a left-out kind "4".
AlarmResult ALARM(const AlarmWhere& where = {}, std::string_view kind = "4",
                  std::string_view title = " ", std::string_view text = " ",
                  AlarmExtra extra = {});
// The same with captions the caller does not keep.
AlarmResult ALARM(const AlarmWhere& where, std::string_view kind, std::string_view title,
                  std::string_view text, std::vector<std::string> captions);

// The help hook of the box (Alt+H): does nothing.
void RUN_HELP();

// Sums of points or sizes, and a point scaled by a number.
gui::Point V1_PLUS_V2(std::initializer_list<gui::Point> v);
gui::Point R_RAZY_V(double r, gui::Point v);

// Pieces of the box, exposed for tests.
std::string alarmTitle(std::string_view title);
// Font scale of a box over a terminal window of the given size.
double alarmTerminalScale(gui::Size reference);
// The offset inside a terminal window of the position form "<kind>?<row>|<col>".
gui::Point alarmPositionOffset(std::string_view kindCode, gui::Size cell, gui::Size terminal);

}  // namespace tav::shell

#include "shell/alarm.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "library/texts.h"
#include "shell/helpers.h"

namespace tav::shell {

using namespace tav::literals;
using gui::Point;
using gui::Size;

namespace {

std::string breakLines(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), ';', '\r');
  return s;
}

int firstUpper(unsigned char c) { return static_cast<unsigned char>(library::upper852(char(c))); }

// The box's own key handler: arrows the other way from the shared one, first-letter keys.
void boxKeyHandler(int kl, gui::Xbp* o, const std::vector<std::string>* captions) {
  using namespace gui;
  dialogButtonKeys(kl, o);
  if (!captions || kl <= 0 || kl > 255) return;
  for (std::size_t p = 0; p < captions->size(); ++p) {
    const std::string& c = (*captions)[p];
    if (c.empty() || firstUpper(static_cast<unsigned char>(c[0])) != firstUpper(kl)) continue;
    for (Xbp* child : o->parent()->children()) {
      auto* n = std::any_cast<int>(&child->cargo);
      if (n && *n == int(p + 1)) {
        PostAppEvent(kEventActivate, 0, 0, child);
        break;
      }
    }
    break;
  }
}

}  // namespace

std::string alarmTitle(std::string_view t) {
  if (t == "U") return std::string("Uwaga!"_852);
  if (t == "Z") return std::string("Potwierdź!"_852);
  if (t == "ZD") return std::string("Zdecyduj co robić!"_852);
  if (t == "P") return std::string("Podsumowanie"_852);
  if (t == "I") return std::string("Informacja"_852);
  if (t == "B") return std::string("Błąd!"_852);
  if (t == "O") return std::string("Ostrzeżenie!"_852);
  return std::string(t);
}

double alarmTerminalScale(Size r) {
  return std::max(std::min(r.w / 808.0, r.h / 556.0), 1.0);
}

Point alarmPositionOffset(std::string_view code, Size cell, Size term) {
  std::string_view rest = code.size() > 2 ? code.substr(2) : std::string_view{};
  auto number = [](std::string_view s) { return std::atoi(std::string(s).c_str()); };
  int row = 0, col = 0;
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) col = number(rest);
  else {
    row = number(rest.substr(0, bar));
    col = number(rest.substr(bar + 1));
  }
  return {col ? col * cell.w : term.w / 2, row ? term.h - row * cell.h : term.h / 2};
}

void RUN_HELP() {}

Point V1_PLUS_V2(std::initializer_list<Point> v) {
  Point s;
  for (const Point& p : v) {
    s.x += p.x;
    s.y += p.y;
  }
  return s;
}

Point R_RAZY_V(double r, Point v) { return {int(r * v.x), int(r * v.y)}; }

AlarmResult ALARM(const AlarmWhere& where, std::string_view kindArg, std::string_view titleArg,
                  std::string_view textArg, std::vector<std::string> captions) {
  return ALARM(where, kindArg, titleArg, textArg, &captions);
}

AlarmResult ALARM(const AlarmWhere& where, std::string_view kindArg, std::string_view titleArg,
                  std::string_view textArg, AlarmExtra extra) {
  gui::initApplication();
  // Defaults, title codes, alignment.
  int timeout = 1000;
  std::string kindCode(kindArg.empty() ? "4" : kindArg);
  std::string title = alarmTitle(titleArg);
  std::string text(textArg);
  int align = gui::Static::kAlignCenter;
  if (text.rfind("\\L", 0) == 0) {
    align = gui::Static::kAlignLeft;
    text.erase(0, 2);
  } else if (text.rfind("\\R", 0) == 0) {
    align = gui::Static::kAlignRight;
    text.erase(0, 2);
  }

  // Reference area.
  bool wholeScreen = false;
  gui::Xbp* ref = nullptr;
  Point refPos;
  Size refSize;
  switch (where.form) {
    case AlarmWhere::App:
    case AlarmWhere::Window:
      ref = where.form == AlarmWhere::App ? gui::appWindow() : where.window;
      break;
    case AlarmWhere::Rect:
      refPos = {where.left, gui::desktopSize().h - where.top - where.height};
      refSize = {where.width, where.height};
      break;
    case AlarmWhere::Screen:
      wholeScreen = true;
      refSize = gui::desktopSize();
      break;
  }

  // Terminal-window mode.
  gui::Xbp* terminal = nullptr;
  double scale = 1;
  if (where.form == AlarmWhere::App || where.form == AlarmWhere::Window) {
    if (isTerminalWindow(gui::appWindow())) {
      terminal = gui::appWindow();
      if (where.form == AlarmWhere::App && terminal->parent() && terminal->parent()->parent())
        ref = terminal->parent()->parent();
    }
  }
  if (ref) {
    refPos = ref->position();
    refSize = ref->size();
  } else if (where.form == AlarmWhere::App || where.form == AlarmWhere::Window) {
    refSize = gui::desktopSize();  // no window to centre on: the desktop
  }
  if (terminal) scale = alarmTerminalScale(refSize);

  // Kind, its defaults, the centre point.
  char kind = kindCode[0];
  double cx = refPos.x + refSize.w / 2.0, cy = refPos.y + refSize.h * 0.35;
  if (terminal && kindCode.size() > 1) {
    gui::TextBox cell = gui::textBox(terminal->font(), "W");
    Point off = alarmPositionOffset(kindCode, {cell.width, cell.height}, terminal->size());
    cx = refPos.x + off.x;
    cy = refPos.y + off.y;
  }
  std::vector<std::string> defaultCaptions;
  std::vector<std::string>* list = nullptr;
  int defaultButton = 1;
  if (kind >= '1' && kind <= '3') {
    if (library::isBlank(text)) text = std::string("Proszę czekać..."_852);
    timeout = std::holds_alternative<int>(extra) ? std::get<int>(extra) : 120;
  } else {
    if (auto* p = std::get_if<std::vector<std::string>*>(&extra); p && *p && !(*p)->empty()) {
      list = *p;
    } else {
      defaultCaptions = {"Potwierdzam", std::string("Rezygnuję"_852)};
      list = &defaultCaptions;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
      std::string& c = (*list)[i];
      if (c.find('\x04') == std::string::npos) continue;
      c.erase(std::remove(c.begin(), c.end(), '\x04'), c.end());
      defaultButton = int(i + 1);
    }
  }

  // Fonts.
  gui::FontSpec textFont{"Times New Roman", wholeScreen ? 14 : 13};
  gui::FontSpec buttonFont{"Arial", wholeScreen ? 12 : 11, true};
  if (terminal) {
    textFont.points = int(13 * scale);
    buttonFont.points = int(11 * scale);
  }

  // The window.
  int icon = (kind == '1' || kind == '4') ? 101
             : (kind == '2' || kind == '5') ? 102
             : (kind == '3' || kind == '6') ? 103
                                            : 0;
  gui::Dialog::Options o;
  o.title = title;
  o.icon = icon;
  o.alwaysOnTop = true;
  o.fixed = false;
  auto* box = new gui::Dialog(ref, {int(cx), int(cy)}, {300, 200}, o);
  gui::DrawingArea* area = box->drawingArea();

  // Measuring.
  Size panel, frame;
  if (!library::isBlank(text)) {
    Size m = measureLines(textFont, text);
    panel = {m.w + 10, m.h + 5};
    frame = {panel.w + 4, panel.h + 4};
  }

  int option = 0;
  bool done = false;
  auto place = [&](Size outer) {
    box->setMinSize(outer);
    box->setMaxSize(outer);
    box->setSize(outer);
    box->setPosition({int(cx - outer.w / 2.0), int(cy - outer.h / 2.0)});
  };
  auto makePanel = [&](Point framePos, const QColor& bg) {
    auto* f = new gui::Static(area, framePos, frame, gui::Static::RecessedRect);
    auto* t = new gui::Static(f, {2, 2}, panel, gui::Static::Text, align | gui::Static::kWordBreak);
    t->setFont(textFont);
    t->setColorBG(bg);
    t->setCaption(breakLines(text));
  };

  // Layout and contents.
  if (kind == '1') {
    place({frame.w + 28, frame.h + 54});
    area->setColorBG(gui::bodyColor());
    makePanel({10, 10}, gui::bodyColor());
    box->onClose = [box] { box->hide(); };
    box->show();
    box->setFocus();
    return {0, box};
  }

  const bool single = kind == '2' || kind == '3';
  std::vector<std::string> oneCaption{"Zamknij to okno"};
  const std::vector<std::string>& captionsShown = single ? oneCaption : *list;
  Size button;
  for (const auto& c : captionsShown) {
    gui::TextBox b = gui::textBox(buttonFont, c);
    button.w = std::max(button.w, b.width);
    button.h = std::max(button.h, b.ascent);
  }
  button = {button.w + 36, button.h + 10};
  const int n = int(captionsShown.size());
  int row = single ? button.w + 40 : n * (button.w + 20) + 20;
  if (row > frame.w) {
    int d = row - frame.w;
    frame.w += d;
    panel.w += d;
  }
  place({frame.w + 28, frame.h + 74 + button.h});
  Size client = area->size();
  if (!library::isBlank(text)) {
    QColor bg = (kind == '2' || kind == '4' || kind == '5') ? gui::bodyColor() : gui::errorColor();
    makePanel({10, client.h - frame.h - 10}, bg);
  }
  box->onClose = [&] {
    done = true;
    option = 0;
  };
  auto styleButton = [&](gui::PushButton* b) {
    b->setFont(buttonFont);
    b->setColorBG(gui::systemColor(gui::kSysButtonFace));
    b->setColorFG(gui::systemColor(gui::kSysButtonText));
    b->setTabStop(true);
  };
  gui::PushButton* focused = nullptr;
  if (single) {
    auto* b = new gui::PushButton(area, {(client.w - button.w) / 2, 10}, button, oneCaption[0]);
    styleButton(b);
    b->onActivate = [&] {
      done = true;
      option = 1;
    };
    b->onKeyboard = [b](int k) { boxKeyHandler(k, b, nullptr); };
    b->show();
    b->setFocus();
    focused = b;
  } else {
    double g = double(client.w - n * button.w) / (n + 1);
    for (int i = 1; i <= n; ++i) {
      auto* b = new gui::PushButton(area, {int(g + (i - 1) * (button.w + g)), 10}, button,
                                    (*list)[i - 1]);
      b->cargo = i;
      styleButton(b);
      PP(b);
      b->onActivate = [&, i] {
        done = true;
        option = i;
      };
      b->onKeyboard = [b, list](int k) { boxKeyHandler(k, b, list); };
      b->onSetFocus = [b] { DP(b); };
      b->onKillFocus = [b] { PP(b); };
      b->show();
      if (i == defaultButton) {
        b->setFocus();
        focused = b;
      }
    }
  }

  // Waiting.
  box->show();
  if (focused) focused->setFocus();
  using clock = std::chrono::system_clock;
  const clock::time_point deadline = timeServices().now() + std::chrono::seconds(timeout);
  gui::PostAppEvent(gui::kEventKeyboard, gui::kKeyTab, 0, area);
  gui::PostAppEvent(gui::kEventKeyboard, gui::kKeyShiftTab, 0, area);
  bool timedOut = false;
  for (;;) {
    gui::Event e = gui::AppEvent(100);
    gui::dispatch(e);
    if (e.code == gui::kEventKeyboard) {
      if (e.p1 == gui::kKeyEsc) {
        option = 0;
        break;
      }
      if (e.p1 == gui::kKeyAltH) RUN_HELP();
    }
    if (!timedOut && timeServices().now() > deadline) {
      timedOut = true;
      gui::PostAppEvent(gui::kEventKeyboard, gui::kKeyEsc, 0, area);
    }
    if (done) break;
  }
  box->destroy();
  if (terminal) {
    gui::setAppWindow(terminal);
    terminal->setFocus();
  }
  return {option, nullptr};
}

}  // namespace tav::shell

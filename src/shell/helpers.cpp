#include "shell/helpers.h"

#include <algorithm>

#include "library/texts.h"
#include "shell/runwide.h"

namespace tav::shell {

namespace {
void setWeight(gui::Xbp* ctrl, bool bold) {
  gui::FontSpec f = ctrl->font();
  f.bold = bold;
  f.italic = false;
  f.codePage = 238;
  f.widthClass = 0;
  f.points = rw().fh12;
  ctrl->setFont(f);
}
}  // namespace

void DP(gui::Xbp* ctrl) { setWeight(ctrl, true); }
void PP(gui::Xbp* ctrl) { setWeight(ctrl, false); }

namespace {
void buttonKeys(int kl, gui::Xbp* o, bool leftUpForward) {
  using namespace gui;
  switch (kl) {
    case kKeyEsc: PostAppEvent(kEventClose, 0, 0, o->parent()); break;
    case kKeyEnter: PostAppEvent(kEventActivate, 0, 0, o); break;
    case kKeyLeft:
    case kKeyUp:
      PostAppEvent(kEventKeyboard, leftUpForward ? kKeyTab : kKeyShiftTab, 0, o->parent());
      break;
    case kKeyRight:
    case kKeyDown:
      PostAppEvent(kEventKeyboard, leftUpForward ? kKeyShiftTab : kKeyTab, 0, o->parent());
      break;
    default: break;
  }
}
}  // namespace

void KEYHANDLER(int kl, gui::Xbp* o) { buttonKeys(kl, o, true); }
void dialogButtonKeys(int kl, gui::Xbp* o) { buttonKeys(kl, o, false); }

bool isTerminalWindow(gui::Xbp* w) {
  if (!w) return false;
  auto* mark = std::any_cast<std::string>(&w->cargo);
  return mark && *mark == "mcrt";
}

gui::Xbp* defaultOwner() {
  gui::Xbp* w = gui::appWindow();
  if (isTerminalWindow(w) && w->parent()) return w->parent()->parent();
  return w;
}

gui::Size measureLines(const gui::FontSpec& f, std::string_view text) {
  std::string t = library::trim(text);
  if (t.empty() || t.back() != ';') t += ';';
  gui::Size s;
  std::size_t start = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == ';') {
      gui::TextBox b = gui::textBox(f, std::string_view(t).substr(start, i - start));
      s.w = std::max(s.w, b.width);
      s.h += b.height;
      start = i + 1;
    }
  return s;
}

bool NIC() {
  gui::Event e = gui::AppEvent(1);
  if (e.code == gui::kEventNone) return false;
  bool esc = false;
  if (e.isKey(gui::kKeyEsc)) esc = true;
  else gui::dispatch(e);
  for (;;) {
    e = gui::AppEvent(1);
    if (e.code == gui::kEventNone) break;
    gui::dispatch(e);
    if (e.isKey(gui::kKeyEsc)) esc = true;
  }
  return esc;
}

void wireButton(gui::PushButton* b) {
  b->onEnter = [b] { DP(b); };
  b->onLeave = [b] { PP(b); };
  b->onSetFocus = [b] { DP(b); };
  b->onKillFocus = [b] { PP(b); };
  b->onKeyboard = [b](int k) { KEYHANDLER(k, b); };
}

}  // namespace tav::shell

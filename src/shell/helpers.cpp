#include "shell/helpers.h"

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

void KEYHANDLER(int kl, gui::Xbp* o) {
  using namespace gui;
  switch (kl) {
    case kKeyEsc: PostAppEvent(kEventClose, 0, 0, o->parent()); break;
    case kKeyEnter: PostAppEvent(kEventActivate, 0, 0, o); break;
    case kKeyLeft:
    case kKeyUp: PostAppEvent(kEventKeyboard, kKeyTab, 0, o->parent()); break;
    case kKeyRight:
    case kKeyDown: PostAppEvent(kEventKeyboard, kKeyShiftTab, 0, o->parent()); break;
    default: break;
  }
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

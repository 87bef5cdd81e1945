#include "shell/edtstr.h"

#include <algorithm>

#include "platform/core/codepage.h"
#include "library/texts.h"
#include "platform/core/services.h"
#include "shell/helpers.h"

namespace tav::shell {

using namespace tav::literals;
using gui::Point;
using gui::Size;

std::string ORV_EDTSTR(const EdtInit& init, std::string_view title, std::string_view prompt,
                       std::function<bool(const std::string&)> valid, gui::Xbp* parent) {
  gui::initApplication();
  gui::Xbp* owner = parent ? parent : defaultOwner();
  Point op = owner ? owner->position() : Point{};
  Size os = owner ? owner->size() : gui::desktopSize();
  const double cx = op.x + os.w / 2.0, cy = op.y + os.h / 2.0;

  // The result record {text, done}.
  std::string result;
  bool done = false;

  gui::Dialog::Options o;
  o.title = std::string(title);
  o.icon = 104;
  o.alwaysOnTop = true;
  o.fixed = false;
  auto* box = new gui::Dialog(owner, {int(cx), int(cy)}, {300, 200}, o);
  gui::DrawingArea* area = box->drawingArea();
  box->onClose = [&] {
    result.clear();
    done = true;
  };

  const gui::FontSpec promptFont{"Times New Roman", 12};
  const gui::FontSpec fieldFont{"Times New Roman", 12};
  const gui::FontSpec buttonFont{"Arial", 10, true};

  const bool hasPrompt = !prompt.empty();
  Size promptSize = hasPrompt ? measureLines(promptFont, prompt) : Size{};
  const int entryH = gui::textBox(fieldFont, "ŹJjy"_852).height + 10;
  Size label, panel;
  if (hasPrompt) {
    label = {promptSize.w + 10, promptSize.h + 5};
    panel = {label.w + 4, label.h + 4};
  }
  gui::TextBox bt = gui::textBox(buttonFont, "Zapamietaj");
  const Size button{bt.width + 36, bt.height + 10};
  const int minWidth = 2 * button.w + 60;
  if (minWidth > panel.w) {
    int d = minWidth - panel.w;
    panel.w += d;
    label.w += d;
  }
  const Size outer{panel.w + 28, panel.h + 84 + button.h + entryH};
  box->setMinSize(outer);
  box->setMaxSize(outer);
  box->setSize(outer);
  box->setPosition({int(cx - outer.w / 2.0), int(cy - outer.h / 2.0)});
  const Size client = area->size();

  if (hasPrompt) {
    auto* p = new gui::Static(area, {10, client.h - panel.h - 10}, panel, gui::Static::RaisedBox);
    p->setColorBG(gui::bodyColor());
    auto* t = new gui::Static(p, {2, 2}, label, gui::Static::Text,
                              gui::Static::kAlignCenter | gui::Static::kWordBreak);
    t->setFont(promptFont);
    t->setColorBG(gui::bodyColor());
    std::string shown(prompt);
    std::replace(shown.begin(), shown.end(), ';', '\r');
    t->setCaption(shown);
  }

  auto* field = new gui::Sle(area, {10, button.h + 20}, {panel.w, entryH}, init.maxLen);
  field->setFont(fieldFont);
  field->setText(init.text);
  field->onKeyboard = [&](int k) {  // KLAWISZE
    if (k == gui::kKeyEnter) {
      result = field->text();
      done = true;
    }
  };
  field->show();

  const int gap = (client.w - 2 * button.w) / 3;
  auto makeButton = [&](Point at, std::string_view caption) {
    auto* b = new gui::PushButton(area, at, button, caption);
    b->setFont(buttonFont);
    b->setColorBG(gui::systemColor(gui::kSysButtonFace));
    b->setColorFG(gui::systemColor(gui::kSysButtonText));
    b->setTabStop(true);
    b->onKeyboard = [b](int k) { dialogButtonKeys(k, b); };
    b->show();
    return b;
  };
  auto* keep = makeButton({gap, 10}, "Zapamiętaj"_852);
  keep->onActivate = [&] {
    result = field->text();
    done = true;
  };
  auto* cancel = makeButton({2 * gap + button.w, 10}, "Rezygnuję"_852);
  cancel->onActivate = [&] {
    result.clear();
    done = true;
  };

  box->show();
  box->setFocus();
  field->setFocus();
  gui::PostAppEvent(gui::kEventLbClick, 0, 0, field);

  for (;;) {
    gui::Event e = gui::AppEvent();
    gui::dispatch(e);
    if (e.isKey(gui::kKeyEsc)) {
      result.clear();
      break;
    }
    if (!done) continue;
    if (!library::isBlank(result) && valid && !valid(result)) {
      QPalette before = field->palette();
      field->setColorBG(gui::errorColor());
      field->repaint();
      tone(500, 1);
      pauseHundredths(20);
      done = false;
      field->setPalette(before);
      continue;
    }
    break;
  }
  box->destroy();
  return result;
}

}  // namespace tav::shell

#include "platform/gui/alert.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/core/services.h"
#include "platform/gui/events.h"
#include "platform/gui/text.h"

namespace tav::gui {

namespace {
AlertHook& hook() {
  static AlertHook h;
  return h;
}

class GuiTimeServices : public TimeServices {
 public:
  void tone(int, double) override { QApplication::beep(); }
};
}  // namespace

AlertHook setAlertHook(AlertHook h) {
  AlertHook old = std::move(hook());
  hook() = std::move(h);
  return old;
}

void alertBox(std::string_view text) {
  if (hook()) {
    hook()(std::string(text));
    return;
  }
  initApplication();
  QMessageBox box(QMessageBox::Warning, QString(), qs(text), QMessageBox::Ok);
  box.exec();
}

void installGuiTone() {
  static GuiTimeServices services;
  setTimeServices(&services);
}

}  // namespace tav::gui

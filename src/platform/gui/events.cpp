#include "platform/gui/events.h"

#include <clocale>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <deque>

#include "platform/core/codepage.h"
#include "platform/gui/xbp.h"

void tavInitGuiResources();

namespace tav::gui {

namespace {

std::deque<Event>& queue() {
  static std::deque<Event> q;
  return q;
}

std::function<void(int)>& appEventProbe() {
  static std::function<void(int)> p;
  return p;
}

QPointer<QWidget>& appWindowRef() {
  static QPointer<QWidget> w;
  return w;
}

}  // namespace

Xbp* Event::object() const { return target ? xbpOf(target.data()) : nullptr; }

int keyCode(const QKeyEvent& e) {
  const auto mods = e.modifiers();
  const int k = e.key();
  const bool shift = mods & Qt::ShiftModifier;
  switch (k) {
    case Qt::Key_Escape: return kKeyEsc;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyEnter;
    case Qt::Key_Tab: return shift ? kKeyShiftTab : kKeyTab;
    case Qt::Key_Backtab: return kKeyShiftTab;
    case Qt::Key_Backspace: return kKeyBackspace;
    default: break;
  }
  int vk = 0;
  switch (k) {
    case Qt::Key_PageUp: vk = 0x21; break;
    case Qt::Key_PageDown: vk = 0x22; break;
    case Qt::Key_End: vk = 0x23; break;
    case Qt::Key_Home: vk = 0x24; break;
    case Qt::Key_Left: vk = 0x25; break;
    case Qt::Key_Up: vk = 0x26; break;
    case Qt::Key_Right: vk = 0x27; break;
    case Qt::Key_Down: vk = 0x28; break;
    case Qt::Key_Insert: vk = 0x2D; break;
    case Qt::Key_Delete: vk = 0x2E; break;
    default:
      if (k >= Qt::Key_F1 && k <= Qt::Key_F24) vk = 0x70 + (k - Qt::Key_F1);
      break;
  }
  if (vk) {
    int flags = 0x10000;
    if (shift) flags |= 0x20000;
    if (mods & Qt::AltModifier) flags |= 0x40000;
    if (mods & Qt::ControlModifier) flags |= 0x80000;
    return flags + vk;
  }
  if ((mods & Qt::AltModifier) && k >= Qt::Key_A && k <= Qt::Key_Z)
    return 0x50000 + ('A' + (k - Qt::Key_A));
  if ((mods & Qt::ControlModifier) && k >= Qt::Key_A && k <= Qt::Key_Z) return 1 + (k - Qt::Key_A);
  const QString t = e.text();
  if (t.size() == 1 && t[0].unicode() >= 32) {
    int b = cp::unicodeToCp852(t[0].unicode());
    return b < 0 ? 0 : b;
  }
  if (k == Qt::Key_Space) return kKeySpace;
  return 0;
}

void PostAppEvent(Event e) {
  e.hasTarget = e.hasTarget || !e.target.isNull();
  queue().push_back(std::move(e));
  if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
}

void PostAppEvent(int code, long p1, long p2, Xbp* target) {
  Event e;
  e.code = code;
  e.p1 = p1;
  e.p2 = p2;
  e.target = target ? target->widget() : nullptr;
  PostAppEvent(std::move(e));
}

Event AppEvent(int timeoutHundredths) {
  initApplication();
  if (appEventProbe()) appEventProbe()(timeoutHundredths);
  const bool noTimeout = timeoutHundredths < 0;
  QDeadlineTimer deadline(noTimeout ? 0 : qint64(timeoutHundredths) * 10, Qt::PreciseTimer);
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (;;) {
    // Serve what Qt has ready first, so that queued key presses and clicks are seen.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    while (!queue().empty()) {
      Event e = std::move(queue().front());
      queue().pop_front();
      if (e.hasTarget && e.target.isNull()) continue;  // its window is gone
      return e;
    }
    if (!noTimeout) {
      if (deadline.hasExpired()) return {};
      wake.start(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void dispatch(const Event& e) {
  if (Xbp* o = e.object()) o->handleEvent(e);
}

std::size_t pendingEvents() { return queue().size(); }
void clearEvents() { queue().clear(); }
void setAppEventProbe(std::function<void(int)> probe) { appEventProbe() = std::move(probe); }

void initApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "instalator";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  // Qt takes the locale from the environment; numbers in tables, keys and reports are
  // always written and read with a decimal point, whatever the user's locale says.
  std::setlocale(LC_NUMERIC, "C");
  tavInitGuiResources();
}

void setAppWindow(Xbp* w) { appWindowRef() = w ? w->widget() : nullptr; }
Xbp* appWindow() {
  QWidget* w = appWindowRef().data();
  return w ? xbpOf(w) : nullptr;
}

}  // namespace tav::gui

#pragma once
// Helpers of the GUI tests: the application, key presses as Qt delivers them, actions run
// from inside a screen's loop, screenshots and recording time services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/services.h"
#include "platform/gui/events.h"
#include "platform/gui/xbp.h"

namespace tav::gui::testing {

// The widget that receives keys now: the focus widget of the window shown last.
inline QWidget* keyReceiver() {
  if (Xbp* top = topWindow()) {
    QWidget* w = top->widget()->focusWidget();
    return w ? w : top->widget();
  }
  if (QWidget* w = QApplication::focusWidget()) return w;
  return QApplication::activeWindow();
}

// Posts a key press and release to w (default: the focus widget), as the keyboard would.
inline void pressKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QString text = {},
                     QWidget* w = nullptr) {
  if (!w) w = keyReceiver();
  ASSERT_NE(w, nullptr) << "no widget takes keys";
  if (text.isEmpty()) {
    if (key == Qt::Key_Return) text = "\r";
    else if (key == Qt::Key_Escape) text = QString(QChar(27));
    else if (key == Qt::Key_Space) text = " ";
    else if (key >= Qt::Key_A && key <= Qt::Key_Z && !(mods & (Qt::AltModifier | Qt::ControlModifier)))
      text = QString(QChar((mods & Qt::ShiftModifier) ? key : key + 32));
  }
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, mods, text));
  QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
}

// Types a text (UTF-8) into the focus widget.
inline void typeText(const QString& s) {
  for (QChar c : s) {
    int key = c.toUpper().unicode();
    if (key < 'A' || key > 'Z') key = c.unicode() == ' ' ? Qt::Key_Space : 0;
    pressKey(key, Qt::NoModifier, QString(c));
  }
}

// Runs f once the next loop of the program serves Qt's events (inside a screen's loop).
inline void soon(std::function<void()> f, int ms = 0) {
  QTimer::singleShot(ms, qApp, std::move(f));
}

// The visible top-level dialog with that title (UTF-8), or nullptr.
inline Dialog* findDialog(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title)
      if (auto* d = dynamic_cast<Dialog*>(w)) return d;
  return nullptr;
}

// Runs f once cond holds, looking every 10 ms for at most twenty seconds (tests run side by
// side, so no fixed delay is safe).
inline void waitFor(std::function<bool()> cond, std::function<void()> f, std::string what = "",
                    int tries = 2000) {
  QTimer::singleShot(10, qApp, [=] {
    if (cond()) f();
    else if (tries > 0) waitFor(cond, f, what, tries - 1);
    else {
      std::string shown;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown += " [" + w->windowTitle().toStdString() + "]";
      ADD_FAILURE() << "still waiting for " << what << "; shown:" << shown;
    }
  });
}

// Runs f with the dialog of that title (UTF-8) once it is the window the keyboard goes to
// and its loop has served what it posted to itself when it started.
inline void whenDialog(const QString& title, std::function<void(Dialog*)> f) {
  waitFor([title] {
            return pendingEvents() == 0 && topWindow() &&
                   topWindow()->widget()->windowTitle() == title;
          },
          [f] { f(dynamic_cast<Dialog*>(topWindow())); }, "dialog " + title.toStdString());
}

// Runs f once the dialog is gone (destroyed or hidden).
inline void whenGone(Dialog* d, std::function<void()> f) {
  QPointer<QWidget> w(d);
  waitFor([w] { return !w || !w->isVisible(); }, f, "a dialog to close");
}

template <class T>
std::vector<T*> findAll(QWidget* root) {
  std::vector<T*> out;
  for (T* t : root->findChildren<T*>()) out.push_back(t);
  return out;
}

// Saves a screenshot as <build>/screenshots/<name>.png.
inline void screenshot(QWidget* w, const std::string& name) {
  QDir().mkpath(TAV_BINARY_DIR "/screenshots");
  QString path = QString(TAV_BINARY_DIR "/screenshots/") + QString::fromStdString(name) + ".png";
  EXPECT_TRUE(w->grab().save(path)) << path.toStdString();
}

// Time services that record pauses and tones and let the clock jump ahead.
class RecordingTime : public TimeServices {
 public:
  void pause(int h) override { pauses.push_back(h); }
  void tone(int f, double d) override { tones.emplace_back(f, d); }
  std::chrono::system_clock::time_point now() override {
    return std::chrono::system_clock::now() + ahead;
  }
  std::vector<int> pauses;
  std::vector<std::pair<int, double>> tones;
  std::chrono::seconds ahead{0};
};

// Fixture of the GUI tests: the application, an empty queue, a 1024 x 768 desktop.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initApplication();
    // A screen left waiting by a failed test ends the test program instead of hanging it.
    watchdog_ = new QTimer(qApp);
    watchdog_->setSingleShot(true);
    QObject::connect(watchdog_, &QTimer::timeout, [] {
      std::fprintf(stderr, "test still waiting after 60 s: ended\n");
      std::_Exit(3);
    });
    watchdog_->start(60000);
    setDesktopSize({1024, 768});
    QCoreApplication::processEvents();
    clearEvents();
  }
  void TearDown() override {
    std::vector<QPointer<QWidget>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<Dialog*>(w)) dialogs.emplace_back(w);
    for (auto& w : dialogs) delete w.data();
    QCoreApplication::processEvents();
    clearEvents();
    setAppWindow(nullptr);
    delete watchdog_;
  }
  QTimer* watchdog_ = nullptr;
};

}  // namespace tav::gui::testing

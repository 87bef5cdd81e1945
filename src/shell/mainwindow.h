#pragma once
// The main window: a fixed dialog with the bitmap and five push buttons.
#include <functional>
#include <vector>

#include "platform/gui/xbp.h"

namespace tav::shell {

// The screens that the two working buttons lay over the main window.
struct Screens {
  std::function<void(gui::Dialog* window)> upgrade;        // "Aktualizacja programu"
  std::function<void(gui::Dialog* window)> firstInstall;   // "Pierwsza instalacja programu"
};

class MainWindow {
 public:
  // Builds the window (shown) and makes it the application window.
  explicit MainWindow(Screens screens);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Runs the event loop until the close event of this window or "Zakończ instalację";
  // then destroys the window.
  void run();

  gui::Dialog* dialog() const { return window_; }
  gui::Static* bitmap() const { return bitmap_; }
  // The five buttons in creation (Tab) order.
  const std::vector<gui::PushButton*>& buttons() const { return buttons_; }
  bool koniec() const { return koniec_; }

 private:
  void work(gui::PushButton* b, const std::function<void(gui::Dialog*)>& screen);

  Screens screens_;
  gui::Dialog* window_ = nullptr;
  gui::Static* bitmap_ = nullptr;
  std::vector<gui::PushButton*> buttons_;
  bool koniec_ = false;
};

}  // namespace tav::shell

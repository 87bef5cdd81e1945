#include "shell/mainwindow.h"

#include "platform/core/codepage.h"
#include "shell/helpers.h"
#include "shell/runwide.h"

namespace tav::shell {

using namespace tav::literals;
using gui::Point;
using gui::Size;

MainWindow::MainWindow(Screens screens) : screens_(std::move(screens)) {
  gui::initApplication();
  // The dialog, centred on the desktop.
  const Size outer{630, 260};
  const Size desk = gui::desktopSize();
  gui::Dialog::Options o;
  o.title = std::string("Instalacja programu TAV wersja "_852) + rw().wersja_p;
  o.icon = 100;
  o.fixed = true;
  window_ = new gui::Dialog(nullptr, {(desk.w - outer.w) / 2, (desk.h - outer.h) / 2}, outer, o);
  gui::DrawingArea* dra = window_->drawingArea();
  // The drawing area's colours and font.
  dra->setColorBG(gui::bodyColor());
  dra->setColorFG(gui::paletteColor(gui::kClrDarkGray));
  dra->setFont({"Arial", 10});
  // The application window.
  gui::setAppWindow(window_);
  // The button font.
  const gui::FontSpec buttonFont{"Arial", rw().fh12};
  // Layout values.
  const Size area = dra->size();
  const int W = area.w, H = area.h;
  const int r = rw().h_org / 12;
  const int b = int(0.4 * W);
  const double half = r / 2.0;
  // The bitmap area.
  bitmap_ = new gui::Static(dra, {b + 2 * r, H / 2 - r}, {W - b - 3 * r, H / 2}, gui::Static::Bitmap);
  bitmap_->setBitmap(200);
  // The buttons, in Tab order.
  struct Def {
    std::string_view caption;
    Point at;
    int action;  // 0 none, 1 upgrade, 2 first installation, 3 end
  };
  const Def defs[] = {
      {"Napraw Bazę danych"_852, {r, r}, 0},
      {"Napraw instalację Programu"_852, {r, int(r + 3 * half)}, 0},
      {"Aktualizacja programu"_852, {r, int(r + 6 * half)}, 1},
      {"Pierwsza instalacja programu"_852, {r, int(r + 9 * half)}, 2},
      {"Zakończ instalację"_852, {b + 3 * r, r}, 3},
  };
  for (const Def& d : defs) {
    auto* btn = new gui::PushButton(dra, d.at, {b, r}, d.caption);
    btn->setFont(buttonFont);
    btn->setColorBG(gui::systemColor(gui::kSysButtonFace));
    btn->setColorFG(gui::systemColor(gui::kSysButtonText));
    btn->setTabStop(true);
    wireButton(btn);
    switch (d.action) {
      case 1: btn->onActivate = [this, btn] { work(btn, screens_.upgrade); }; break;
      case 2: btn->onActivate = [this, btn] { work(btn, screens_.firstInstall); }; break;
      case 3: btn->onActivate = [this] { koniec_ = true; }; break;
      default: break;
    }
    btn->show();
    buttons_.push_back(btn);
  }
  // Shown, with the focus on "Aktualizacja programu".
  window_->show();
  buttons_[2]->setFocus();
}

MainWindow::~MainWindow() {
  if (window_) window_->destroy();
}

void MainWindow::work(gui::PushButton* b, const std::function<void(gui::Dialog*)>& screen) {
  gui::DrawingArea* dra = window_->drawingArea();
  dra->disable();
  if (screen) screen(window_);
  koniec_ = false;
  dra->enable();
  b->setFocus();
}

void MainWindow::run() {
  for (;;) {
    gui::Event e = gui::AppEvent();
    gui::dispatch(e);
    if (koniec_) break;
    // A close event ends this loop only when it is aimed at this window.
    if (e.code == gui::kEventClose && e.target && e.target->window() == window_->widget()) break;
  }
  window_->destroy();
  window_ = nullptr;
}

}  // namespace tav::shell

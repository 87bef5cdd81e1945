#include "shell/licznik.h"

#include <chrono>
#include <cmath>

#include "platform/core/services.h"
#include "platform/core/work_tick.h"
#include "shell/helpers.h"
#include "shell/runwide.h"

namespace tav::shell {

namespace {

LicznikFrame& frame() { return rw().licznik; }

QColor barColor() { return gui::systemColor(gui::kSysButtonFace); }

void draw(LicznikFrame& f) {
  if (!f.group()) return;
  f.bar->fillBox({1, 1}, {std::min(f.last, f.barW), f.barH}, gui::paletteColor(gui::kClrPink));
}

void setCaption(LicznikFrame& f, std::string_view caption) {
  if (!caption.empty() && f.group()) f.group()->setCaption(caption);
}

}  // namespace

gui::GroupBox* LicznikFrame::group() const { return box ? static_cast<gui::GroupBox*>(gui::xbpOf(box)) : nullptr; }

int licznikFilled(double count, int barWidth, double max) {
  if (max <= 0 || count > max) return -1;
  return int(std::floor(count * barWidth / max + 0.5));
}

void LICZNIK(gui::Point pos, int width, double max, std::string_view caption, gui::Xbp* parent) {
  LicznikFrame& f = frame();
  const int fh8 = rw().fh8;
  gui::FontSpec font{"Times New Roman", fh8, false, true, 238, 1};
  f.count = 0;
  f.last = 0;
  f.max = max;
  f.pos = pos;
  f.size = {width, 60 * fh8 / 8};
  auto* box = new gui::GroupBox(parent, f.pos, f.size, caption);
  box->setFont(font);
  box->setCaptionColor(gui::paletteColor(gui::kClrBlue));
  const int m = f.size.h / 5;
  f.barX = f.barY = m;
  const gui::Size bar{width - 2 * m, f.size.h - 3 * m};
  f.bar = new gui::Static(box, {m, m}, bar, gui::Static::RaisedBox);
  f.bar->setColorBG(barColor());
  f.barW = bar.w - 2;
  f.barH = bar.h - 2;
  f.box = box;
}

void LICZNIK(std::string_view command, double max, std::string_view caption) {
  LicznikFrame& f = frame();
  if (command == "DEL") {
    if (gui::GroupBox* g = f.group()) g->destroy();
    f.box = nullptr;
    f.bar = nullptr;
    return;
  }
  if (command != "NEW") {
    // A text other than NEW and DEL is taken as the caption.
    if (gui::GroupBox* g = f.group()) g->setCaption(command);
    return;
  }
  f.max = max;
  f.count = 0;
  f.last = 0;
  if (f.group()) f.bar->fillBox({1, 1}, {0, 0}, QColor());  // empty bar
  setCaption(f, caption);
}

void LICZNIK() { LICZNIK(1.0); }

void LICZNIK(double n, std::string_view caption) {
  LicznikFrame& f = frame();
  setCaption(f, caption);
  f.count += n;
  int filled = licznikFilled(f.count, f.barW, f.max);
  if (filled <= f.last) return;
  f.last = filled;
  draw(f);
}

library::Progress& licznikProgress() {
  class Frame : public library::Progress {
   public:
    void restart(double total, std::string_view caption) override { LICZNIK("NEW", total, caption); }
    void advance() override { LICZNIK(); }
    // The window's events run at most every 0.1 s of the clock in force (Esc means nothing
    // here); a window kept alive moves its clock.
    void busy() override {
      workTickCheck();
      const auto now = timeServices().now();
      if (now >= served_ && now - served_ < std::chrono::milliseconds(100)) return;
      served_ = now;
      NIC();
    }

   private:
    std::chrono::system_clock::time_point served_{};
  };
  static Frame frame;
  return frame;
}

LicznikState licznikState() {
  LicznikFrame& f = frame();
  return {f.group(), f.group() ? f.bar : nullptr, f.count, f.max, f.last, f.barW, f.barH};
}

}  // namespace tav::shell

/*
 * Builds and drives a borderless progress window laid over a caller's client area. PREPARE_INS
 * creates the dialog, title box, progress frame, labels and value fields, and records the dialog,
 * its drawing area and the five value fields in a ProgressWindow. OPISY and refreshClock rewrite
 * those fields through the stored pointers and do nothing once the window is gone. WindowKeptAlive
 * ties a work tick to the same ProgressWindow, and destroyProgressWindow empties it again.
 */
#include "engine/progress_window.h"

#include <QLabel>
#include <QPointer>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/time_estimate.h"
#include "platform/core/codepage.h"
#include "platform/core/services.h"
#include "shell/licznik.h"
#include "shell/runwide.h"
#include "tables/table_access.h"

namespace tav::engine {

using namespace tav::literals;

namespace {

// Rounds to the nearest whole pixel, halves away from zero, so 2.5 becomes 3.
int px(double v) { return int(std::lround(v)); }

std::string clockText() {
  std::tm t = localNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// The client area of the calling screen: a dialog's drawing area, or the object itself.
QWidget* clientOf(gui::Xbp* parent) {
  // A dialog's children live on its drawing area, so the window is laid over that and not over the
  // frame.
  if (auto* d = dynamic_cast<gui::Dialog*>(parent)) return d->drawingArea();
  return parent->widget();
}

void align(gui::Static* s, Qt::Alignment a) { static_cast<QLabel*>(s)->setAlignment(a); }

}  // namespace

void PREPARE_INS(gui::Xbp* parentWindow, ProgressWindow& w, std::string_view firmTitle) {
  const shell::RunWide& r = shell::rw();
  QWidget* client = clientOf(parentWindow);
  const double W = client->width();
  const double H = client->height();

  // A window without title bar and border over the calling screen's drawing area, on top
  // and not in the task list.
  gui::Dialog::Options o;
  o.alwaysOnTop = true;
  o.taskList = false;
  // The frame allowance is added so that the new dialog's drawing area comes out as large as the
  // caller's client area.
  auto* dlg = new gui::Dialog(parentWindow, {0, 0},
                              {px(W) + gui::kFrameAllowance.w, px(H) + gui::kFrameAllowance.h}, o);
  dlg->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  dlg->move(client->mapToGlobal(QPoint(0, 0)));
  dlg->show();
  dlg->setFocus();

  const gui::FontSpec titleFont{"Times New Roman", r.fh12, true, false, 238, 0};
  const gui::FontSpec labelFont{"Times New Roman", r.fh8, false, false, 238, 1};
  const gui::FontSpec valueFont{"Courier New", r.fh12, true, false, 238, 1};

  gui::DrawingArea* area = dlg->drawingArea();
  area->setColorBG(gui::bodyColor());
  area->setColorFG(gui::paletteColor(gui::kClrDarkGray));
  area->setFont(gui::compoundFont("8.Arial"));

  // With H = 300: u = 20, K = 60, rr = 16, so the rows lie at 204, 172, 140 and 108, two row
  // heights apart, the first highest.
  const double u = H / 15;
  const double K = 3 * u;
  const double rr = (H - 7 * u) / 10;
  const double rows[4] = {K + 9 * rr, K + 7 * rr, K + 5 * rr, K + 3 * rr};

  // The title box with the title inside (the area's first child).
  auto* box = new gui::Static(area, {15, px(H - 3 * u)}, {px(W - 30), px(2 * u)},
                              gui::Static::RaisedBox);
  box->setColorBG(gui::systemColor(gui::kSysButtonFace));
  auto* title = new gui::Static(box, {2, 2}, {px(W - 34), px(2 * u - 4)}, gui::Static::Text,
                                gui::Static::kAlignCenter);
  title->setFont(titleFont);
  title->setColorFG(gui::paletteColor(gui::kClrBlue));
  align(title, Qt::AlignCenter);
  title->setCaption("Instalacja programu TAV (wersja " + r.wersja_p + ")");

  // The progress frame (the second).
  shell::LICZNIK({10, 10}, px(W - 20), 10, "Czynności przygotowawcze..."_852, area);

  // The labels (the third to the seventh).
  auto label = [&](double x, double y, double width, std::string_view text) {
    auto* s = new gui::Static(area, {px(x), px(y)}, {px(width), px(rr)}, gui::Static::Text,
                              gui::Static::kAlignRight);
    s->setFont(labelFont);
    align(s, Qt::AlignRight | Qt::AlignVCenter);
    s->setCaption(text);
  };
  label(15, rows[0], W / 4, "Nazwa firmy: "_852);
  label(15, rows[1], W / 4, "Aktualna godzina: "_852);
  label(15, rows[2], W / 4, "Koniec instalacji za minut: "_852);
  label(15, rows[3], W / 4, "Czyli o godz.: "_852);
  label(15 + W / 2, rows[3], 0.15 * W, "Pozostało firm: "_852);

  // The value fields (the eighth to the twelfth).
  auto value = [&](double x, double y, double width, std::string_view text) {
    // A value field is 1.4 row heights tall and starts 0.2 below its label, so both share the
    // centre y + 0.5 rr.
    auto* s = new gui::Static(area, {px(x), px(y - 0.2 * rr)}, {px(width), px(1.4 * rr)},
                              gui::Static::Text, gui::Static::kAlignLeft);
    s->setFont(valueFont);
    s->setColorFG(gui::paletteColor(gui::kClrBlue));
    align(s, Qt::AlignLeft | Qt::AlignVCenter);
    s->setCaption(text);
    return s;
  };
  // The value column starts six pixels past the labels' edge 15 + W/4 and ends at W - 15; with W =
  // 400 it runs from 121 to 385.
  const double valueX = 21 + W / 4;
  const double valueW = 0.75 * W - 36;
  w.values[0] = value(valueX, rows[0], valueW, firmTitle);
  w.values[1] = value(valueX, rows[1], valueW, "?");
  w.values[2] = value(valueX, rows[2], valueW, "?");
  w.values[3] = value(valueX, rows[3], 0.15 * W, "?");
  // With W = 400 the firms-left field starts at 275, right after its label, and is 88 wide.
  w.values[4] = value(15 + 0.65 * W, rows[3], valueW / 3, " ");

  dlg->show();
  // The dialog is recorded only after every child exists, so exists() stays false until the window
  // is complete.
  w.oPrg = dlg;
  w.oOpisy = area;
}

void OPISY(ProgressWindow& w, std::optional<std::string_view> firmCaption,
           std::optional<std::string_view> timeCaption, std::optional<std::string_view> remainingCaption) {
  if (!w.exists()) return;
  w.values[1]->setCaption(clockText());
  if (firmCaption) w.values[0]->setCaption(*firmCaption);
  if (remainingCaption) w.values[4]->setCaption(*remainingCaption);
  if (timeCaption) w.values[2]->setCaption(*timeCaption);
  // No end time while the remaining time is unknown (an end time kept from before would lie
  // in the past by now).
  const std::string remaining = w.values[2]->caption();
  // The end time uses the field as just updated, so a remaining time passed in this call counts at
  // once.
  w.values[3]->setCaption(remaining == "?" ? std::string("?") : G1_P_G2(clockText(), remaining));
}

void refreshClock(ProgressWindow& w) {
  if (w.exists()) w.values[1]->setCaption(clockText());
}

// The tick holds w by reference, so the ProgressWindow must outlive this object.
WindowKeptAlive::WindowKeptAlive(ProgressWindow& w)
    : tick_([&w] {
        tables::runEventPump();
        refreshClock(w);
      }) {}

void destroyProgressWindow(ProgressWindow& w) {
  shell::LICZNIK("DEL");
  if (w.oPrg) w.oPrg->destroy();
  // An empty ProgressWindow makes exists() false, so later OPISY and refreshClock calls do
  // nothing.
  w = ProgressWindow();
}

}  // namespace tav::engine

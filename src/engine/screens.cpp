/*
 * Builds the two installation screens over the main window and runs each with its own event loop.
 * Both share a Layout taken from the main window's drawing area, a cover dialog, two push buttons
 * and a folder picker per entry field. A local koniec flag, set by the buttons and by the workers'
 * outcome, ends the loop, as does any close event. Workers and pickers get their services from
 * screenServices(), and a hook sees the finished ScreenParts before the loop starts.
 */
#include "engine/screens.h"

#include <QPushButton>
#include <cmath>

#include "platform/core/settings.h"
#include "engine/first_install_sequence.h"
#include "engine/upgrade_sequence.h"
#include "platform/core/codepage.h"
#include "platform/gui/events.h"
#include "platform/gui/resources.h"
#include "shell/dirselect.h"
#include "shell/helpers.h"
#include "shell/runwide.h"

namespace tav::engine {

using namespace tav::literals;
using gui::Point;
using gui::Size;

namespace {

// Function-local statics, so a test can set them before any screen runs without depending on
// initialisation order.
std::function<InstallServices()>& servicesMaker() {
  static std::function<InstallServices()> make;
  return make;
}
std::function<void(const ScreenParts&)>& shownHook() {
  static std::function<void(const ScreenParts&)> hook;
  return hook;
}

InstallServices screenServices() {
  // The maker is called afresh on every use, so a replacement takes effect at the next action.
  return servicesMaker() ? servicesMaker()() : realInstallServices();
}

// Fractional layout values go to the toolkit rounded to whole pixels.
int px(double v) { return int(std::lround(v)); }

// The layout shared by both screens, from the main window's drawing area.
struct Layout {
  double W = 0, H = 0;
  int m = 0;         // margin: the whole part of H / 12
  int bw = 0;        // button width: the whole part of 0.4 W
  double bh = 0;     // button height: h_org / 12
  double gh = 0;     // group height: 2 bh
  double gw = 0;     // group width: W - 2m
  double e = 0;      // field height and picker side: max(0.4 gh, fh11 + 9)
  double ew = 0;     // field width: gw - 2e
};

Layout layoutOf(gui::Dialog* window) {
  const auto& r = shell::rw();
  Layout l;
  Size a = window->drawingArea()->size();
  l.W = a.w;
  l.H = a.h;
  // Margin and button width are truncated, and the button height comes from h_org, not the area.
  // With a 640 by 480 area and h_org = 480: m = 40, bw = 256, bh = 40, gh = 80, gw = 560.
  l.m = int(l.H / 12);
  l.bw = int(l.W * 0.4);
  l.bh = r.h_org / 12.0;
  l.gh = 2 * l.bh;
  l.gw = l.W - 2 * l.m;
  // The field is never lower than the font height plus nine: with gh = 80 and fh11 = 20, e =
  // max(32, 29) = 32 and ew = 560 - 64 = 496.
  l.e = std::max(l.gh * 0.4, double(r.fh11 + 9));
  l.ew = l.gw - 2 * l.e;
  return l;
}

// A borderless dialog without title bar exactly over the main window's drawing area.
gui::Dialog* coverDialog(gui::Dialog* window, const Layout& l) {
  gui::Dialog::Options o;
  o.alwaysOnTop = true;
  o.taskList = false;
  auto* dlg = new gui::Dialog(window, {0, 0},
                              {px(l.W) + gui::kFrameAllowance.w, px(l.H) + gui::kFrameAllowance.h}, o);
  dlg->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  dlg->move(window->drawingArea()->mapToGlobal(QPoint(0, 0)));
  dlg->drawingArea()->setColorBG(gui::bodyColor());
  dlg->drawingArea()->setFont({"Times New Roman", shell::rw().fh11, false, false, 238, 0});
  dlg->show();
  dlg->setFocus();
  return dlg;
}

gui::PushButton* pushButton(gui::Xbp* parent, Point at, Size size, std::string_view caption) {
  auto* b = new gui::PushButton(parent, at, size, caption);
  b->setFont({"Arial", shell::rw().fh12, false, false, 238, 0});
  b->setColorBG(gui::systemColor(gui::kSysButtonFace));
  b->setColorFG(gui::systemColor(gui::kSysButtonText));
  b->setTabStop(true);
  shell::wireButton(b);
  b->show();
  return b;
}

gui::GroupBox* groupBox(gui::Xbp* parent, Point at, Size size, std::string_view caption) {
  auto* g = new gui::GroupBox(parent, at, size, caption);
  g->setFont({"Times New Roman", shell::rw().fh9, false, true, 238, 0});
  g->show();
  return g;
}

gui::Sle* entryField(gui::Xbp* group, const Layout& l, std::string_view text) {
  auto* s = new gui::Sle(group, {4, 4}, {px(l.ew), px(l.e)}, 128);
  s->setFont({"Times New Roman", shell::rw().fh11, false, false, 238, 0});
  s->setColorBG(gui::systemColor(gui::kSysEntryBackground));
  s->setTabStop(true);
  s->setText(text);
  s->show();
  return s;
}

// The folder-picker button beside a field: icon 2105, 2106 while the pointer is over it.
gui::PushButton* pickerButton(gui::Xbp* group, const Layout& l) {
  // The picker sits half a side past the field: with ew = 496 and e = 32 it spans 516 to 548,
  // inside the 560-wide group.
  auto* b = new gui::PushButton(group, {px(4 + l.ew + l.e / 2), 4}, {px(l.e), px(l.e)}, "");
  b->setColorBG(gui::systemColor(gui::kSysButtonFace));
  b->setTabStop(true);
  // The icon takes 70 % of the button side, which is 22 pixels for e = 32.
  const int side = px(0.7 * l.e);
  b->setIconSize(QSize(side, side));
  b->setIcon(gui::resourceIcon(2105));
  b->onEnter = [b] { b->setIcon(gui::resourceIcon(2106)); };
  b->onLeave = [b] { b->setIcon(gui::resourceIcon(2105)); };
  b->show();
  return b;
}

// The screen's loop: every event to its target, until a close event (whichever window it
// is meant for) or the done flag.
void runLoop(const bool& koniec) {
  for (;;) {
    gui::Event e = gui::AppEvent();
    gui::dispatch(e);
    // The flag is checked after dispatching, so a handler that sets it ends the loop with its own
    // event.
    if (koniec) break;
    if (e.code == gui::kEventClose) break;
  }
}

// The two push buttons of both screens: "Poprzedni ekran" ends the screen, "Zainstaluj
// Program" runs `work` with the screen disabled.
void screenButtons(ScreenParts& p, const Layout& l, bool& koniec, std::function<void()> work) {
  gui::DrawingArea* area = p.dialog->drawingArea();
  // Zainstaluj starts at the left margin and Poprzedni ends at the right one; with W = 640, m = 40
  // and bw = 256 they start at 40 and 344.
  p.poprzedni = pushButton(area, {px(l.W - l.m - l.bw), l.m}, {l.bw, px(l.bh)}, "Poprzedni ekran"_852);
  // koniec is held by reference; the screen function destroys the dialog before that local goes
  // out of scope.
  p.poprzedni->onActivate = [&koniec] { koniec = true; };
  p.zainstaluj = pushButton(area, {l.m, l.m}, {l.bw, px(l.bh)}, "Zainstaluj Program"_852);
  p.zainstaluj->onActivate = [dlg = p.dialog, work = std::move(work)] {
    // The screen is disabled during the work so its buttons cannot start a second run.
    dlg->disable();
    work();
    dlg->enable();
  };
}

// The picker button's action: the picker fills the field; the screen stays open.
void pickerAction(gui::PushButton* button, gui::Dialog* dlg, gui::Sle* field, bool& koniec);

void closeScreen(gui::Dialog* dlg) {
  shell::ORVDIRSELECT("CLOSE");
  dlg->destroy();
}

}  // namespace

void setScreenServices(std::function<InstallServices()> make) { servicesMaker() = std::move(make); }
void setScreenShownHook(std::function<void(const ScreenParts&)> hook) { shownHook() = std::move(hook); }

void WEZ_KAT(gui::Dialog* dialog, gui::Sle* folderField, const InstallServices& s) {
  std::string start = folderField->text();
  if (start.empty()) start = "C:\\";
  std::string chosen = s.pickFolder(start);
  // An empty result, such as a cancelled pick, leaves the field unchanged.
  if (!chosen.empty()) folderField->setText(chosen);
  dialog->setFocus();
}

namespace {

void pickerAction(gui::PushButton* button, gui::Dialog* dlg, gui::Sle* field, bool& koniec) {
  button->onActivate = [dlg, field, &koniec] {
    dlg->disable();
    WEZ_KAT(dlg, field, screenServices());
    // A pick never ends the screen: the flag is cleared whatever happened while the picker ran.
    koniec = false;
    dlg->enable();
  };
}

}  // namespace

void UPGRADE(gui::Dialog* window) {
  auto& r = shell::rw();
  const Layout l = layoutOf(window);
  ScreenParts p;
  bool koniec = false;
  p.dialog = coverDialog(window, l);
  gui::DrawingArea* area = p.dialog->drawingArea();

  screenButtons(p, l, koniec, [&] {
    auto out = upgrade_screen::INSTALUJ(p.dialog, p.oSle1->text(), screenServices());
    koniec = out.koniec;
    // Re-enabled before the focus moves, since a disabled Qt widget cannot take focus; the
    // handler's later enable then finds it enabled.
    p.dialog->enable();
    if (out.focus == upgrade_screen::Outcome::Focus::Field) p.oSle1->setFocus();
    else if (out.focus == upgrade_screen::Outcome::Focus::Dialog) p.dialog->setFocus();
  });
  p.group1 = groupBox(area, {l.m, px(l.H - l.gh - l.m)}, {px(l.gw), px(l.gh)},
                      std::string("Wybierz katalog, w którym masz zainstalowany PROGRAM TAV na rok "_852) +
                          settings().roczek);
  // Seeds the run-wide cTAV from cProgram, and the field starts with that folder.
  r.cTAV = r.cProgram;
  p.oSle1 = entryField(p.group1, l, r.cTAV);
  p.picker1 = pickerButton(p.group1, l);
  pickerAction(p.picker1, p.dialog, p.oSle1, koniec);
  p.oSle1->setFocus();

  if (shownHook()) shownHook()(p);
  runLoop(koniec);
  closeScreen(p.dialog);
}

void PIERWSZA_INSTALACJA(gui::Dialog* window) {
  const auto& r = shell::rw();
  const Layout l = layoutOf(window);
  ScreenParts p;
  bool koniec = false;
  p.dialog = coverDialog(window, l);
  gui::DrawingArea* area = p.dialog->drawingArea();

  screenButtons(p, l, koniec, [&] {
    auto out = first_install::INSTALUJ(p.dialog, p.oSle1->text(), p.oSle2->text(), screenServices());
    koniec = out.koniec;
    p.dialog->enable();
    using F = first_install::Outcome::Focus;
    // Every outcome other than the two fields sends the focus to the dialog.
    if (out.focus == F::ProgramField) p.oSle1->setFocus();
    else if (out.focus == F::DatabaseField) p.oSle2->setFocus();
    else p.dialog->setFocus();
  });
  p.group1 = groupBox(area, {l.m, px(l.H - l.gh - l.m)}, {px(l.gw), px(l.gh)},
                      "Wybierz katalog w którym zostanie zainstalowany PROGRAM"_852);
  // Without a known program folder, the field proposes one that ends in the year from settings and
  // a backslash.
  const std::string program =
      r.cProgram.empty() ? "c:\\Quendris\\Tav\\" + settings().roczek + "\\" : r.cProgram;
  p.oSle1 = entryField(p.group1, l, program);
  p.picker1 = pickerButton(p.group1, l);
  // The database group lies one group height and one margin lower: with H = 480 it sits at 240,
  // against 360 for the program group.
  p.group2 = groupBox(area, {l.m, px(l.H - 2 * l.gh - 2 * l.m)}, {px(l.gw), px(l.gh)},
                      "Wybierz katalog w którym zostanie (lub już jest) zainstalowana BAZA DANYCH"_852);
  p.oSle2 = entryField(p.group2, l, r.cBaza);
  p.picker2 = pickerButton(p.group2, l);
  auto line = new gui::Static(area, {l.m, px(3.5 * l.m)}, {px(l.W - 2 * l.m), 1}, gui::Static::RecessedRect);
  line->show();
  pickerAction(p.picker1, p.dialog, p.oSle1, koniec);
  pickerAction(p.picker2, p.dialog, p.oSle2, koniec);
  p.oSle1->setFocus();

  if (shownHook()) shownHook()(p);
  runLoop(koniec);
  closeScreen(p.dialog);
}

}  // namespace tav::engine

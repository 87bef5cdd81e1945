#pragma once
// The one event queue of the screens. Qt runs underneath: key presses on the toolkit's
// windows, button clicks and close boxes are queued here with the system's own event and
// key numbers; a screen's loop fetches them with AppEvent and hands each to its target.
// Every other Qt event (painting, focus, mouse moves) is served by Qt while AppEvent waits.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;

namespace tav::gui {

class Xbp;

// Event numbers of the toolkit.
enum EventCode : int {
  kEventNone = 0,           // no event within the time-out
  kEventKeyboard = 1048580, // p1: key code
  kEventLbClick = 1048589,  // left button click; p1: the point (x in low, y in high word)
  kEventActivate = 1048609,
  kEventClose = 1048632,
};

// Key codes: characters are their CP852 codes; virtual keys are their Windows codes +65536,
// with 0x20000 for Shift, 0x40000 for Alt and 0x80000 for Ctrl on top.
enum KeyCode : int {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeySpace = 32,
  kKeyPgUp = 65569,
  kKeyPgDn = 65570,
  kKeyEnd = 65571,
  kKeyHome = 65572,
  kKeyLeft = 65573,
  kKeyUp = 65574,
  kKeyRight = 65575,
  kKeyDown = 65576,
  kKeyInsert = 65581,
  kKeyDelete = 65582,
  kKeyF1 = 65648,
  kKeyShiftTab = 131081,
  kKeyAltH = 327752,
};

// The key code of a Qt key press; 0 for a key without one (modifiers alone, characters
// outside CP852).
int keyCode(const QKeyEvent& e);

struct Event {
  int code = kEventNone;
  long p1 = 0;
  long p2 = 0;
  QPointer<QWidget> target;               // null: no target, or destroyed
  std::shared_ptr<QKeyEvent> native;      // the Qt key press behind a keyboard event
  bool hasTarget = false;                 // posted to an object (which may be gone)
  Xbp* object() const;                    // the toolkit object of the target
  bool isKey(int key) const { return code == kEventKeyboard && p1 == key; }
};

// Waits for the next event: timeoutHundredths < 0 waits without a time-out, 0 only looks.
// Events whose target was destroyed meanwhile are dropped. Returns an event with code
// kEventNone when none arrived in time.
Event AppEvent(int timeoutHundredths = -1);
void PostAppEvent(int code, long p1, long p2, Xbp* target);
void PostAppEvent(Event e);
// Hands an event to its target (nothing when it has none).
void dispatch(const Event& e);
// Tests: called with the time-out of every AppEvent call (empty: none).
void setAppEventProbe(std::function<void(int timeoutHundredths)> probe);
// Number of queued events (tests).
std::size_t pendingEvents();
// Drops every queued event (tests).
void clearEvents();

// The QApplication of the run, made on first use; Qt's quit on closing the last window is
// off, so that the screens' loops decide.
void initApplication();

// The application window: the owner of dialogs that name no other.
void setAppWindow(Xbp* w);
Xbp* appWindow();

}  // namespace tav::gui

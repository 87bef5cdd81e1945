#pragma once
// Colours: RGB values, the toolkit's palette colours and its system colours.
#include <QColor>

namespace tav::gui {

// Palette colours of the toolkit.
enum PaletteColor : int {
  kClrWhite = -2,
  kClrBlack = -1,
  kClrBlue = 1,
  kClrRed = 2,
  kClrPink = 3,  // magenta, 255,0,255
  kClrGreen = 4,
  kClrCyan = 5,
  kClrYellow = 6,
  kClrNeutral = 7,
  kClrDarkGray = 8,
};

// System colours (negative codes of the toolkit).
enum SystemColor : int {
  kSysButtonFace = -40,
  kSysEntryBackground = -47,
  kSysButtonText = -58,
};

QColor paletteColor(int code);
QColor systemColor(int code);

// The common colours of the system's screens.
inline QColor bodyColor() { return QColor(208, 208, 167); }
inline QColor errorColor() { return QColor(255, 184, 160); }

}  // namespace tav::gui

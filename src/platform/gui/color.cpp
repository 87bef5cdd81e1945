#include "platform/gui/color.h"

#include <QApplication>
#include <QPalette>

namespace tav::gui {

QColor paletteColor(int code) {
  switch (code) {
    case kClrWhite: return QColor(255, 255, 255);
    case kClrBlack: return QColor(0, 0, 0);
    case kClrBlue: return QColor(0, 0, 255);
    case kClrRed: return QColor(255, 0, 0);
    case kClrPink: return QColor(255, 0, 255);
    case kClrGreen: return QColor(0, 255, 0);
    case kClrCyan: return QColor(0, 255, 255);
    case kClrYellow: return QColor(255, 255, 0);
    case kClrNeutral: return QColor(0, 0, 0);
    case kClrDarkGray: return QColor(128, 128, 128);
    default: return QColor(0, 0, 0);
  }
}

QColor systemColor(int code) {
  QPalette p = QApplication::palette();
  switch (code) {
    case kSysButtonFace: return p.color(QPalette::Button);
    case kSysButtonText: return p.color(QPalette::ButtonText);
    case kSysEntryBackground: return p.color(QPalette::Base);
    default: return p.color(QPalette::Window);
  }
}

}  // namespace tav::gui

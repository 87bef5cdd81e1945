#pragma once
// The program's icons and bitmaps (resources/, compiled in as a Qt resource file).
#include <QIcon>
#include <QPixmap>

namespace tav::gui {

// Group icon by resource number (all its sizes); a null icon for an unknown number.
QIcon resourceIcon(int id);
QPixmap resourceBitmap(int id);

}  // namespace tav::gui

#include "platform/gui/resources.h"

#include <QFile>

// Registers the compiled resource file (a static library's initialiser is not linked in
// by itself).
void tavInitGuiResources() { Q_INIT_RESOURCE(tav); }

namespace tav::gui {

QIcon resourceIcon(int id) {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QString path = QStringLiteral(":/icons/%1-%2.png").arg(id).arg(size);
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon;
}

QPixmap resourceBitmap(int id) { return QPixmap(QStringLiteral(":/bitmaps/%1.png").arg(id)); }

}  // namespace tav::gui

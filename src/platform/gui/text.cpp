#include "platform/gui/text.h"

#include <QList>

#include "platform/core/codepage.h"

namespace tav::gui {

QString qs(std::string_view s) { return QString::fromStdString(cp::cp852ToUtf8(s)); }

std::string cp852(const QString& s) { return cp::utf8ToCp852(s.toStdString()); }

bool representable(const QString& s) {
  for (char32_t u : s.toUcs4())
    if (cp::unicodeToCp852(u) < 0) return false;
  return true;
}

}  // namespace tav::gui

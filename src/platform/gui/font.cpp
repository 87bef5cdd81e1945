#include "platform/gui/font.h"

#include <QFontMetrics>

#include "platform/gui/text.h"

namespace tav::gui {

FontSpec compoundFont(std::string_view name) {
  FontSpec f;
  auto dot = name.find('.');
  if (dot == std::string_view::npos) {
    f.family = std::string(name);
    return f;
  }
  f.points = std::atoi(std::string(name.substr(0, dot)).c_str());
  std::string rest(name.substr(dot + 1));
  for (const char* style : {" Bold", " Italic"}) {
    auto p = rest.find(style);
    if (p == std::string::npos) continue;
    (style[1] == 'B' ? f.bold : f.italic) = true;
    rest.erase(p, std::char_traits<char>::length(style));
  }
  f.family = rest;
  return f;
}

QFont toQFont(const FontSpec& f) {
  QFont q(QString::fromStdString(f.family));
  q.setPointSize(f.points > 0 ? f.points : 10);
  q.setBold(f.bold);
  q.setItalic(f.italic);
  // The width class chooses among a family's faces; the families asked for have no narrow
  // faces, and Qt would squeeze their glyphs instead, so it is not passed on.
  return q;
}

TextBox textBox(const FontSpec& f, std::string_view line) {
  QFontMetrics m(toQFont(f));
  QString s = qs(line);
  return {m.horizontalAdvance(s), m.ascent() + m.descent(), m.ascent()};
}

}  // namespace tav::gui

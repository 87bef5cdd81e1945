#pragma once
// Fonts asked for by family and nominal point size, and text measurement.
#include <QFont>
#include <string>
#include <string_view>

namespace tav::gui {

struct FontSpec {
  std::string family = "Arial";
  int points = 10;
  bool bold = false;
  bool italic = false;
  int codePage = 238;   // Central European; Qt fonts are Unicode, kept for the callers
  int widthClass = 0;   // 0 the font's own, 1 the narrowest .. 9 the widest (kept for the callers)
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// "8.Arial" -> Arial 8 points; "10.Arial Bold" -> bold.
FontSpec compoundFont(std::string_view name);
QFont toQFont(const FontSpec& f);

// The text box of one line (CP852): width, height from the bottom of the descent to the
// top, and the height above the baseline.
struct TextBox {
  int width = 0;
  int height = 0;
  int ascent = 0;
};
TextBox textBox(const FontSpec& f, std::string_view cp852Line);

}  // namespace tav::gui

#pragma once
// The GUI's text boundary: the system's texts are CP852 bytes, Qt's are Unicode.
#include <QString>
#include <string>
#include <string_view>

namespace tav::gui {

QString qs(std::string_view cp852);
// Characters outside CP852 become '?'; the entry fields refuse them before they get here.
std::string cp852(const QString& s);
// True when every character of s has a CP852 byte.
bool representable(const QString& s);

}  // namespace tav::gui

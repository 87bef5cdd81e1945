#pragma once
// The text-entry box.
#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/xbp.h"

namespace tav::shell {

struct EdtInit {
  std::string text;  // CP852
  int maxLen = 0;
};

// Asks for one line of text. Returns the confirmed text (a blank or empty one without
// calling `valid`), or "" when cancelled. `valid` refusing the text keeps the box open.
std::string ORV_EDTSTR(const EdtInit& init, std::string_view title = "",
                       std::string_view prompt = "",
                       std::function<bool(const std::string&)> valid = {},
                       gui::Xbp* parent = nullptr);

}  // namespace tav::shell

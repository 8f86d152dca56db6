// Message boxes.
#pragma once

#include <string>

namespace vcl {

// A modal message box with an error icon and OK. Timers and posted messages keep
// running while it is open.
void ShowErrorBox(const std::string& Text, const std::string& Caption);

}  // namespace vcl

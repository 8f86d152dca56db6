/*
 * Wheel travel in either kind of host units becomes whole notches, counted positive away from the
 * user. SniWheelUnits picks the units from the desktop's name, and a WheelNotches built with them
 * carries the remainder from one Add to the next. Splitting a tip keeps no state.
 */
#include "platform/desktop/tray/wheel_and_tip.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace desktop {
namespace {

constexpr std::int64_t kNotch = 120;  // eighths of a degree

}  // namespace

bool SameWord(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

WheelUnits SniWheelUnits(std::string_view CurrentDesktop) {
  while (!CurrentDesktop.empty()) {
    const std::size_t colon = CurrentDesktop.find(':');
    const std::string_view name = CurrentDesktop.substr(0, colon);
    if (SameWord(name, "KDE") || SameWord(name, "LXQt")) return WheelUnits::kEighthsOfADegree;
    if (colon == std::string_view::npos) break;
    CurrentDesktop.remove_prefix(colon + 1);
  }
  return WheelUnits::kNotchesTowardUser;
}

WheelUnits SessionSniWheelUnits() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return SniWheelUnits(desktop ? desktop : "");
}

int WheelNotches::Add(int Delta) {
  // Qt deltas of 50, 50 and 50 answer 0, 0 and 1 and leave 30 in rest_. In the other units a delta
  // of -1 adds 120, one notch up.
  rest_ +=
      units_ == WheelUnits::kEighthsOfADegree ? std::int64_t{Delta} : -std::int64_t{Delta} * kNotch;
  const std::int64_t notches = rest_ / kNotch;  // toward zero: the rest keeps its sign
  rest_ -= notches * kNotch;
  // Negating the lowest int gives one notch more than an int holds, hence the 64-bit sum and the
  // clamp.
  return static_cast<int>(std::clamp<std::int64_t>(notches, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

TipLines SplitTip(std::string_view Tip) {
  const std::size_t newline = Tip.find('\n');
  if (newline == std::string_view::npos) return {std::string(Tip), {}};
  // Later newlines stay in the text, so a tip of three lines gives one title line and two lines of
  // text.
  return {std::string(Tip.substr(0, newline)), std::string(Tip.substr(newline + 1))};
}

}  // namespace desktop

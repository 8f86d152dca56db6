// What an icon's host hands us for the wheel and takes from us for the tip, apart from
// the bus or the X connection that carries it: the wheel's travel gathered into whole
// notches, and the tip split into its title and the lines below it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

// How a host measures the wheel's travel.
enum class WheelUnits {
  kEighthsOfADegree,  // Qt's angle delta: 120 a notch, positive away from the user
  kNotchesTowardUser  // GDK's and Clutter's steps: 1 a notch, positive toward the user
};

// The two words are the same but for the case of their ASCII letters.
bool SameWord(std::string_view A, std::string_view B);

// The units a StatusNotifierItem host sends Scroll's delta in, by the desktop named in
// XDG_CURRENT_DESKTOP (a colon-separated list): Qt's where the panel is a Qt program (KDE
// Plasma, LXQt), else the GTK panels' (Xfce, GNOME's AppIndicator extension, swaybar,
// waybar), which count one a notch and up as negative.
WheelUnits SniWheelUnits(std::string_view CurrentDesktop);
// The same for this session's XDG_CURRENT_DESKTOP.
WheelUnits SessionSniWheelUnits();

// Gathers a host's wheel travel into whole notches. What falls short of a notch is kept
// for the next travel, either way, so a touchpad's small steps add up and none is lost.
class WheelNotches {
 public:
  explicit WheelNotches(WheelUnits Units) : units_(Units) {}

  // The whole notches the travel completes, positive away from the user (up).
  int Add(int Delta);

 private:
  WheelUnits units_;
  std::int64_t rest_ = 0;  // in eighths of a degree, away from the user
};

// A tip as a host shows it: the first line as its title, the lines below as its text.
struct TipLines {
  std::string Title;
  std::string Text;
  bool operator==(const TipLines&) const = default;
};
TipLines SplitTip(std::string_view Tip);

}  // namespace desktop

// The six channel strips: the one table the window's controls, handlers, mixer lines
// and settings values are taken from.
#pragma once

#include <array>

class TMainForm;
namespace vcl {
class TObject;
class TTrackBar;
class TCheckBox;
}  // namespace vcl

struct ChannelStrip {
  const char* Hint;
  int Connection;         // on destination 0; -1 is the destination line (master)
  const char* ValueName;  // the startup level in the settings key
  vcl::TTrackBar* TMainForm::*Slider;
  vcl::TCheckBox* TMainForm::*MuteBox;
  void (TMainForm::*Change)(vcl::TObject*);
  void (TMainForm::*MuteClick)(vcl::TObject*);
};

inline constexpr int kStripCount = 6;
inline constexpr int kMaxLevel = 65535;

// Strip k of the table, k = 0 (master) to 5 (MIDI), in the program's order.
const std::array<ChannelStrip, kStripCount>& Channels();

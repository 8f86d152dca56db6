// How an ALSA card's mixer elements become the service's lines and controls:
// destination 0 (playback) with a fixed order of standard sources, destination 1
// (capture) whose sources follow its selection list. Pure: no ALSA calls here.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/windef.h"

namespace winmm::alsa {

enum class ElementType { Integer, Boolean, Enumerated, Other };

// One mixer-interface element of the card, as the card lists it.
struct ElementInfo {
  std::string name;
  unsigned index = 0;
  ElementType type = ElementType::Other;
  unsigned count = 1;  // channels
  long min = 0;
  long max = 0;
  long step = 1;
  bool active = true;
  std::vector<std::string> items;  // enumerated elements only
};

enum class ControlKind {
  Volume,      // one integer element, levels per channel
  Mute,        // one switch element, mute = no channel on
  SwitchList,  // capture switches, one element per item (multiple select)
  SourceEnum,  // a capture source enumeration, its items (single select)
};

struct ControlLayout {
  ControlKind kind = ControlKind::Volume;
  std::string name;
  std::vector<int> elements;  // positions in the element list
  DWORD items = 0;            // list items; 0 for volume and mute
};

struct LineLayout {
  std::string name;
  DWORD componentType = 0;
  DWORD channels = 1;
  bool present = true;   // false for a standard source that the card lacks
  bool capture = false;  // its controls are capture elements (a sound server's microphone)
  std::vector<ControlLayout> controls;
};

struct DestinationLayout {
  LineLayout line;
  std::vector<LineLayout> sources;
};

struct CardLayout {
  std::array<DestinationLayout, 2> destinations;
};

inline constexpr int kPlayback = 0;
inline constexpr int kCapture = 1;
// Playback sources that always stand at these positions, present or not.
inline constexpr int kStandardSources = 5;

CardLayout BuildCardLayout(const std::vector<ElementInfo>& elements);

}  // namespace winmm::alsa

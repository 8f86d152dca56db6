/*
 * Sorts a flat list of mixer elements into two destinations with their sources and controls. The
 * Builder's constructor reads each element's name and files it into a group, one per base name and
 * index; the build step then turns groups into lines, playback first and capture second. Elements
 * are passed along as positions in the list, with -1 for none, so a layout fits only the list it
 * was built from. Flags on each group keep it from serving two lines on the same side, while one
 * group may serve both playback and capture.
 */
#include "platform/winmm/alsa/card_layout.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "platform/winmm/mmsystem.h"

namespace winmm::alsa {
namespace {

// None marks elements the layout leaves out; CaptureSource is the only other role that joins no
// group.
enum class Role {
  PlaybackVolume,
  PlaybackSwitch,
  CaptureVolume,
  CaptureSwitch,
  CaptureSource,
  None
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative values other than EOF, and
           // a plain char may be negative.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only text is lowered, so word must already be in lower case: "Mic" as word would match nothing.
bool Contains(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == y;
         }) != text.end();
}

// Splits an element name the way ALSA's simple mixer does: "<base> <direction> <kind>".
// Volumes and switches without a direction count as playback, except the capture ones.
Role Classify(const ElementInfo& element, std::string& base) {
  const std::string_view name = element.name;
  // Any other enumeration ends as Role::None, since no rule below accepts that type.
  if (element.type == ElementType::Enumerated &&
      (name == "Capture Source" || name == "Input Source")) {
    base = element.name;
    return Role::CaptureSource;
  }
  struct Rule {
    std::string_view suffix;
    ElementType type;
    Role role;
  };
  // The first rule that fits wins, so suffixes with a direction stand before the bare ones: "Mic
  // Capture Volume" gives base "Mic", while " Volume" tried first would make it a playback volume
  // of "Mic Capture".
  static constexpr Rule kRules[] = {
      {" Playback Volume", ElementType::Integer, Role::PlaybackVolume},
      {" Playback Switch", ElementType::Boolean, Role::PlaybackSwitch},
      {" Capture Volume", ElementType::Integer, Role::CaptureVolume},
      {" Capture Switch", ElementType::Boolean, Role::CaptureSwitch},
      {" Volume", ElementType::Integer, Role::PlaybackVolume},
      {" Switch", ElementType::Boolean, Role::PlaybackSwitch},
  };
  for (const Rule& rule : kRules) {
    // The name must be longer than the suffix, so base is never empty.
    if (element.type != rule.type || name.size() <= rule.suffix.size() ||
        !name.ends_with(rule.suffix))
      continue;
    base = name.substr(0, name.size() - rule.suffix.size());
    // "Capture Volume" lacks the leading space of " Capture Volume", so it matches " Volume" with
    // base "Capture" and a playback role, which is turned into the capture role here.
    if (base != "Capture") return rule.role;
    if (rule.role == Role::PlaybackVolume) return Role::CaptureVolume;
    if (rule.role == Role::PlaybackSwitch) return Role::CaptureSwitch;
    return rule.role;
  }
  return Role::None;
}

// A simple element: the volumes and switches that share one base name and index.
struct Group {
  std::string base;
  unsigned index = 0;
  // Positions in the element list, -1 while the group has no such element.
  int playbackVolume = -1;
  int playbackSwitch = -1;
  int captureVolume = -1;
  int captureSwitch = -1;
  bool usedForPlayback = false;
  bool usedForCapture = false;

  bool HasPlayback() const { return playbackVolume >= 0 || playbackSwitch >= 0; }
  bool HasCapture() const { return captureVolume >= 0 || captureSwitch >= 0; }
  bool IsCaptureMaster() const { return index == 0 && base == "Capture"; }
  // The index tells apart groups that share a base: "Mic" with index 1 shows as "Mic 1".
  std::string DisplayName() const { return index == 0 ? base : base + " " + std::to_string(index); }
};

DWORD ComponentTypeOf(std::string_view name) {
  struct Guess {
    std::string_view word;
    DWORD type;
  };
  // The first word found decides, so "Digital Mic" is a microphone and not a digital line.
  static constexpr Guess kGuesses[] = {
      {"mic", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
      {"line", MIXERLINE_COMPONENTTYPE_SRC_LINE},
      {"cd", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
      {"synth", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"midi", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"fm", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"music", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
      {"pcm", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
      {"aux", MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY},
      {"iec958", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"spdif", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
      {"digital", MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
  };
  for (const Guess& guess : kGuesses)
    if (Contains(name, guess.word)) return guess.type;
  return MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
}

// Keeps a reference to the element list, which must outlive it. The groups are all made in the
// constructor and none is added later, so the Group pointers taken while building stay valid.
class Builder {
 public:
  explicit Builder(const std::vector<ElementInfo>& elements) : elements_(elements) {
    for (int i = 0; i < static_cast<int>(elements.size()); ++i) Add(i);
  }

  // Works once per Builder: the used flags are not cleared, so a second call would find the groups
  // taken.
  CardLayout Build() {
    CardLayout card;
    BuildPlayback(card.destinations[kPlayback]);
    BuildCapture(card.destinations[kCapture]);
    return card;
  }

 private:
  void Add(int position) {
    std::string base;
    const Role role = Classify(elements_[position], base);
    if (role == Role::None) return;
    if (role == Role::CaptureSource) {
      // The first source enumeration is kept and later ones are dropped.
      if (captureSource_ < 0) captureSource_ = position;
      return;
    }
    Group& group = GroupFor(base, elements_[position].index);
    int& slot = role == Role::PlaybackVolume   ? group.playbackVolume
                : role == Role::PlaybackSwitch ? group.playbackSwitch
                : role == Role::CaptureVolume  ? group.captureVolume
                                               : group.captureSwitch;
    // The first element keeps the slot: after "Mic Playback Volume", a "Mic Volume" with the same
    // index is left out.
    if (slot < 0) slot = position;
  }

  // The reference holds only until a call adds another group, as push_back can move the vector's
  // contents. Case counts in this comparison, unlike in FindPlayback.
  Group& GroupFor(const std::string& base, unsigned index) {
    for (Group& group : groups_)
      if (group.index == index && group.base == base) return group;
    groups_.push_back(Group{base, index});
    return groups_.back();
  }

  // The first unused playback group named like one of names, in the order of names.
  Group* FindPlayback(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
      for (Group& group : groups_)
        if (group.index == 0 && !group.usedForPlayback && group.HasPlayback() &&
            SameName(group.base, name))
          return &group;
    return nullptr;
  }

  // A sound server's device (PipeWire's, PulseAudio's) has no microphone on the playback
  // side, only its default source as "Capture" with a volume and a switch: that is the
  // microphone there. A card with a playback microphone line keeps it.
  const Group* ServerMicrophone(DWORD componentType) const {
    if (componentType != MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE) return nullptr;
    for (const Group& group : groups_)
      if (group.IsCaptureMaster() && group.captureVolume >= 0 && group.captureSwitch >= 0)
        return &group;
    return nullptr;
  }

  // The volume's count goes before the switch's, and a count of 0 is raised to 1, so a line has at
  // least one channel.
  DWORD ChannelsOf(int volume, int switchElement) const {
    if (volume >= 0) return std::max(1u, elements_[volume].count);
    if (switchElement >= 0) return std::max(1u, elements_[switchElement].count);
    return 1;
  }

  // With -1 for both elements the line gets a name and a type but no controls; missing lines are
  // built this way.
  LineLayout Line(const std::string& name, DWORD componentType, int volume, int mute) const {
    LineLayout line;
    line.name = name;
    line.componentType = componentType;
    line.channels = ChannelsOf(volume, mute);
    if (volume >= 0) line.controls.push_back({ControlKind::Volume, name + " Volume", {volume}, 0});
    if (mute >= 0) line.controls.push_back({ControlKind::Mute, name + " Mute", {mute}, 0});
    return line;
  }

  LineLayout PlaybackLine(Group& group, const std::string& name, DWORD componentType) {
    group.usedForPlayback = true;
    return Line(name, componentType, group.playbackVolume, group.playbackSwitch);
  }

  void BuildPlayback(DestinationLayout& playback) {
    Group* master = FindPlayback({"Master"});
    // The chosen group counts as used and cannot be a source as well: on a card with only "PCM",
    // the destination takes it and the wave position gets the absent "Wave" line.
    if (!master) master = FindPlayback({"Speaker", "Headphone", "Front", "PCM"});
    playback.line =
        master ? PlaybackLine(*master, master->DisplayName(), MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
               : Line("Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, -1, -1);

    struct Standard {
      std::initializer_list<std::string_view> names;
      const char* absentName;
      DWORD componentType;
    };
    // The order here is the order of the fixed source positions. With both "Line" and "Aux", Line
    // takes position 0 and Aux follows after the five as an auxiliary line; Aux alone takes
    // position 0 with the line type.
    const Standard standards[kStandardSources] = {
        {{"Line", "Line In", "Aux"}, "Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE},
        {{"PCM", "Wave"}, "Wave", MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT},
        {{"Mic", "Front Mic", "Rear Mic"}, "Microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
        {{"CD"}, "CD Audio", MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC},
        {{"Synth", "MIDI", "FM", "Music"}, "MIDI", MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER},
    };
    // Each pass adds exactly one source, a placeholder if need be, so later positions never shift.
    for (const Standard& standard : standards) {
      if (Group* group = FindPlayback(standard.names)) {
        playback.sources.push_back(
            PlaybackLine(*group, group->DisplayName(), standard.componentType));
      } else if (const Group* capture = ServerMicrophone(standard.componentType)) {
        // The capture group is not marked as used, so its volume and switch also serve the capture
        // destination's own line.
        LineLayout microphone = Line(capture->DisplayName(), standard.componentType,
                                     capture->captureVolume, capture->captureSwitch);
        microphone.capture = true;
        playback.sources.push_back(std::move(microphone));
      } else {
        LineLayout absent = Line(standard.absentName, standard.componentType, -1, -1);
        absent.present = false;
        playback.sources.push_back(std::move(absent));
      }
    }
    // Leftover groups start at position 5, among them those with an index above 0, which
    // FindPlayback passes over.
    for (Group& group : groups_)
      if (!group.usedForPlayback && group.HasPlayback())
        playback.sources.push_back(
            PlaybackLine(group, group.DisplayName(), ComponentTypeOf(group.base)));
  }

  // A capture source: its own capture volume; its switch is a mute only when the
  // selection list does not already hold it.
  LineLayout CaptureLine(Group* group, const std::string& name, bool switchInList) {
    // An enumeration item without a matching group still gets a line, with no controls, so the
    // items after it keep their source numbers.
    if (!group) return Line(name, ComponentTypeOf(name), -1, -1);
    group->usedForCapture = true;
    return Line(name, ComponentTypeOf(name), group->captureVolume,
                switchInList ? -1 : group->captureSwitch);
  }

  void BuildCapture(DestinationLayout& capture) {
    Group* master = nullptr;
    for (Group& group : groups_)
      if (group.IsCaptureMaster()) master = &group;
    capture.line = master ? Line("Capture", MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                                 master->captureVolume, master->captureSwitch)
                          : Line("Capture", MIXERLINE_COMPONENTTYPE_DST_WAVEIN, -1, -1);
    if (master) master->usedForCapture = true;

    ControlLayout list;
    if (captureSource_ >= 0) {
      // Item k of the enumeration is source k.
      const ElementInfo& source = elements_[captureSource_];
      list = {ControlKind::SourceEnum,
              source.name,
              {captureSource_},
              static_cast<DWORD>(source.items.size())};
      for (const std::string& item : source.items) {
        // A group already used is passed over, so a repeated item name cannot take the same group
        // twice.
        Group* match = nullptr;
        for (Group& group : groups_)
          if (!match && group.index == 0 && !group.usedForCapture && !group.IsCaptureMaster() &&
              group.HasCapture() && SameName(group.base, item))
            match = &group;
        capture.sources.push_back(CaptureLine(match, item, false));
      }
    } else {
      // Item k of the switch list is source k.
      list = {ControlKind::SwitchList, "Capture Switch", {}, 0};
      // List and sources must grow together. With switches on Line and CD but only a volume on
      // Mic, Line and CD become items and sources 0 and 1, and Mic is added as source 2 by the
      // last loop.
      for (Group& group : groups_) {
        if (group.IsCaptureMaster() || group.captureSwitch < 0) continue;
        list.elements.push_back(group.captureSwitch);
        capture.sources.push_back(CaptureLine(&group, group.DisplayName(), true));
      }
      list.items = static_cast<DWORD>(list.elements.size());
    }
    // An empty enumeration, or no capture switch besides the master's, leaves the destination
    // without a selection list.
    if (list.items > 0) capture.line.controls.push_back(std::move(list));

    // Added last, so the list's item numbers still match the sources before them.
    for (Group& group : groups_)
      if (!group.usedForCapture && !group.IsCaptureMaster() && group.HasCapture())
        capture.sources.push_back(CaptureLine(&group, group.DisplayName(), false));
  }

  const std::vector<ElementInfo>& elements_;
  std::vector<Group> groups_;
  int captureSource_ = -1;
};

}  // namespace

CardLayout BuildCardLayout(const std::vector<ElementInfo>& elements) {
  return Builder(elements).Build();
}

}  // namespace winmm::alsa

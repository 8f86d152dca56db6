// One open mixer device on an ALSA card: the line and control records built from the
// card's layout when it opened (identifiers stay fixed until it closes), values
// exchanged with the card on every call, and the card's events posted as mixer
// messages to the callback window.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/winmm/alsa/alsa_ctl.h"
#include "platform/winmm/alsa/card_layout.h"
#include "platform/winmm/alsa/change_watcher.h"
#include "platform/winmm/alsa/event_timer.h"
#include "platform/winmm/alsa/level_scale.h"
#include "platform/winmm/mmsystem.h"

namespace winmm::alsa {

class OpenDevice {
 public:
  // ctl has its elements loaded. callback may be null: then no messages are posted.
  OpenDevice(std::unique_ptr<Ctl> ctl, HMIXER handle, HWND callback, UINT deviceIndex,
             const std::string& ctlName, const std::string& cardName);
  ~OpenDevice();
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  HMIXER Handle() const { return handle_; }
  const std::string& CtlName() const { return ctlName_; }
  const std::string& CardName() const { return cardName_; }
  // The ALSA card behind the device; -1 when none, unknown or vanished.
  int CardIndex() const { return ctl_ ? ctl_->CardIndex() : -1; }
  bool Vanished() const { return !ctl_; }
  // Asks the card whether it is still there; one that has gone makes the device vanish.
  bool Answers();
  // Lets go of the card's handle for the service to keep: the open one with its events
  // stopped, or, once the card has vanished, the one that found it back (if any).
  std::unique_ptr<Ctl> Release();

  MMRESULT GetLineInfo(MIXERLINEA& line, DWORD query);
  MMRESULT GetLineControls(MIXERLINECONTROLSA& controls, DWORD query);
  MMRESULT GetControlDetails(MIXERCONTROLDETAILS& details, DWORD query);
  MMRESULT SetControlDetails(const MIXERCONTROLDETAILS& details);

 private:
  struct Line {
    MIXERLINEA record;
    std::vector<int> controls;  // positions in controls_
  };
  // What a value read of the control uses comes first and fits one cache line: the
  // window reads twelve controls ten times a second, each time on cold caches.
  struct alignas(64) Control {
    ControlKind kind = ControlKind::Volume;
    int line = 0;         // position in lines_
    int element = 0;      // the first element: a level's or a mute's only one
    unsigned count = 1;   // its values
    DWORD channels = 1;   // the line's channels: the most one exchange carries
    DWORD listItems = 0;  // the items an exchange carries: a list's, 0 for level and mute
    RawRange range;       // the first element's
    std::vector<int> elements;
    MIXERCONTROLA record;
  };

  void AddDestination(DWORD destination, const DestinationLayout& layout,
                      const std::string& cardName, UINT deviceIndex);
  int AddLine(const LineLayout& layout, DWORD destination, DWORD source, DWORD connections,
              const std::string& cardName, UINT deviceIndex);
  void AddControl(int line, const ControlLayout& layout);

  const Line* FindLine(DWORD lineId) const;
  const Control* FindControl(DWORD controlId) const;
  MMRESULT CheckValueShape(const Control& control, const MIXERCONTROLDETAILS& details) const;
  MMRESULT ReadValues(const Control& control, const MIXERCONTROLDETAILS& details);
  MMRESULT ReadListText(const Control& control, const MIXERCONTROLDETAILS& details) const;
  // Reads or writes an element; a card that is gone makes the device vanish.
  MMRESULT Read(int element, unsigned count, long* values);
  MMRESULT Write(int element, const long* values);

  void OnCardReady();
  void BackOff();
  void Post(UINT message, DWORD id) const;
  void Vanish();
  void LookForCard();

  std::unique_ptr<Ctl> ctl_;   // null once the card has gone
  std::unique_ptr<Ctl> back_;  // the card opened again after it vanished
  std::string ctlName_;
  std::string cardName_;
  std::vector<ElementInfo> elements_;
  HMIXER handle_;
  HWND callback_;
  std::vector<Line> lines_;  // destination 0, its sources, destination 1, its sources
  std::array<int, 2> destinationLine_{};
  std::vector<Control> controls_;                  // identifier = position + 1
  std::vector<std::vector<int>> elementControls_;  // element → controls built on it
  std::unique_ptr<ChangeWatcher> watcher_;
  std::chrono::milliseconds backOff_;
  std::unique_ptr<EventTimer> retry_;  // looks for a vanished card once a second
};

}  // namespace winmm::alsa

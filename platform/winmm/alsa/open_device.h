// One open mixer device on an ALSA card: the line and control records built from the
// card's layout when it opened (identifiers stay fixed until it closes), values
// exchanged with the card on every call, and the card's events posted as mixer
// messages to the callback window.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/winmm/alsa/alsa_ctl.h"
#include "platform/winmm/alsa/card_layout.h"
#include "platform/winmm/alsa/change_watcher.h"
#include "platform/winmm/mmsystem.h"

namespace winmm::alsa {

class OpenDevice {
 public:
  // callback may be null: then no messages are posted.
  OpenDevice(std::unique_ptr<Ctl> ctl, HMIXER handle, HWND callback, UINT deviceIndex,
             const std::string& cardName);
  ~OpenDevice();
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

  HMIXER Handle() const { return handle_; }
  bool Vanished() const { return !ctl_; }

  MMRESULT GetLineInfo(MIXERLINEA& line, DWORD query);
  MMRESULT GetLineControls(MIXERLINECONTROLSA& controls, DWORD query);
  MMRESULT GetControlDetails(MIXERCONTROLDETAILS& details, DWORD query);
  MMRESULT SetControlDetails(const MIXERCONTROLDETAILS& details);

 private:
  struct Line {
    MIXERLINEA record;
    std::vector<int> controls;  // positions in controls_
  };
  struct Control {
    MIXERCONTROLA record;
    ControlKind kind;
    std::vector<int> elements;
    int line;  // position in lines_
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
  MMRESULT Read(int element, long* values);
  MMRESULT Write(int element, const long* values);

  void OnCardReady();
  void Post(UINT message, DWORD id) const;
  void Vanish();

  std::unique_ptr<Ctl> ctl_;  // null once the card has gone
  std::vector<ElementInfo> elements_;
  HMIXER handle_;
  HWND callback_;
  std::vector<Line> lines_;  // destination 0, its sources, destination 1, its sources
  std::array<int, 2> destinationLine_{};
  std::vector<Control> controls_;                  // identifier = position + 1
  std::vector<std::vector<int>> elementControls_;  // element → controls built on it
  std::unique_ptr<ChangeWatcher> watcher_;
};

}  // namespace winmm::alsa

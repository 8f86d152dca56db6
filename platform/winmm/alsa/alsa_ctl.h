// A thin owner of one ALSA control handle (snd_ctl_*): the card's mixer elements,
// fresh reads and writes of their values, and its change events.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/winmm/alsa/card_layout.h"

namespace winmm::alsa {

// A card the service offers: the ALSA control name to open and the card's name.
struct CardEntry {
  std::string ctlName;
  std::string cardName;
};

// The cards in service order, only those that open now: the control names listed in
// TARNWICK_ALSA_DEVICES (comma-separated) if it is set, else hw:0, hw:1, ...
std::vector<CardEntry> ListCards();

// One element event: the element's position (-1 when the card added one we do not
// know), the SND_CTL_EVENT_MASK_* bits, and whether its name speaks of capture.
struct ElementEvent {
  int element = -1;
  unsigned mask = 0;
  bool capture = false;
};

class Ctl {
 public:
  // Opens the control device non-blocking and lists its mixer elements; nothing when
  // the card cannot be opened.
  static std::unique_ptr<Ctl> Open(const std::string& name);
  ~Ctl();
  Ctl(const Ctl&) = delete;
  Ctl& operator=(const Ctl&) = delete;

  const std::vector<ElementInfo>& Elements() const { return elements_; }
  std::string CardName() const;

  // The element's values straight from the card (count of them; an enumeration gives
  // its item). 0 or a negative errno. Allocates nothing.
  int Read(int element, long* values);
  int Write(int element, const long* values);

  int Subscribe();
  std::vector<int> PollDescriptors() const;
  // POLLIN/POLLERR/... now pending on the handle's descriptors, as the handle sees them.
  unsigned short PendingEvents();
  // 1 with the next event, -EAGAIN when none is left, another negative errno on failure.
  int ReadEvent(ElementEvent& event);

 private:
  explicit Ctl(snd_ctl_t* ctl);
  int ListElements();
  int FindElement(const snd_ctl_event_t* event) const;

  snd_ctl_t* ctl_;
  std::vector<ElementInfo> elements_;
  std::vector<snd_ctl_elem_id_t*> ids_;
  snd_ctl_elem_value_t* value_ = nullptr;
  snd_ctl_event_t* event_ = nullptr;
  std::vector<pollfd> pollfds_;
};

}  // namespace winmm::alsa

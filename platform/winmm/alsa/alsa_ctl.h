// A thin owner of one ALSA control handle (snd_ctl_*): the card's mixer elements,
// fresh reads and writes of their values, and its change events.
#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/winmm/alsa/card_layout.h"

namespace winmm::alsa {

// A device the service may offer: the ALSA control name, the ALSA card number when
// the card list gave it (-1 for a named device), the card's name once known, and the
// card behind a named device once it opened (-1 when none or unknown).
struct CardEntry {
  std::string ctlName;
  int card = -1;
  std::string cardName;
  int cardBehind = -1;
};

inline constexpr const char* kDefaultDevice = "default";

// The devices to offer, in service order, none of them opened: Named when it is not
// empty (the command line's), else the control names listed in TARNWICK_ALSA_DEVICES
// (comma-separated) if it is set, else ALSA's default device followed by hw:N for each
// card ALSA lists (it lists only cards whose control device opens).
std::vector<CardEntry> CandidateCards(const std::vector<std::string>& Named = {});

// Takes out of the listed devices each card that is the default device itself, by
// card number or, where the default's card is not known, by card name. Devices
// carries the default first when it opened.
void DropCardsBehindDefault(std::vector<CardEntry>& Devices);

// An ALSA card's name without opening a control handle of ours; empty when unknown.
std::string CardNameOf(int card);

// True for the errors that mean the card has gone (unplugged, its server gone).
bool CardGone(int err);

// One element event: the element's position (-1 when the card added one we do not
// know), the SND_CTL_EVENT_MASK_* bits, and whether its name speaks of capture.
struct ElementEvent {
  int element = -1;
  unsigned mask = 0;
  bool capture = false;
};

class Ctl {
 public:
  // Opens the control device non-blocking; nothing when the card cannot be opened.
  // The elements are listed by LoadElements, once, when the handle is put to use.
  static std::unique_ptr<Ctl> Open(const std::string& name);
  ~Ctl();
  Ctl(const Ctl&) = delete;
  Ctl& operator=(const Ctl&) = delete;

  int LoadElements();
  const std::vector<ElementInfo>& Elements() const { return elements_; }
  std::string CardName() const;
  // The ALSA card number behind the handle; -1 for a device that is no card (a sound
  // server's plugin) or when unknown.
  int CardIndex() const;
  // Whether the card has gone since the handle opened, asked of the card itself.
  bool Gone();

  // The element's values straight from the card (count of them; an enumeration gives
  // its item). 0 or a negative errno. Allocates nothing.
  int Read(int element, long* values);
  int Write(int element, const long* values);

  int Subscribe();
  // Stops events (those queued are dropped), so an idle handle can be kept.
  void Unsubscribe();
  std::vector<int> PollDescriptors() const;
  // POLLIN/POLLERR/... now pending on the handle's descriptors, as the handle sees them.
  unsigned short PendingEvents();
  // 1 with the next event, -EAGAIN when none is left, another negative errno on failure.
  int ReadEvent(ElementEvent& event);

 private:
  explicit Ctl(snd_ctl_t* ctl);
  int ListElements();
  bool listed_ = false;
  int FindElement(const snd_ctl_event_t* event) const;

  snd_ctl_t* ctl_;
  std::vector<ElementInfo> elements_;
  // One per element: its full identifier and what a read needs of it.
  struct Slot {
    snd_ctl_elem_id_t* id;
    unsigned count;
    bool enumerated;
  };
  std::vector<Slot> slots_;
  // The identifiers, side by side, each starting a cache line: a read copies its whole
  // identifier into the value record, and one that straddled two lines cost two misses.
  struct alignas(64) IdLine {
    unsigned char bytes[64];
  };
  std::vector<IdLine> idLines_;
  // The one value record every read and write goes through. A record is 1.2 KB, all of
  // it copied in and out by the kernel on each read: one record stays in the cache over
  // the window's twelve reads, twelve records would not.
  snd_ctl_elem_value_t* value_ = nullptr;
  snd_ctl_event_t* event_ = nullptr;
  std::vector<pollfd> pollfds_;
};

}  // namespace winmm::alsa

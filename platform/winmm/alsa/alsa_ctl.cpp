/*
 * Finds the sound cards to try and wraps one ALSA control handle for listing, reading, writing and
 * watching its mixer elements. LoadElements fills two parallel lists, slots_ for talking to ALSA
 * and elements_ for description, and the index into them is the element number that Read, Write
 * and ReadEvent share. Change events need Subscribe first; PendingEvents then tells whether
 * something waits, and ReadEvent takes it. Reads, writes and the Gone check reuse one value
 * record, so they must not overlap on the same object.
 */
#include "platform/winmm/alsa/alsa_ctl.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace winmm::alsa {
namespace {

ElementType TypeOf(snd_ctl_elem_type_t type) {
  switch (type) {
    case SND_CTL_ELEM_TYPE_INTEGER:
      return ElementType::Integer;
    case SND_CTL_ELEM_TYPE_BOOLEAN:
      return ElementType::Boolean;
    case SND_CTL_ELEM_TYPE_ENUMERATED:
      return ElementType::Enumerated;
    default:
      return ElementType::Other;
  }
}

}  // namespace

// The first source that applies wins: the caller's names, then the environment variable, then the
// default device followed by each hardware card. Entries given by name carry card -1, since their
// index is not known here.
std::vector<CardEntry> CandidateCards(const std::vector<std::string>& Named) {
  std::vector<CardEntry> cards;
  if (!Named.empty()) {
    for (const std::string& name : Named) cards.push_back({name, -1, {}});
    return cards;
  }
  if (const char* list = std::getenv("TARNWICK_ALSA_DEVICES")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      // Blanks around a name are trimmed and empty names skipped: "hw:0, ,hw:1" gives hw:0 and
      // hw:1. A variable that is set but empty gives no cards at all.
      const std::size_t comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (!name.empty()) cards.push_back({std::string(name), -1, {}});
    }
    return cards;
  }
  // What the user hears through, a sound server's plugin where the desktop runs one.
  cards.push_back({kDefaultDevice, -1, {}});
  // snd_card_next takes the previous index, -1 to begin, and sets -1 after the last card.
  for (int card = -1; snd_card_next(&card) == 0 && card >= 0;)
    cards.push_back({"hw:" + std::to_string(card), card, {}});
  return cards;
}

// Removes hardware entries for the card that the default device already reaches, so that it is not
// offered twice. Does nothing unless the default device comes first.
void DropCardsBehindDefault(std::vector<CardEntry>& Devices) {
  if (Devices.empty() || Devices.front().ctlName != kDefaultDevice) return;
  const CardEntry& first = Devices.front();
  const int behind = first.cardBehind;
  // Copied out because erase_if moves entries about while the predicate still needs the name.
  const std::string name = first.cardName;
  std::erase_if(Devices, [&](CardEntry& card) {
    // Entries without a card index, the default device among them, are kept.
    if (card.card < 0) return false;
    // A known index decides alone; names are compared only when it is missing, and an unknown name
    // removes nothing.
    if (behind >= 0) return card.card == behind;
    if (name.empty()) return false;
    if (card.cardName.empty()) card.cardName = CardNameOf(card.card);
    return card.cardName == name;
  });
}

std::string CardNameOf(int card) {
  char* name = nullptr;
  // ALSA allocates the name, and the caller has to release it with free.
  if (card < 0 || snd_card_get_name(card, &name) < 0 || !name) return {};
  std::string result = name;
  std::free(name);
  return result;
}

// Expects ALSA's negative error codes; zero or another error answers false.
bool CardGone(int err) {
  return err == -ENODEV || err == -ENXIO || err == -EBADFD;
}

Ctl::Ctl(snd_ctl_t* ctl) : ctl_(ctl) {}

// Closes the handle that the constructor took over. The null checks matter when Open gives up
// between its two allocations.
Ctl::~Ctl() {
  if (value_) snd_ctl_elem_value_free(value_);
  if (event_) snd_ctl_event_free(event_);
  snd_ctl_close(ctl_);
}

std::unique_ptr<Ctl> Ctl::Open(const std::string& name) {
  snd_ctl_t* handle = nullptr;
  // Non-blocking mode makes a read with no event waiting return at once.
  if (snd_ctl_open(&handle, name.c_str(), SND_CTL_NONBLOCK) < 0) return nullptr;
  std::unique_ptr<Ctl> ctl(new Ctl(handle));
  if (snd_ctl_elem_value_malloc(&ctl->value_) < 0 || snd_ctl_event_malloc(&ctl->event_) < 0)
    return nullptr;
  return ctl;
}

// Lists the elements once and keeps the result, so element numbers stay stable. After a failure
// nothing has been added to the lists, and the next call tries again.
int Ctl::LoadElements() {
  if (listed_) return 0;
  const int err = ListElements();
  listed_ = err == 0;
  return err;
}

// One read of the card's first element: a card that has gone answers that it has,
// even through a plugin whose other answers come from memory.
bool Ctl::Gone() {
  snd_ctl_elem_value_clear(value_);
  snd_ctl_elem_value_set_numid(value_, 1);
  // Only the errors CardGone knows count: a card that merely lacks this element is still there.
  return CardGone(snd_ctl_elem_read(ctl_, value_));
}

std::string Ctl::CardName() const {
  snd_ctl_card_info_t* info = nullptr;
  if (snd_ctl_card_info_malloc(&info) < 0) return {};
  std::string name;
  if (snd_ctl_card_info(ctl_, info) == 0) name = snd_ctl_card_info_get_name(info);
  snd_ctl_card_info_free(info);
  return name;
}

int Ctl::CardIndex() const {
  snd_ctl_card_info_t* info = nullptr;
  if (snd_ctl_card_info_malloc(&info) < 0) return -1;
  int card = -1;
  if (snd_ctl_card_info(ctl_, info) == 0) card = snd_ctl_card_info_get_card(info);
  snd_ctl_card_info_free(info);
  return card;
}

int Ctl::ListElements() {
  snd_ctl_elem_list_t* list = nullptr;
  snd_ctl_elem_info_t* info = nullptr;
  int err = snd_ctl_elem_list_malloc(&list);
  if (err == 0) err = snd_ctl_elem_info_malloc(&info);
  // The first listing has no space for identifiers and only learns the count; the second, after
  // the allocation, fetches them.
  if (err == 0) err = snd_ctl_elem_list(ctl_, list);
  if (err == 0) err = snd_ctl_elem_list_alloc_space(list, snd_ctl_elem_list_get_count(list));
  if (err == 0) err = snd_ctl_elem_list(ctl_, list);
  const unsigned used = err == 0 ? snd_ctl_elem_list_get_used(list) : 0;
  // Rounds up to whole IdLine units: if a unit were 64 bytes, a 72-byte identifier would take two.
  const std::size_t lines = (snd_ctl_elem_id_sizeof() + sizeof(IdLine) - 1) / sizeof(IdLine);
  // Sized once, as the slots point into it; each identifier is copied in whole.
  idLines_.assign(std::size_t{used} * lines, IdLine{});
  for (unsigned i = 0; i < used; ++i) {
    // Placed by the number of slots kept, not by i, so the space of a skipped element is used
    // again by the next one.
    auto* id = reinterpret_cast<snd_ctl_elem_id_t*>(&idLines_[slots_.size() * lines]);
    snd_ctl_elem_list_get_id(list, i, id);
    snd_ctl_elem_info_set_id(info, id);
    if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_MIXER ||
        snd_ctl_elem_info(ctl_, info) < 0 || !snd_ctl_elem_info_is_readable(info))
      continue;
    // The info carries the full identifier (numid included) for later reads.
    snd_ctl_elem_info_get_id(info, id);
    ElementInfo element;
    element.name = snd_ctl_elem_id_get_name(id);
    element.index = snd_ctl_elem_id_get_index(id);
    element.type = TypeOf(snd_ctl_elem_info_get_type(info));
    element.count = snd_ctl_elem_info_get_count(info);
    // Such an element keeps its place in the lists but is typed Other.
    if (element.count == 0 || element.count > 128) element.type = ElementType::Other;
    element.active = !snd_ctl_elem_info_is_inactive(info);
    if (element.type == ElementType::Integer) {
      element.min = snd_ctl_elem_info_get_min(info);
      element.max = snd_ctl_elem_info_get_max(info);
      // A reported step of 0 becomes 1.
      element.step = std::max(1L, snd_ctl_elem_info_get_step(info));
    } else if (element.type == ElementType::Boolean) {
      element.max = 1;
    } else if (element.type == ElementType::Enumerated) {
      const unsigned items = snd_ctl_elem_info_get_items(info);
      // Four items give a highest value of 3.
      element.max = items > 0 ? static_cast<long>(items) - 1 : 0;
      for (unsigned item = 0; item < items; ++item) {
        snd_ctl_elem_info_set_item(info, item);
        if (snd_ctl_elem_info(ctl_, info) < 0) break;
        element.items.emplace_back(snd_ctl_elem_info_get_item_name(info));
      }
      // A name that could not be read ends the loop early; with the list incomplete, values could
      // not all be matched to names.
      if (element.items.size() != items) element.type = ElementType::Other;
    }
    slots_.push_back({id, element.count, element.type == ElementType::Enumerated});
    elements_.push_back(std::move(element));
  }
  if (list) {
    snd_ctl_elem_list_free_space(list);
    snd_ctl_elem_list_free(list);
  }
  if (info) snd_ctl_elem_info_free(info);
  return err;
}

// Element must be an index from the loaded list, and values must have room for that element's
// count. On an error values is left untouched.
[[gnu::hot]] int Ctl::Read(int element, long* values) {
  const Slot& slot = slots_[element];
  snd_ctl_elem_value_set_id(value_, slot.id);
  if (const int err = snd_ctl_elem_read(ctl_, value_); err < 0) return err;
  for (unsigned c = 0; c < slot.count; ++c) {
    values[c] = slot.enumerated ? static_cast<long>(snd_ctl_elem_value_get_enumerated(value_, c))
                                : snd_ctl_elem_value_get_integer(value_, c);
  }
  return 0;
}

int Ctl::Write(int element, const long* values) {
  // Nothing of an earlier exchange is left in the record: only this element's values.
  const Slot& slot = slots_[element];
  snd_ctl_elem_value_clear(value_);
  snd_ctl_elem_value_set_id(value_, slot.id);
  for (unsigned c = 0; c < slot.count; ++c) {
    if (slot.enumerated)
      snd_ctl_elem_value_set_enumerated(value_, c, static_cast<unsigned>(values[c]));
    else
      snd_ctl_elem_value_set_integer(value_, c, values[c]);
  }
  const int err = snd_ctl_elem_write(ctl_, value_);
  // ALSA answers a positive number when the write changed something and 0 when it did not; both
  // are success here.
  return err < 0 ? err : 0;
}

int Ctl::Subscribe() {
  if (const int err = snd_ctl_subscribe_events(ctl_, 1); err < 0) return err;
  const int count = snd_ctl_poll_descriptors_count(ctl_);
  if (count < 0) return count;
  pollfds_.resize(static_cast<std::size_t>(count));
  const int filled = snd_ctl_poll_descriptors(ctl_, pollfds_.data(), pollfds_.size());
  if (filled < 0) return filled;
  // Drops entries that were not filled in, whose zeroed descriptor would otherwise be polled as
  // descriptor 0.
  pollfds_.resize(static_cast<std::size_t>(filled));
  return 0;
}

void Ctl::Unsubscribe() {
  snd_ctl_subscribe_events(ctl_, 0);
  pollfds_.clear();
}

// The descriptors still belong to the ALSA handle, so callers may wait on them but not close them.
// The list is empty without a subscription.
std::vector<int> Ctl::PollDescriptors() const {
  std::vector<int> fds;
  for (const pollfd& p : pollfds_) fds.push_back(p.fd);
  return fds;
}

unsigned short Ctl::PendingEvents() {
  if (pollfds_.empty()) return 0;
  for (pollfd& p : pollfds_) p.revents = 0;
  // A zero timeout only looks and never waits.
  if (poll(pollfds_.data(), pollfds_.size(), 0) < 0) return 0;
  unsigned short revents = 0;
  // Raw poll results are translated by ALSA, as a plugin's descriptors may signal differently from
  // the events they stand for. A failed translation is reported as POLLERR, not as silence.
  if (snd_ctl_poll_descriptors_revents(ctl_, pollfds_.data(), pollfds_.size(), &revents) < 0)
    return POLLERR;
  return revents;
}

// Returns 1 with event filled in, -EAGAIN when none is waiting, or another negative error. Events
// of other kinds are skipped on the way.
int Ctl::ReadEvent(ElementEvent& event) {
  for (;;) {
    const int got = snd_ctl_read(ctl_, event_);
    if (got == 0) return -EAGAIN;
    if (got < 0) return got;
    if (snd_ctl_event_get_type(event_) != SND_CTL_EVENT_ELEM) continue;
    event.mask = snd_ctl_event_elem_get_mask(event_);
    event.element = FindElement(event_);
    // Taken from the name in the event, so it is also set for an element that was never listed.
    event.capture = std::strstr(snd_ctl_event_elem_get_name(event_), "Capture") != nullptr;
    return 1;
  }
}

// Returns the element number, or -1 for an element not in the list.
int Ctl::FindElement(const snd_ctl_event_t* event) const {
  const unsigned numid = snd_ctl_event_elem_get_numid(event);
  const char* name = snd_ctl_event_elem_get_name(event);
  const unsigned index = snd_ctl_event_elem_get_index(event);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const unsigned known = snd_ctl_elem_id_get_numid(slots_[i].id);
    // The numeric id decides when both sides have one; otherwise name and index must both match,
    // since several elements can share a name.
    if (numid != 0 && known != 0 ? numid == known
                                 : elements_[i].index == index && elements_[i].name == name)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace winmm::alsa

// The device list: ALSA's default device first, then the cards that are not it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/winmm/alsa/alsa_ctl.h"

namespace winmm::alsa {
namespace {

// Checks how the device list is put together: which cards remain once the default device stands
// first, and how a list of names replaces the search. Names keeps only the control names, in
// order, which is what both tests compare.
std::vector<std::string> Names(const std::vector<CardEntry>& Devices) {
  std::vector<std::string> names;
  for (const CardEntry& device : Devices) names.push_back(device.ctlName);
  return names;
}

// A default that knows its card (last field 0 or 1) removes that card; with -1 the card's name
// decides. PipeWire matches neither, so both cards stay.
TEST(DeviceListTest, TheCardBehindTheDefaultDeviceIsListedOnce) {
  const CardEntry hw0{"hw:0", 0, "HDA Intel PCH"}, hw1{"hw:1", 1, "USB Audio"};
  struct Case {
    const char* name;
    CardEntry first;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"plain ALSA: default is card 0", {"default", -1, "HDA Intel PCH", 0}, {"default", "hw:1"}},
      {"default on card 1", {"default", -1, "USB Audio", 1}, {"default", "hw:0"}},
      {"a sound server: no card behind it",
       {"default", -1, "PipeWire", -1},
       {"default", "hw:0", "hw:1"}},
      {"card unknown, same name", {"default", -1, "USB Audio", -1}, {"default", "hw:0"}},
      {"no default: the list stays", {"hw:5", -1, "Other", 0}, {"hw:5", "hw:0", "hw:1"}},
  };
  for (const Case& c : cases) {
    // A fresh list for each row, since the call edits it in place.
    std::vector<CardEntry> devices = {c.first, hw0, hw1};
    DropCardsBehindDefault(devices);
    EXPECT_EQ(Names(devices), c.listed) << c.name;
  }
}

TEST(DeviceListTest, NamedDevicesReplaceTheList) {
  EXPECT_EQ(Names(CandidateCards({"hw:CARD=x,DEV=0"})),
            std::vector<std::string>{"hw:CARD=x,DEV=0"});
  const char* before = std::getenv("TARNWICK_ALSA_DEVICES");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = before ? before : "";
  setenv("TARNWICK_ALSA_DEVICES", "vcard, hw:1", 1);
  // The blank after the comma is not part of the second name.
  EXPECT_EQ(Names(CandidateCards()), (std::vector<std::string>{"vcard", "hw:1"}));
  unsetenv("TARNWICK_ALSA_DEVICES");
  EXPECT_EQ(CandidateCards().front().ctlName, "default");
  if (before) setenv("TARNWICK_ALSA_DEVICES", saved.c_str(), 1);
}

}  // namespace
}  // namespace winmm::alsa

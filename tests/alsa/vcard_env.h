// The virtual sound card for tests and benchmarks: one ALSA configuration per process,
// in a temporary directory, naming a few virtual cards (ALSA_CONFIG_PATH points at the
// system configuration and then at it), and amixer run against them.
#pragma once

#include <string>
#include <vector>

namespace vcard {

// Cards the configuration defines; each keeps its state in its own directory.
inline constexpr const char* kCard = "vcard";           // every element
inline constexpr const char* kBareCard = "vcard_bare";  // no Line, no CD
inline constexpr const char* kNoMasterCard = "vcard_nomaster";
inline constexpr const char* kSwitchesCard = "vcard_switches";  // capture switches, no enum
inline constexpr const char* kSecondCard = "vcard_second";      // named "Second Card"
// No playback Mic: the microphone strip drives Capture, as on a sound server's device.
inline constexpr const char* kNoMicCard = "vcard_nomic";

class Environment {
 public:
  // Sets the environment up on first use; call before anything opens ALSA.
  static Environment& Get();

  // The card's state back to its defaults (written by the next open).
  void Reset(const std::string& card) const;
  // The card disappears: its state and directory are removed.
  void Remove(const std::string& card) const;
  // TARNWICK_ALSA_DEVICES for what follows.
  static void UseDevices(const std::string& names);

  const std::string& Directory() const { return dir_; }

 private:
  Environment();
  ~Environment();
  std::string dir_;
};

struct Output {
  int status = -1;
  std::string text;
};
// Runs `amixer -D card ARGS` (ARGS as for a shell) in another process.
Output Amixer(const std::string& card, const std::string& args);

// The values `amixer cget` shows of one element, as printed ("76,76", "on,off", "2").
std::string Cget(const std::string& card, const std::string& element);

// What `amixer sget` shows of a simple control, one entry per channel.
struct Channels {
  std::vector<long> raw;
  std::vector<bool> on;
};
Channels Sget(const std::string& card, const std::string& control, bool capture = false);

}  // namespace vcard

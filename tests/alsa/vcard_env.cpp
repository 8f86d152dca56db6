/*
 * Builds, once per process, a temporary directory holding an ALSA configuration and one
 * subdirectory per virtual card, then exports its path through the environment. The helpers below
 * run amixer as a child process, which inherits that environment and so finds the same cards.
 * Environment::Get() therefore has to run before Amixer, Cget or Sget. Cget and Sget both go
 * through Amixer and pick their answers out of its printed text.
 */
#include "vcard_env.h"

#include <alsa/asoundlib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace vcard {
namespace {

namespace fs = std::filesystem;

struct CardConfig {
  const char* name;
  // Pasted unchanged into the card's ctl block, so it must be valid ALSA configuration text.
  const char* options;
};

constexpr CardConfig kCards[] = {
    {kCard, ""},
    {kBareCard, "omit \"Line,CD\""},
    {kNoMasterCard, "omit \"Master\""},
    {kSwitchesCard, "capture \"switches\""},
    {kSecondCard, "name \"Second Card\""},
    {kNoMicCard, "omit \"Mic\""},
};

constexpr std::string_view kPrefix = "tarnwick-vcard-";

// Directories of earlier runs that were killed before they could remove their own:
// each name carries its process id, removed once that process has gone.
void RemoveLeftovers(const fs::path& base) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    // In "tarnwick-vcard-4711-Ab12Cd" the search starts at 15, finds the dash at 19 and leaves
    // "4711". The constructor's directory pattern must keep this shape.
    const std::size_t dash = name.find('-', kPrefix.size());
    if (dash == std::string::npos) continue;
    const std::string pid = name.substr(kPrefix.size(), dash - kPrefix.size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM for another
    // user's process, means the process may be alive, so its directory stays.
    if (kill(static_cast<pid_t>(std::stol(pid)), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), error);
  }
}

}  // namespace

Environment& Environment::Get() {
  static Environment environment;
  return environment;
}

Environment::Environment() {
  // Memory-backed when possible: replacing a file on a disk file system may wait for
  // the disk, which would show in the write benchmark as file system time.
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                            ? fs::path("/dev/shm")
                            : fs::temp_directory_path();
  RemoveLeftovers(base);
  std::string pattern =
      (base / (std::string(kPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::ofstream conf(dir_ + "/vcard.conf");
  conf << "ctl_type.vcard { lib \"" << VCARD_PLUGIN_PATH << "\" }\n";
  for (const CardConfig& card : kCards) {
    fs::create_directories(dir_ + "/" + card.name);
    conf << "ctl." << card.name << " { type vcard file \"" << dir_ << "/" << card.name
         << "/state\" " << card.options << " }\n";
  }
  conf.close();
  // ALSA_CONFIG_PATH replaces the configuration: the system's comes first.
  const std::string system = std::string(snd_config_topdir()) + "/alsa.conf";
  setenv("ALSA_CONFIG_PATH", (system + ":" + dir_ + "/vcard.conf").c_str(), 1);
  // Overwrites a device list set before the first Get().
  UseDevices(kCard);
}

Environment::~Environment() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void Environment::Reset(const std::string& card) const {
  const fs::path dir = fs::path(dir_) / card;
  // Brings the directory back after Remove(); a state file that is already missing is no error.
  fs::create_directories(dir);
  fs::remove(dir / "state");
}

void Environment::Remove(const std::string& card) const {
  fs::remove_all(fs::path(dir_) / card);
}

void Environment::UseDevices(const std::string& names) {
  setenv("TARNWICK_ALSA_DEVICES", names.c_str(), 1);
}

Output Amixer(const std::string& card, const std::string& args) {
  Output out;
  // The shell splits args, hence the single quotes Cget and Sget put around names. Error messages
  // land in text too.
  const std::string command = "amixer -D " + card + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) out.text += buffer.data();
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Cget(const std::string& card, const std::string& element) {
  const Output out = Amixer(card, "cget name='" + element + "'");
  // The leading colon skips the ",values=2" count in amixer's description of the element.
  const std::size_t at = out.text.find(": values=");
  if (at == std::string::npos) return "(" + out.text + ")";
  const std::size_t start = at + 9;
  return out.text.substr(start, out.text.find('\n', start) - start);
}

Channels Sget(const std::string& card, const std::string& control, bool capture) {
  Channels channels;
  const Output out = Amixer(card, "sget '" + control + "'");
  // "Front Left: Playback 76 [60%] [on]" yields 76 and true. A line lacking the volume, percentage
  // or switch adds nothing, so both vectors stay equally long.
  const std::regex line(std::string("(Mono|Front Left|Front Right): ") +
                        (capture ? "Capture" : "Playback") + " (\\d+) \\[\\d+%\\] \\[(on|off)\\]");
  for (std::sregex_iterator it(out.text.begin(), out.text.end(), line), end; it != end; ++it) {
    channels.raw.push_back(std::stol((*it)[2]));
    channels.on.push_back((*it)[3] == "on");
  }
  return channels;
}

}  // namespace vcard

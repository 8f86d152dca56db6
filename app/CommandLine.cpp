/*
 * Turns the argument vector into one TCommandLine and builds the help and version texts. Arguments
 * are read left to right in a single pass, and the first help, version or error ends it, so
 * whatever follows is not looked at. Nothing is printed or carried out here: the outcome is left
 * in Action. The key names in the messages come from kHotKeyNames, the same table that --key is
 * checked against.
 */
#include "app/CommandLine.h"

#include <string_view>

#include "app/HotKeyNames.h"

namespace {

std::string KeyNameList() {
  std::string list;
  for (const THotKeyName& key : kHotKeyNames) {
    if (!list.empty()) list += ", ";
    list += key.Name;
  }
  return list;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine result;
  // Device and Key values read before the error stay in the returned copy, so Action has to be
  // looked at first.
  const auto fail = [&result](std::string Error) {
    result.Action = TCommandLine::TAction::Error;
    result.Error = std::move(Error);
    return result;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the device branches reach the check after the chain, and each of them sets this; the
    // others return or continue.
    std::optional<std::string_view> device;
    if (arg == "-h" || arg == "--help") {
      result.Action = TCommandLine::TAction::Help;
      return result;
    } else if (arg == "-V" || arg == "--version") {
      result.Action = TCommandLine::TAction::Version;
      return result;
    } else if (arg == "--key" || arg.starts_with("--key=")) {
      std::string_view key;
      if (arg == "--key") {
        if (i + 1 >= argc) return fail("option '--key' needs a key name (" + KeyNameList() + ")");
        // The next argument is taken whatever it looks like, so "--key --help" reports an unknown
        // key.
        key = argv[++i];
      } else {
        key = arg.substr(6);
      }
      if (!HotKeyIdOf(key))
        return fail("unknown key '" + std::string(key) + "' (" + KeyNameList() + ")");
      // Parsing goes on after a key: a later --key replaces this one, and a later bad argument
      // still turns the result into an error.
      result.Action = TCommandLine::TAction::Key;
      result.Key = std::string(key);
      continue;
    } else if (arg == "-D" || arg == "--device") {
      if (i + 1 >= argc) return fail("option '" + std::string(arg) + "' needs a device name");
      device = argv[++i];
    } else if (arg.starts_with("--device=")) {
      device = arg.substr(9);
    } else if (arg.starts_with("-D")) {
      // "-Dhw:0" gives "hw:0". The exact "-D" has to be matched earlier, or it would end up here
      // with an empty name.
      device = arg.substr(2);
    } else if (arg.starts_with("-")) {
      return fail("unknown option '" + std::string(arg) + "' (try --help)");
    } else {
      return fail("unexpected argument '" + std::string(arg) + "' (try --help)");
    }
    if (device->empty()) return fail("the device name is empty");
    result.Device = std::string(*device);
  }
  return result;
}

// The key list is joined in at run time, so the help follows the table.
std::string UsageText() {
  return "Usage: tarnwick [-D NAME]\n"
         "       tarnwick --key NAME\n"
         "A small always-on-top volume control for six lines of the sound card's mixer.\n"
         "\n"
         "  -D, --device NAME  use the ALSA control device NAME (hw:0, default, ...) alone\n"
         "  --key NAME         ask the running Tarnwick to act as its hot key NAME does:\n"
         "                     " +
         KeyNameList() +
         "\n"
         "  -h, --help         show this text and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "Without -D the mixer is ALSA's default device, then the cards that differ from\n"
         "it; TARNWICK_ALSA_DEVICES (comma-separated control names) replaces that list.\n"
         "Settings: $XDG_CONFIG_HOME/tarnwick/registry.reg (default ~/.config/tarnwick).\n"
         "Exit status: 0 when closed, 1 when the display or the named device cannot be\n"
         "opened (with --key: when no Tarnwick runs on the session bus), 2 for a\n"
         "command-line error.\n";
}

std::string VersionText(const std::string& Version) {
  return "tarnwick " + Version +
         "\n"
         "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

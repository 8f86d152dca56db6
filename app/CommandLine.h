// The program's command line: -D NAME / --device NAME, --key NAME, --help, --version.
#pragma once

#include <optional>
#include <string>

struct TCommandLine {
  enum class TAction { Run, Key, Help, Version, Error };
  TAction Action = TAction::Run;
  // The one mixer device to use (ALSA control name), instead of the usual list.
  std::optional<std::string> Device;
  // For TAction::Key: the hot key the running program is asked to act on, by name.
  std::string Key;
  // What was wrong, for TAction::Error.
  std::string Error;
};

TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text.
std::string UsageText();

// The --version text: the program's name and Version, then its licence.
std::string VersionText(const std::string& Version);

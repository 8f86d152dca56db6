// The command line: what each form of the options gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// Puts a program name in front, as main receives it, so the cases list just the options. The list
// is taken by value, which leaves the case's own one unchanged for the trace. No null pointer
// follows the last entry, so the parser has to stop at the count.
TCommandLine Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tarnwick");
  return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(CommandLineTest, OptionsAndTheirErrors) {
  using A = TCommandLine::TAction;
  struct Case {
    std::vector<const char*> args;
    A action;
    const char* device;  // nullptr: none
    const char* error;
  };
  // A repeated -D keeps the last name, and --help wins over an unknown option that comes after it.
  const Case cases[] = {
      {{}, A::Run, nullptr, ""},
      {{"-D", "hw:1"}, A::Run, "hw:1", ""},
      {{"-Dhw:CARD=x,DEV=0"}, A::Run, "hw:CARD=x,DEV=0", ""},
      {{"--device", "default"}, A::Run, "default", ""},
      {{"--device=vcard"}, A::Run, "vcard", ""},
      {{"-D", "a", "-D", "b"}, A::Run, "b", ""},
      {{"--help", "--bogus"}, A::Help, nullptr, ""},
      {{"-V"}, A::Version, nullptr, ""},
      {{"-D"}, A::Error, nullptr, "option '-D' needs a device name"},
      {{"--device="}, A::Error, nullptr, "the device name is empty"},
      {{"--bogus"}, A::Error, nullptr, "unknown option '--bogus' (try --help)"},
      {{"hw:0"}, A::Error, nullptr, "unexpected argument 'hw:0' (try --help)"},
  };
  for (const Case& c : cases) {
    const TCommandLine line = Parse(c.args);
    // The first case has no arguments, so there is no c.args[0] to print.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(line.Action, c.action);
    // Checked apart from the value, because value_or turns both a missing device and an empty one
    // into "".
    EXPECT_EQ(line.Device.has_value(), c.device != nullptr);
    EXPECT_EQ(line.Device.value_or(""), c.device ? c.device : "");
    EXPECT_EQ(line.Error, c.error);
  }
}

// Names must match in case too: 'Suspend' is refused though 'suspend' is a key. An empty name
// after '=' counts as an unknown key, while --key at the end of the line is told that it needs a
// name.
TEST(CommandLineTest, KeyNamesTheFiveHotKeysOnly) {
  using A = TCommandLine::TAction;
  constexpr const char* kNames = "(poweroff, reboot, logoff, suspend, force-logoff)";
  struct Case {
    std::vector<const char*> args;
    A action;
    std::string key;
    std::string error;
  };
  const Case cases[] = {
      {{"--key", "poweroff"}, A::Key, "poweroff", ""},
      {{"--key=force-logoff"}, A::Key, "force-logoff", ""},
      {{"-D", "hw:1", "--key", "suspend"}, A::Key, "suspend", ""},
      {{"--key", "bogus"}, A::Error, "", std::string("unknown key 'bogus' ") + kNames},
      {{"--key", "Suspend"}, A::Error, "", std::string("unknown key 'Suspend' ") + kNames},
      {{"--key="}, A::Error, "", std::string("unknown key '' ") + kNames},
      {{"--key"}, A::Error, "", std::string("option '--key' needs a key name ") + kNames},
  };
  for (const Case& c : cases) {
    const TCommandLine line = Parse(c.args);
    // Traces the last argument, which tells the cases apart better than the first; no case here is
    // empty.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(line.Action, c.action);
    // A refused name is not kept: Key stays empty and the name appears in the error text alone.
    EXPECT_EQ(line.Key, c.key);
    EXPECT_EQ(line.Error, c.error);
  }
}

// Compares the whole text, so a changed word or a lost final newline fails.
TEST(CommandLineTest, VersionEndsWithTheLicence) {
  EXPECT_EQ(VersionText("1.0"),
            "tarnwick 1.0\n"
            "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
}

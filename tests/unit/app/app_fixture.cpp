/*
 * Gives each test a program of its own to run: a fresh settings folder, named to the program
 * through XDG_CONFIG_HOME, and fake mixer and desktop services in place of the installed ones.
 * SetUp must come before Start, which creates the forms on top of those fakes. The store helpers
 * open the settings key anew on each call, so they share nothing with the forms but the stored
 * values. TearDown undoes it all and puts the earlier services back.
 */
#include "app_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "platform/registry/hive_file.h"
#include "platform/vcl/application.h"

std::map<std::string, int> StoredKey(const std::map<std::string, int>& changes) {
  std::map<std::string, int> key = {
      {"x", 10},  {"y", 20},  {"height", 300}, {"width", 400}, {"master", 1000}, {"wave", 0},
      {"aux", 0}, {"mic", 0}, {"cd", 0},       {"midi", 0},    {"usebox", 1},    {"minimized", 0}};
  // A name that is not among the defaults is added, not refused.
  for (const auto& [name, value] : changes) key[name] = value;
  return key;
}

void AppTest::SetUp() {
  errors_.clear();
  char folder[] = "/tmp/tarnwick-app-XXXXXX";
  // mkdtemp writes the final name over the X's, so the path has to be a writable array and is
  // copied to config_home_ only afterwards.
  ASSERT_NE(mkdtemp(folder), nullptr);
  config_home_ = folder;
  setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);

  static char name[] = "/opt/tarnwick/bin/tarnwick";
  static char* argv[] = {name, nullptr};
  vcl::InitApplication(1, argv);
  // The hook holds this fixture's address, which is why TearDown has to clear it.
  vcl::Application->SetErrorBoxHook(
      [this](const std::string& text, const std::string&) { errors_.push_back(text); });

  auto service =
      std::make_unique<fake::FakeMixerService>(std::vector<fake::Device>{fake::StandardDevice()});
  // Ownership moves to the installed service on the next line, so the plain pointer is taken
  // first.
  mixer_ = service.get();
  previous_ = winmm::InstallMixerService(std::move(service));

  auto desktop = std::make_unique<fake::FakeDesktop>();
  desktop_ = desktop.get();
  previous_desktop_ = desktop::InstallDesktopService(std::move(desktop));
}

void AppTest::TearDown() {
  std::error_code ignored;
  // Gives back the write right that RefuseSaves took, without which remove_all could not empty the
  // folder. The error code keeps a folder that was never made from throwing.
  std::filesystem::permissions(config_home_ + "/tarnwick", std::filesystem::perms::owner_all,
                               ignored);
  // The forms go while the fakes they were created over are still installed.
  delete OptionsForm;
  delete MainForm;
  winmm::InstallMixerService(std::move(previous_));
  desktop::InstallDesktopService(std::move(previous_desktop_));
  vcl::Application->SetShowMainForm(true);
  vcl::Application->SetErrorBoxHook(nullptr);
  std::filesystem::remove_all(config_home_);
  unsetenv("XDG_CONFIG_HOME");
}

void AppTest::RefuseSaves() {
  // Without the write right no file can be created or renamed in the folder, while the settings
  // can still be read. The folder must exist by now, since this overload throws on a missing one.
  std::filesystem::permissions(config_home_ + "/tarnwick", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
}

void AppTest::Start() {
  vcl::Application->CreateForm(MainForm);
  vcl::Application->CreateForm(OptionsForm);
}

void AppTest::Store(const std::map<std::string, int>& values) {
  vcl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  for (const auto& [name, value] : values) reg.WriteInteger(name, value);
}

void AppTest::StoreString(const std::string& name, const std::string& text) {
  vcl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  reg.WriteString(name, text);
}

void AppTest::Remove(const std::string& name) {
  vcl::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
  reg.DeleteValue(name);
}

std::optional<int> AppTest::Stored(const std::string& name) {
  vcl::TRegistry reg;
  // Opening with false does not create a missing key, so asking leaves the settings as they were.
  if (!reg.OpenKey("Software\\Tarnwick", false) || !reg.ValueExists(name)) return std::nullopt;
  return reg.ReadInteger(name);
}

std::vector<std::string> AppTest::StoredNames() {
  const auto hive = registry::HiveFile(registry::DefaultHivePath()).Load();
  std::vector<std::string> names;
  if (!hive) return names;
  if (const registry::Key* key = hive->Find({"Software", "Tarnwick"}))
    for (const registry::Value& value : key->Values()) names.push_back(value.Name);
  return names;
}

fake::Control& AppTest::Volume(int connection) {
  const DWORD line = connection < 0 ? 1 : DWORD(connection) + 2;
  return *mixer_->FindControl(0, 100 + line * 2 - 1);
}

fake::Control& AppTest::MuteOf(int connection) {
  const DWORD line = connection < 0 ? 1 : DWORD(connection) + 2;
  return *mixer_->FindControl(0, 100 + line * 2);
}

std::vector<std::string> AppTest::Sets() const {
  std::vector<std::string> sets;
  for (const auto& entry : mixer_->log)
    if (entry.starts_with("Set")) sets.push_back(entry);
  return sets;
}

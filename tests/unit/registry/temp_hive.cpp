/*
 * Gives each test an empty configuration folder and puts the environment back afterwards. SetUp
 * points XDG_CONFIG_HOME into a new temporary folder, where WriteHive and ReadHive then work on
 * the hive file. TearDown restores the variable and removes the folder.
 */
#include "temp_hive.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void TempHive::SetUp() {
  // mkdtemp replaces the X characters in place, so it needs this writable string, which then holds
  // the real path.
  std::string pattern = (fs::temp_directory_path() / "tarnwick-hive-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  config_home_ = root_ + "/config";
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
  setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
}

void TempHive::TearDown() {
  if (saved_xdg_) {
    setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // Tests make folders read-only; give them back before removing.
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
    if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0700);
  }
  fs::remove_all(root_, ignored);
}

void TempHive::WriteHive(const std::string& text) const {
  fs::create_directories(Folder());
  std::ofstream(HivePath(), std::ios::binary) << text;
}

std::string TempHive::ReadHive() const {
  return ReadFileText(HivePath());
}

// A file that cannot be opened gives an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

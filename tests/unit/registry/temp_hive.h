// A private hive for each test: XDG_CONFIG_HOME points at a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

class TempHive : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& ConfigHome() const { return config_home_; }
  std::string Folder() const { return config_home_ + "/tarnwick"; }
  std::string HivePath() const { return Folder() + "/registry.reg"; }

  // Puts text in the hive file as a user's editor would.
  void WriteHive(const std::string& text) const;
  std::string ReadHive() const;

 private:
  std::string root_;
  std::string config_home_;
  std::optional<std::string> saved_xdg_;
};

std::string ReadFileText(const std::string& path);

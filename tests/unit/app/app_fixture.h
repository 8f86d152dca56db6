// The program's two windows over an in-memory mixer device and a private settings
// hive, with the error box recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "options/OptionsUnit.h"
#include "support/fake_desktop.h"
#include "support/fake_mixer.h"

// A key as a later run finds it: x 10, y 20, height 300, width 400, master 1000, the other
// levels 0, usebox 1, minimized 0; `changes` replaces some of them.
std::map<std::string, int> StoredKey(const std::map<std::string, int>& changes = {});

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the main window, then the options dialog, as the program's entry does.
  void Start();
  // Runs one polling tick.
  void Tick() { MainForm->Timer1Timer(MainForm->Timer1); }

  // The settings key, as another program (or the user's editor) would change it.
  void Store(const std::map<std::string, int>& values);
  void StoreString(const std::string& name, const std::string& text);
  void Remove(const std::string& name);
  std::optional<int> Stored(const std::string& name);
  // The names of the values the key holds, in the file's order.
  std::vector<std::string> StoredNames();

  // The level (first channel) and mute of the line a connection names (-1: master).
  fake::Control& Volume(int connection);
  fake::Control& MuteOf(int connection);
  std::vector<std::string> Sets() const;

  // The settings file, and its folder made read-only: every save is refused from now on,
  // as on a full disk, until TearDown gives the rights back.
  std::string HivePath() const { return config_home_ + "/tarnwick/registry.reg"; }
  void RefuseSaves();

  fake::FakeMixerService* mixer_ = nullptr;
  fake::FakeDesktop* desktop_ = nullptr;
  std::vector<std::string> errors_;
  std::string config_home_;

 private:
  std::unique_ptr<winmm::MixerService> previous_;
  std::unique_ptr<desktop::DesktopService> previous_desktop_;
};

// Installs an in-memory mixer service for one test and restores the previous one.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "mixer/AMixer.h"
#include "support/fake_mixer.h"

class MixerTest : public ::testing::Test {
 protected:
  // Installs `devices` and answers the service, owned by the installation.
  fake::FakeMixerService& Install(std::vector<fake::Device> devices) {
    auto service = std::make_unique<fake::FakeMixerService>(std::move(devices));
    fake_ = service.get();
    previous_ = winmm::InstallMixerService(std::move(service));
    return *fake_;
  }
  void TearDown() override {
    mixer_.reset();
    if (fake_) winmm::InstallMixerService(std::move(previous_));
  }
  TAudioMixer& Make() {
    mixer_ = std::make_unique<TAudioMixer>(nullptr);
    return *mixer_;
  }

  fake::FakeMixerService* fake_ = nullptr;
  std::unique_ptr<winmm::MixerService> previous_;
  std::unique_ptr<TAudioMixer> mixer_;
};

// Shared fixture: the application object with its error box replaced by a recorder.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/application.h"

namespace vcl::test {

struct ErrorBox {
  std::string text;
  std::string caption;
};

class VclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication(0, nullptr);
    Application->SetErrorBoxHook([this](const std::string& Text, const std::string& Caption) {
      boxes.push_back({Text, Caption});
    });
  }
  void TearDown() override { Application->SetErrorBoxHook(nullptr); }

  // Runs the event loop until Done() holds (gives up after a generous while).
  static bool WaitFor(const std::function<bool()>& Done) { return QTest::qWaitFor(Done, 10000); }

  std::vector<ErrorBox> boxes;
};

}  // namespace vcl::test

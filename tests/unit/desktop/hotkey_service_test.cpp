// The in-process hot key stand-in: registrations as the desktop would take them, and a
// press reaching the registering window as WM_HOTKEY.
#include <gtest/gtest.h>

#include "platform/desktop/hotkey.h"
#include "platform/vcl/messages.h"

namespace {

// MOD_CONTROL is 2 and MOD_ALT is 1, so the mix is 3, the low word of the LParam checked below.
constexpr UINT kCtrlAlt = MOD_CONTROL | MOD_ALT;

// Each test runs against its own in-process service, and whatever its window receives is collected
// in received_.
class HotKeyService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto keys = std::make_unique<desktop::InProcessHotKeys>();
    // The raw pointer is taken before the move hands ownership to the installed service, so keys_
    // is to be used only until TearDown puts previous_ back.
    keys_ = keys.get();
    previous_ = desktop::InstallHotKeyService(std::move(keys));
    window_ = vcl::AllocateHWnd([this](vcl::TMessage& m) { received_.push_back(m); });
  }
  void TearDown() override {
    vcl::DeallocateHWnd(window_);
    desktop::InstallHotKeyService(std::move(previous_));
  }

  desktop::InProcessHotKeys* keys_ = nullptr;
  HWND window_ = nullptr;
  std::vector<vcl::TMessage> received_;
  std::unique_ptr<desktop::HotKeyService> previous_;
};

TEST_F(HotKeyService, APressPostsWmHotKeyWithTheIdAndTheKeyToTheWindow) {
  ASSERT_TRUE(RegisterHotKey(window_, 4, kCtrlAlt, VK_INSERT));
  ASSERT_TRUE(RegisterHotKey(window_, 0, kCtrlAlt, VK_F12));
  EXPECT_TRUE(keys_->Press(kCtrlAlt, VK_INSERT));
  EXPECT_TRUE(received_.empty());  // posted, not sent
  vcl::ProcessMessages();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].Msg, WM_HOTKEY);
  EXPECT_EQ(received_[0].WParam, 4u);
  // The key is in the high word and the modifiers in the low one: VK_INSERT is 0x2D, so the value
  // is 0x002D0003.
  EXPECT_EQ(received_[0].LParam, (0x2D << 16) | 3);
  // Another modifier mix is another combination.
  EXPECT_FALSE(keys_->Press(MOD_CONTROL, VK_F12));
}

TEST_F(HotKeyService, ATakenCombinationFailsAndLeavesTheOthersWorking) {
  keys_->HeldElsewhere(kCtrlAlt, VK_F11);
  EXPECT_TRUE(RegisterHotKey(window_, 0, kCtrlAlt, VK_F12));
  EXPECT_FALSE(RegisterHotKey(window_, 1, kCtrlAlt, VK_F11));
  // Id 9 is new here, so it is the combination that is refused, not the id.
  EXPECT_FALSE(RegisterHotKey(window_, 9, kCtrlAlt, VK_F12));  // already registered
  EXPECT_TRUE(RegisterHotKey(window_, 2, kCtrlAlt, VK_F10));
  EXPECT_FALSE(keys_->Press(kCtrlAlt, VK_F11));
  EXPECT_TRUE(keys_->Press(kCtrlAlt, VK_F12));
  EXPECT_TRUE(keys_->Press(kCtrlAlt, VK_F10));
  vcl::ProcessMessages();
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].WParam, 0u);
  EXPECT_EQ(received_[1].WParam, 2u);
  // Refused registrations count as well: F12, F11, F12 again and F10 make four.
  EXPECT_EQ(keys_->Calls().size(), 4u);
}

}  // namespace

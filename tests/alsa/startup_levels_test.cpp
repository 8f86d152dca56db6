// The startup levels on a card whose microphone strip is the capture source: a start
// gives it its level and leaves its switch; the playback lines are unmuted as before.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "alsa_backend.h"
#include "app/MainUnit.h"
#include "platform/registry/registry.h"
#include "platform/vcl/application.h"
#include "support/fake_desktop.h"

namespace alsa_test {
namespace {

class StartupLevelsTest : public VcardTest {
 protected:
  void SetUp() override {
    VcardTest::SetUp();
    vcard::Environment::UseDevices(vcard::kNoMicCard);
    char folder[] = "/tmp/tarnwick-levels-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    config_home_ = folder;
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    static char name[] = "/opt/tarnwick/bin/tarnwick";
    static char* argv[] = {name, nullptr};
    vcl::InitApplication(1, argv);
    previous_ = winmm::InstallMixerService(winmm::CreateAlsaMixerService());
    previous_desktop_ = desktop::InstallDesktopService(std::make_unique<fake::FakeDesktop>());
  }
  void TearDown() override {
    delete MainForm;
    winmm::InstallMixerService(std::move(previous_));
    desktop::InstallDesktopService(std::move(previous_desktop_));
    std::filesystem::remove_all(config_home_);
    unsetenv("XDG_CONFIG_HOME");
    VcardTest::TearDown();
  }

  std::string config_home_;

 private:
  std::unique_ptr<winmm::MixerService> previous_;
  std::unique_ptr<desktop::DesktopService> previous_desktop_;
};

TEST_F(StartupLevelsTest, AStartLeavesTheCaptureSwitchAndUnmutesPlayback) {
  {
    // Every startup level at the top: full level on every line.
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Tarnwick", true));
    for (const char* value : {"x", "y", "master", "wave", "aux", "mic", "cd", "midi", "minimized"})
      reg.WriteInteger(value, 0);
    reg.WriteInteger("height", 300);
    reg.WriteInteger("width", 400);
    reg.WriteInteger("usebox", 1);
  }
  const vcard::Output muted = vcard::Amixer(vcard::kNoMicCard, "sset Capture 10 nocap");
  ASSERT_EQ(muted.status, 0) << muted.text;
  ASSERT_EQ(vcard::Amixer(vcard::kNoMicCard, "sset PCM mute").status, 0);

  vcl::Application->CreateForm(MainForm);
  const vcard::Channels capture = vcard::Sget(vcard::kNoMicCard, "Capture", true);
  EXPECT_EQ(capture.raw, (std::vector<long>{63, 63}));
  EXPECT_EQ(capture.on, (std::vector<bool>{false, false}));
  EXPECT_EQ(vcard::Sget(vcard::kNoMicCard, "PCM").on, (std::vector<bool>{true, true}));

  // The end applies them again: the switch the user turned on stays on, and one left
  // off stays off.
  ASSERT_EQ(vcard::Amixer(vcard::kNoMicCard, "sset Capture 10").status, 0);
  MainForm->ExitSequence();
  EXPECT_EQ(vcard::Sget(vcard::kNoMicCard, "Capture", true).raw, (std::vector<long>{63, 63}));
  EXPECT_EQ(vcard::Sget(vcard::kNoMicCard, "Capture", true).on, (std::vector<bool>{false, false}));
  ASSERT_EQ(vcard::Amixer(vcard::kNoMicCard, "sset Capture cap").status, 0);
  MainForm->ExitSequence();
  EXPECT_EQ(vcard::Sget(vcard::kNoMicCard, "Capture", true).on, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace alsa_test

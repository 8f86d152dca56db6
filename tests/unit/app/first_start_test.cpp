// A first start that cannot read some lines: no startup level is made up for them. Each
// is taken from its line once the line reads, and until then the line keeps its own.
#include <array>

#include "app/SettingsKey.h"
#include "app_fixture.h"

namespace {

constexpr std::array<const char*, 6> kLevelNames = {"master", "wave", "aux", "mic", "cd", "midi"};
constexpr int kMicConnection = 2;

std::vector<fake::Control>& MicControls(fake::FakeMixerService& mixer) {
  return mixer.devices[0].destinations[0].sources[kMicConnection].controls;
}

}  // namespace

class FirstStartTest : public AppTest {
 protected:
  // What the key holds for a level: its number, or the text of a level still to take.
  std::string StoredLevel(const char* name) {
    vcl::TRegistry reg;
    if (!reg.OpenKey("Software\\Tarnwick", false)) return "no key";
    if (StartupLevelPending(reg, name)) return "pending";
    return std::to_string(reg.ReadInteger(name));
  }
  // Closes the program as the exit sequence does, without ending the test's process.
  void Close() { MainForm->ExitSequence(); }
  void StartAgain() {
    delete OptionsForm;
    delete MainForm;
    Start();
  }
};

TEST_F(FirstStartTest, WithoutTheDeviceNoLevelIsStoredAndTheNextStartTakesTheCardsLevels) {
  const fake::Device card = mixer_->devices[0];
  mixer_->devices.clear();
  Start();
  Close();
  for (const char* name : kLevelNames) EXPECT_EQ(StoredLevel(name), "pending") << name;
  EXPECT_EQ(Stored("x"), 120);
  EXPECT_EQ(Stored("usebox"), 1);
  EXPECT_TRUE(errors_.empty());

  // The card is back, with levels the user chose meanwhile.
  mixer_->devices = {card};
  for (int c : {-1, 0, 1, 2, 3, 4}) Volume(c).values = {30000, 30000};
  MuteOf(1).values = {1};
  mixer_->log.clear();
  StartAgain();
  EXPECT_TRUE(Sets().empty());  // each line kept its level and mute at the start
  Close();
  for (const char* name : kLevelNames) EXPECT_EQ(StoredLevel(name), "35535") << name;
  for (int c : {-1, 0, 1, 2, 3, 4}) {
    EXPECT_EQ(Volume(c).values, (std::vector<DWORD>{30000, 30000})) << c;
    EXPECT_EQ(MuteOf(c).values, std::vector<DWORD>{c == 1 ? 1u : 0u}) << c;
  }
  // From now on the taken levels are the startup levels, applied at every close.
  Volume(-1).values = {1000, 1000};
  Close();
  EXPECT_EQ(Volume(-1).values, (std::vector<DWORD>{30000, 30000}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FirstStartTest, ALineMissingAtTheFirstStartIsLeftAloneThenTakenWhenItIsThere) {
  const std::vector<fake::Control> mic = MicControls(*mixer_);
  MicControls(*mixer_).clear();
  Start();
  EXPECT_EQ(StoredLevel("mic"), "pending");
  EXPECT_EQ(StoredLevel("master"), "65535");  // the card's level 0

  MicControls(*mixer_) = mic;
  Volume(kMicConnection).values = {20000, 20000};
  mixer_->log.clear();
  StartAgain();
  for (const std::string& set : Sets()) EXPECT_EQ(set.find("control=107"), std::string::npos);
  EXPECT_EQ(Volume(kMicConnection).values, (std::vector<DWORD>{20000, 20000}));
  EXPECT_EQ(StoredLevel("mic"), "45535");
  EXPECT_EQ(MainForm->Mic->Position(), 45535);
}

TEST_F(FirstStartTest, ALineThatReadsLaterInTheRunGivesItsLevelAtTheNextTick) {
  struct Case {
    const char* name;
    bool useStartupLevels;
    bool savedMeanwhile;  // the options dialog's Save before the line reads
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"applied", true, false, "45535"},
      {"not applied (usebox 0)", false, false, "45535"},
      {"the user saved first", true, true, "777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases.front()) {  // a fresh settings folder and card for each case
      TearDown();
      SetUp();
    }
    Volume(kMicConnection).values = {20000, 20000};
    // The mic's level does not read at the first start (a card still settling).
    mixer_->Inject({.call = fake::Call::GetControlDetails, .controlId = 107});
    Start();
    ASSERT_EQ(StoredLevel("mic"), "pending");
    if (!c.useStartupLevels) {
      Store({{"usebox", 0}});
      StartAgain();
    }
    Tick();
    EXPECT_EQ(StoredLevel("mic"), "pending");  // still no read
    if (c.savedMeanwhile) Store({{"mic", 777}});
    mixer_->ClearFailures();
    mixer_->log.clear();
    Tick();
    EXPECT_EQ(StoredLevel("mic"), c.stored);
    EXPECT_TRUE(Sets().empty());
    EXPECT_TRUE(errors_.empty());
  }
}

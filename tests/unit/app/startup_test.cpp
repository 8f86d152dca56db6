// Start-up: first-run defaults, loading the stored window and levels, and what a bad
// value does.
#include <unistd.h>

#include <array>
#include <filesystem>

#include <QWidget>

#include "app_fixture.h"
#include "platform/vcl/qt_bridge.h"

namespace {

// Connection index of each strip, in the program's order.
constexpr std::array<int, 6> kConnections = {-1, 1, 0, 2, 3, 4};

}  // namespace

// A slider position is 65535 minus the line's level, so Master at 60000 is stored as 5535 and Midi
// at 10000 as 55535. The levels are listed in strip order, and kConnections turns a strip into its
// line: the third, Aux, sits on connection 0 and holds 40000.
TEST_F(AppTest, FirstRunStoresThePresentLevelsAsTheStartupLevelsAndChangesNothing) {
  // Levels and mutes another program left on the card.
  const std::array<DWORD, 6> levels = {60000, 50000, 40000, 30000, 20000, 10000};
  for (int k = 0; k < 6; ++k) Volume(kConnections[k]).values = {levels[k], levels[k]};
  // Connections 1 and 3 are the Wave and CD strips. With two lines muted and the others not, a
  // start that wrote one mute state to all of them would show.
  MuteOf(1).values = {1};
  MuteOf(3).values = {1};
  Start();
  EXPECT_EQ(StoredNames(),
            (std::vector<std::string>{"x", "y", "height", "width", "master", "wave", "aux", "mic",
                                      "cd", "midi", "usebox", "minimized"}));
  const std::map<std::string, int> expected = {{"x", 120},      {"y", 91},        {"height", 379},
                                               {"width", 544},  {"master", 5535}, {"wave", 15535},
                                               {"aux", 25535},  {"mic", 35535},   {"cd", 45535},
                                               {"midi", 55535}, {"usebox", 1},    {"minimized", 0}};
  for (const auto& [name, value] : expected) EXPECT_EQ(Stored(name), value) << name;
  // Storing the levels must not touch the card: both channels and the mute switch of each line are
  // as they were set above.
  for (int k = 0; k < 6; ++k) {
    const int c = kConnections[k];
    EXPECT_EQ(Volume(c).values, (std::vector<DWORD>{levels[k], levels[k]})) << c;
    EXPECT_EQ(MuteOf(c).values, std::vector<DWORD>{c == 1 || c == 3 ? 1u : 0u}) << c;
  }
  EXPECT_TRUE(MainForm->WaveMute->Checked());
  EXPECT_EQ(MainForm->Left(), 120);
  EXPECT_EQ(MainForm->Width(), 544);
  EXPECT_TRUE(OptionsForm->UseBox->Checked());
  EXPECT_TRUE(errors_.empty());
}

// The values are saved in order with x first. The single error shows that saving stops at the
// first failure instead of reporting all twelve values.
TEST_F(AppTest, AFirstRunWhoseSaveFailsLeavesNoKeyAndNamesTheFirstValue) {
  // The settings folder cannot be written: nothing at all is stored.
  const std::string folder = config_home_ + "/tarnwick";
  std::filesystem::create_directories(folder);
  // Read and search permission without write lets the program look into the folder but not create
  // a file there.
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  Start();
  // Given back before the checks, so that an early return from the test does not leave a folder
  // that cannot be emptied.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // Root is not bound by the permission bits, so the save may succeed and raise no error. The test
  // is skipped in that case alone; if an error did come, it is checked as usual.
  if (getuid() == 0 && errors_.empty()) GTEST_SKIP() << "root writes into a read-only folder";
  EXPECT_EQ(errors_, (std::vector<std::string>{"Failed to set data for 'x'"}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/registry.reg"));
}

// The stored numbers include some out of range: Aux at 70000 is held to 65535, which gives its
// line level 0, and Mic at -5 is held to 0, which gives level 65535.
TEST_F(AppTest, LaterRunLoadsThePlaceSizeAndLevelsAndWritesNothing) {
  Store({{"x", -300},
         {"y", 40},
         {"height", 300},
         {"width", 420},
         {"master", 1000},
         {"wave", 2000},
         {"aux", 70000},
         {"mic", -5},
         {"cd", 0},
         {"midi", 65535},
         {"usebox", 5},
         {"minimized", 7}});
  Start();
  EXPECT_EQ(MainForm->Left(), -300);  // left partly off the screen, as stored
  EXPECT_EQ(MainForm->Top(), 40);
  EXPECT_EQ(MainForm->Height(), 300);
  EXPECT_EQ(MainForm->Width(), 420);
  // Stored levels are slider positions, clamped to the slider; the line gets 65535 - p.
  const std::array<int, 6> positions = {1000, 2000, 65535, 0, 0, 65535};
  const std::array<vcl::TTrackBar*, 6> sliders = {MainForm->Master, MainForm->Wave, MainForm->Aux,
                                                  MainForm->Mic,    MainForm->CD,   MainForm->Midi};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(sliders[k]->Position(), positions[k]) << k;
    EXPECT_EQ(Volume(kConnections[k]).values[0], DWORD(65535 - positions[k])) << k;
  }
  EXPECT_EQ(Stored("aux"), 70000);  // the stored value itself is not corrected
  // Any number but 0 counts as set, here 7 for the minimized state and 5 for the box below.
  EXPECT_TRUE(MainForm->Minimized());
  EXPECT_TRUE(OptionsForm->UseBox->Checked());
  EXPECT_TRUE(errors_.empty());
}

// Loading goes x, y, height, width and stops at the first bad value. What was read before it is
// kept, and the rest stays at the form's defaults: with width missing, 10, 20 and 300 are taken
// and the width remains 544; with x bad, none of the four is taken.
TEST_F(AppTest, ABadValueStopsLoadingThereAndTheProgramRunsOn) {
  struct Case {
    const char* name;
    std::string spoilName, spoilText;  // text "" removes the value
    std::string error;
    int left, top, height, width;
  };
  // The two strings fail differently because of their size: "abc" with its terminator is four
  // bytes, fits the number's buffer and is refused for its type, while "abcd" needs five and
  // cannot be fetched at all.
  const std::vector<Case> cases = {
      {"width missing", "width", "", "Failed to get data for 'width'", 10, 20, 300, 544},
      {"x a short string", "x", "abc", "Invalid data type for 'x'", 120, 91, 379, 544},
      {"x a long string", "x", "abcd", "Failed to get data for 'x'", 120, 91, 379, 544},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with a whole key and then spoils one value. Minimized is stored as 1, so
    // finding the window not minimized below shows that loading never got that far.
    Store(StoredKey({{"minimized", 1}}));
    if (c.spoilText.empty())
      Remove(c.spoilName);
    else
      StoreString(c.spoilName, c.spoilText);
    Start();
    EXPECT_EQ(errors_, std::vector<std::string>{c.error});
    EXPECT_EQ(MainForm->Left(), c.left);
    EXPECT_EQ(MainForm->Top(), c.top);
    EXPECT_EQ(MainForm->Height(), c.height);
    EXPECT_EQ(MainForm->Width(), c.width);
    EXPECT_EQ(MainForm->Master->Position(), 0);  // levels not applied
    EXPECT_TRUE(Sets().empty());
    EXPECT_FALSE(MainForm->Minimized());
    EXPECT_EQ(MainForm->Registry(), nullptr);  // the accessor was released all the same
    ASSERT_NE(OptionsForm, nullptr);
    // A fresh fixture for the next case. The last SetUp is matched by the TearDown the test
    // framework runs itself.
    TearDown();
    SetUp();
  }
}

// The microphone strip on a sound server is the capture source: the startup levels give
// it its level but leave its switch, at the start and at the end; playback lines are
// unmuted by a start as before.
TEST_F(AppTest, StartupLevelsNeverUnmuteARecordingLine) {
  // Source 2 is the microphone's line; this target type marks it as a recording line.
  mixer_->devices[0].destinations[0].sources[2].target = MIXERLINE_TARGETTYPE_WAVEIN;
  // Mic at 5535 means level 60000, and Wave at 15535 means 50000. Both lines begin muted, so the
  // start has to treat the two switches differently.
  Store(StoredKey({{"mic", 5535}, {"wave", 15535}}));
  MuteOf(2).values = {1};
  MuteOf(1).values = {1};
  Start();
  EXPECT_EQ(Volume(2).values, (std::vector<DWORD>{60000, 60000}));
  EXPECT_EQ(MuteOf(2).values, std::vector<DWORD>{1});
  EXPECT_EQ(Volume(1).values, (std::vector<DWORD>{50000, 50000}));
  EXPECT_EQ(MuteOf(1).values, std::vector<DWORD>{0});
  Tick();
  EXPECT_TRUE(MainForm->MicMute->Checked());
  EXPECT_EQ(MuteOf(2).values, std::vector<DWORD>{1});

  // Unmuted by the user: the end's startup levels keep that too.
  MainForm->MicMute->SetChecked(false);
  // Set to silence first, so that the 60000 found afterwards can come only from the exit sequence.
  Volume(2).values = {0, 0};
  MainForm->ExitSequence();
  EXPECT_EQ(Volume(2).values, (std::vector<DWORD>{60000, 60000}));
  EXPECT_EQ(MuteOf(2).values, std::vector<DWORD>{0});
}

// The key still holds startup levels, but with the box stored as 0 nothing is sent to the card and
// the Master slider stays at 0.
TEST_F(AppTest, UnusedStartupLevelsAreNotApplied) {
  Store(StoredKey({{"usebox", 0}}));
  Start();
  EXPECT_TRUE(Sets().empty());
  EXPECT_EQ(MainForm->Master->Position(), 0);
  EXPECT_FALSE(OptionsForm->UseBox->Checked());
}

TEST_F(AppTest, StripsWriteTheirLevelAndMuteToTheirOwnLine) {
  Start();
  // Drops what the start logged, so that Sets tells of the steps below alone.
  mixer_->log.clear();
  MainForm->Wave->SetPosition(30000);  // from code: writes nothing by itself
  EXPECT_TRUE(Sets().empty());
  MainForm->WaveMute->SetChecked(true);  // a new state raises the box's click
  MainForm->WaveMute->SetChecked(true);  // the same state raises nothing
  MainForm->Aux->SetPosition(1000);
  // Setting a position raises no change event, so the handler is called by hand, as a user's move
  // of the slider would do.
  MainForm->AuxChange(MainForm->Aux);
  // A strip writes its level and then its mute. Ticking the Wave box therefore also sends the
  // level of the slider moved earlier, 65535 - 30000 = 35535, and Aux sends 65535 - 1000 = 64535.
  // Two pairs in all: the repeated SetChecked added none.
  EXPECT_EQ(Sets(), (std::vector<std::string>{
                        "SetControlDetails(dev=0, control=105, channels=2, items=0, "
                        "values=[35535,35535])",
                        "SetControlDetails(dev=0, control=106, channels=1, items=0, values=[1])",
                        "SetControlDetails(dev=0, control=103, channels=2, items=0, "
                        "values=[64535,64535])",
                        "SetControlDetails(dev=0, control=104, channels=1, items=0, values=[0])"}));
}

TEST_F(AppTest, EveryControlShowsItsHintAndTheStripsComeInTheDesignedTabOrder) {
  Start();
  const std::array<const char*, 6> hints = {"Master",     "Wave", "Line-In",
                                            "Microphone", "CD",   "Midi"};
  const std::array<vcl::TTrackBar*, 6> sliders = {MainForm->Master, MainForm->Wave, MainForm->Aux,
                                                  MainForm->Mic,    MainForm->CD,   MainForm->Midi};
  const std::array<vcl::TCheckBox*, 6> boxes = {MainForm->MasterMute, MainForm->WaveMute,
                                                MainForm->AuxMute,    MainForm->MicMute,
                                                MainForm->CDMute,     MainForm->MidiMute};
  // The hint must be the control's own and switched on there, not taken from its parent, and must
  // also have reached the tooltip of the Qt widget beneath.
  const auto shows = [](vcl::TControl* control, const std::string& hint) {
    return control->ShowHint() && !control->ParentShowHint() && control->Hint() == hint &&
           vcl::detail::WidgetOf(control)->toolTip() == QString::fromStdString(hint);
  };
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(shows(sliders[k], hints[k])) << k;
    EXPECT_TRUE(shows(boxes[k], hints[k])) << k;
    EXPECT_EQ(sliders[k]->TabOrder(), k);
    // The boxes follow all six sliders: 6 for Master's up to 11 for Midi's, which leaves 12 for
    // the panel.
    EXPECT_EQ(boxes[k]->TabOrder(), 6 + k);
  }
  EXPECT_TRUE(shows(MainForm->Panel1, "Tarnwick 1.0 - BETA 1"));
  EXPECT_EQ(MainForm->Panel1->TabOrder(), 12);
  EXPECT_TRUE(shows(MainForm->OptionsButton, "Options"));
  EXPECT_TRUE(shows(MainForm->MinimizeButton, "Minimize"));
  EXPECT_TRUE(shows(MainForm->CloseButton, "Close"));
}

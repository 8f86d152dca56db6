// The main window on the virtual card, with amixer as the other program and the tick's
// timer held back: only the card's change messages can move a strip.
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "alsa_backend.h"
#include "app/MainUnit.h"
#include "mixer_control_id.h"
#include "platform/vcl/application.h"
#include "platform/winmm/alsa/level_scale.h"
#include "support/fake_desktop.h"

namespace alsa_test {
namespace {

using winmm::alsa::RawRange;
using winmm::alsa::ToLevel;

// The ALSA service, with the program's reads and writes counted on the way through.
class CountingService final : public winmm::MixerService {
 public:
  explicit CountingService(std::unique_ptr<winmm::MixerService> inner) : inner_(std::move(inner)) {}

  // Both lists grow until Settle empties them, so a test sees only what happened since then.
  std::vector<DWORD> reads, writes;  // control ids, in order

  UINT GetNumDevs() override { return inner_->GetNumDevs(); }
  MMRESULT Open(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                DWORD fdwOpen) override {
    return inner_->Open(phmx, uMxId, dwCallback, dwInstance, fdwOpen);
  }
  MMRESULT Close(HMIXER hmx) override { return inner_->Close(hmx); }
  MMRESULT GetDevCaps(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) override {
    return inner_->GetDevCaps(uMxId, pmxcaps, cbmxcaps);
  }
  MMRESULT GetLineInfo(HMIXER hmx, MIXERLINEA* pmxl, DWORD fdwInfo) override {
    return inner_->GetLineInfo(hmx, pmxl, fdwInfo);
  }
  MMRESULT GetLineControls(HMIXER hmx, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override {
    return inner_->GetLineControls(hmx, pmxlc, fdwControls);
  }
  MMRESULT GetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override {
    // Noted before the call is passed on, so a read that fails counts as well.
    reads.push_back(pmxcd->dwControlID);
    return inner_->GetControlDetails(hmx, pmxcd, fdwDetails);
  }
  MMRESULT SetControlDetails(HMIXER hmx, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override {
    writes.push_back(pmxcd->dwControlID);
    return inner_->SetControlDetails(hmx, pmxcd, fdwDetails);
  }

 private:
  std::unique_ptr<winmm::MixerService> inner_;
};

// Sets up the real main window over the ALSA service, with CountingService in between and the
// settings kept in a temporary folder. Tests change the card through amixer, run the message loop,
// and compare the strips and the logged control ids.
class StripsFollowTest : public VcardTest {
 protected:
  void SetUp() override {
    VcardTest::SetUp();
    char folder[] = "/tmp/tarnwick-follow-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    config_home_ = folder;
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    static char name[] = "/opt/tarnwick/bin/tarnwick";
    static char* argv[] = {name, nullptr};
    vcl::InitApplication(1, argv);
    auto service = std::make_unique<CountingService>(winmm::CreateAlsaMixerService());
    // Kept as a plain pointer because ownership moves to the installed service on the next line;
    // it is valid only until TearDown installs the previous one.
    service_ = service.get();
    previous_ = winmm::InstallMixerService(std::move(service));
    previous_desktop_ = desktop::InstallDesktopService(std::make_unique<fake::FakeDesktop>());

    // Both services must be in place before the form is created, so that its mixer calls go
    // through the counter.
    vcl::Application->CreateForm(MainForm);
    // With the timer off, no tick can move a strip and hide a missing change message.
    MainForm->Timer1->SetEnabled(false);
    // The start's own writes come back as changes: let them settle.
    Settle();
  }
  void TearDown() override {
    // The form goes first, while the services it was created with are still installed.
    delete MainForm;
    winmm::InstallMixerService(std::move(previous_));
    desktop::InstallDesktopService(std::move(previous_desktop_));
    std::filesystem::remove_all(config_home_);
    unsetenv("XDG_CONFIG_HOME");
    VcardTest::TearDown();
  }

  // Runs the loop a while, then forgets what was read and written.
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
      vcl::ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    service_->reads.clear();
    service_->writes.clear();
  }

  // Looks on destination 0, playback; conn is the source line, or -1 for the master line.
  DWORD ControlId(int conn, DWORD type) const {
    return ControlIdOf(*MainForm->Mixer, 0, conn, type);
  }
  // Counts refreshes by the reads of the master volume, taking each read of that control as one
  // refresh.
  int Refreshes() const {
    const DWORD master = ControlId(-1, MIXERCONTROL_CONTROLTYPE_VOLUME);
    return int(std::count(service_->reads.begin(), service_->reads.end(), master));
  }

  CountingService* service_ = nullptr;
  std::string config_home_;

 private:
  std::unique_ptr<winmm::MixerService> previous_;
  std::unique_ptr<desktop::DesktopService> previous_desktop_;
};

TEST_F(StripsFollowTest, AnExternalLevelShowsWithoutATickAndWritesNothing) {
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset PCM 100").status, 0);
  // Strips run upside down: position 0 is full level. Raw 100 of 255 is level 25700, so the strip
  // should stand at 39835. The cast keeps the subtraction signed.
  const int position = 65535 - std::int32_t(ToLevel(100, RawRange{0, 255, 1}));
  EXPECT_TRUE(PumpUntil([&] { return MainForm->Wave->Position() == position; }));
  EXPECT_GE(Refreshes(), 1);
  // Runs the loop on, to show that the strip stays where the message put it.
  Settle();
  EXPECT_EQ(MainForm->Wave->Position(), position);
}

TEST_F(StripsFollowTest, AnExternalMuteShowsWithoutATickAndIsWrittenBackOnce) {
  // Unequal channels on purpose: the strip shows the left one, 30, and the write-back later puts
  // it on both.
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset CD 30,10").status, 0);
  const int position = 65535 - std::int32_t(ToLevel(30, RawRange{0, 31, 1}));
  ASSERT_TRUE(PumpUntil([&] { return MainForm->CD->Position() == position; }));
  // Empties the log, so that the writes compared below come from the mute alone.
  Settle();
  ASSERT_FALSE(MainForm->CDMute->Checked());

  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset CD mute").status, 0);
  EXPECT_TRUE(PumpUntil([&] { return MainForm->CDMute->Checked(); }));
  // Its own write comes back as a change too; that one finds nothing new.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) vcl::ProcessMessages();
  const DWORD level = ControlId(3, MIXERCONTROL_CONTROLTYPE_VOLUME);
  const DWORD mute = ControlId(3, MIXERCONTROL_CONTROLTYPE_MUTE);
  // One level and one mute, in that order. If the echo of this write set off another write-back,
  // the list would be longer.
  EXPECT_EQ(service_->writes, (std::vector<DWORD>{level, mute}));
  // The mute stays as found; the left level now stands on both channels.
  const vcard::Channels cd = vcard::Sget(vcard::kCard, "CD");
  EXPECT_EQ(cd.raw, (std::vector<long>{30, 30}));
  EXPECT_EQ(cd.on, (std::vector<bool>{false, false}));
  EXPECT_EQ(MainForm->CD->Position(), position);
}

// A second thread feeds one amixer process while this thread turns the loop. Changes arrive faster
// than turns, so several must be merged into one refresh, and the last value must still reach the
// strip.
TEST_F(StripsFollowTest, AThousandChangesInASecondRefreshAtMostOncePerTurn) {
  constexpr int kChanges = 1000;
  std::atomic<bool> finished = false;
  std::thread other([&finished] {
    FILE* amixer = popen("amixer -q -D vcard -s", "w");
    if (!amixer) {
      ADD_FAILURE() << "amixer did not start";
      finished = true;
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kChanges; ++i) {
      std::fprintf(amixer, "sset PCM %d\n", i % 256);
      // Sends each command at once; left in the buffer, they would reach amixer in large blocks.
      std::fflush(amixer);
      // Times are counted from the start rather than from the last command, so delays do not add
      // up: change 1000 is due after one second.
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
    }
    // Waits for amixer to exit, so finished means that it has dealt with its commands.
    pclose(amixer);
    finished = true;
  });
  // The loop as a busy program turns it: every 10 ms.
  const int last = 65535 - std::int32_t(ToLevel(kChanges % 256, RawRange{0, 255, 1}));
  int turns = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    ++turns;
    // Both conditions are needed: value 232 also comes by at changes 232, 488 and 744, and the
    // last message may still be waiting when the thread is done.
    if (finished && MainForm->Wave->Position() == last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Joined before the checks, and before finished, which the thread refers to, goes out of scope.
  other.join();
  EXPECT_EQ(MainForm->Wave->Position(), last);
  EXPECT_GE(Refreshes(), 1);
  EXPECT_LE(Refreshes(), turns) << "in " << turns << " turns";
  // Following another program's level must not write it back to the card.
  EXPECT_TRUE(service_->writes.empty());
}

}  // namespace
}  // namespace alsa_test

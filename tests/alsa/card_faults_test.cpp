// The ALSA service when the card misbehaves or goes, and what it opens: events that
// cannot be read, a kept handle whose card has gone, and one open per selection.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "alsa_backend.h"
#include "mixer/AMixer.h"

namespace alsa_test {
namespace {

namespace fs = std::filesystem;

// The card's test files (see tools/vcard/vcard.c): their size counts what happened.
fs::path CardFile(const char* card, const char* name) {
  return fs::path(vcard::Environment::Get().Directory()) / card / name;
}

std::uintmax_t Tally(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

class Tallied {
 public:
  explicit Tallied(fs::path file) : file_(std::move(file)) { std::ofstream(file_).close(); }
  ~Tallied() { Stop(); }
  std::uintmax_t Count() const { return Tally(file_); }
  void Stop() {
    std::error_code ignored;
    fs::remove(file_, ignored);
  }

 private:
  fs::path file_;
};

TEST_F(ServiceTest, EventsThatFailToReadAreLeftAWhileInsteadOfRetriedAtOnce) {
  int controlChanges = 0;
  const HWND window = vcl::AllocateHWnd([&](vcl::TMessage& message) {
    if (message.Msg == MM_MIXM_CONTROL_CHANGE) ++controlChanges;
  });
  Open(vcard::kCard, window);
  Tallied failures(CardFile(vcard::kCard, "fail-events"));
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset PCM 10").status, 0);
  ASSERT_TRUE(PumpUntil([&] { return failures.Count() > 0; }));
  // The descriptor stays readable: a watcher that went straight back would fail on
  // every pass of the loop. Reads wait 100 ms, then 200, 400 and so on, so in any
  // 350 ms after a failed read at most two more fail.
  const std::uintmax_t first = failures.Count();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(350);
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_LE(failures.Count(), first + 2);

  // Once reads work again, events flow again.
  failures.Stop();
  ASSERT_EQ(vcard::Amixer(vcard::kCard, "sset PCM 20").status, 0);
  EXPECT_TRUE(PumpUntil([&] { return controlChanges > 0; }));
  vcl::DeallocateHWnd(window);
}

TEST_F(ServiceTest, ACardThatWentWhileItsHandleWasKeptIsNotListed) {
  EXPECT_EQ(service_->GetNumDevs(), 1u);  // opened to be listed, and kept
  vcard::Environment::Get().Remove(vcard::kCard);
  EXPECT_EQ(service_->GetNumDevs(), 0u);
  HMIXER handle = nullptr;
  EXPECT_EQ(service_->Open(&handle, 0, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  vcard::Environment::Get().Reset(vcard::kCard);
  EXPECT_EQ(service_->GetNumDevs(), 1u);
}

// The main window's start-up: the component counts the devices and opens device 0,
// then the window's stored MixerID = 0 selects it again.
TEST_F(VcardTest, StartingTheComponentOpensEachListedCardOnce) {
  auto previous = winmm::InstallMixerService(winmm::CreateAlsaMixerService());
  vcard::Environment::UseDevices(std::string(vcard::kCard) + "," + vcard::kSecondCard);
  Tallied first(CardFile(vcard::kCard, "count-opens"));
  Tallied second(CardFile(vcard::kSecondCard, "count-opens"));
  {
    TAudioMixer mixer(nullptr);
    mixer.SetMixerID(0);
    ASSERT_EQ(mixer.MixerID(), 0);
    EXPECT_EQ(mixer.DeviceCount(), 2);
    EXPECT_STREQ(mixer.DeviceCaps().szPname, "Virtual Card");
    EXPECT_EQ(first.Count(), 1u);
    EXPECT_EQ(second.Count(), 1u);

    // Once the event loop has run, the second card's kept handle has gone: selecting
    // it opens it again, while the first card's handle, closed just now, is asked.
    vcl::ProcessMessages();
    mixer.SetMixerID(1);
    ASSERT_EQ(mixer.MixerID(), 1);
    EXPECT_STREQ(mixer.DeviceCaps().szPname, "Second Card");
    EXPECT_EQ(first.Count(), 1u);
    EXPECT_EQ(second.Count(), 2u);
  }
  winmm::InstallMixerService(std::move(previous));
}

}  // namespace
}  // namespace alsa_test

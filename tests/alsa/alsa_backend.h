// A fixture for the ALSA mixer service on the virtual card: fresh card state, the
// service, and short ways to query lines and exchange control values.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/messages.h"
#include "platform/winmm/alsa/alsa_mixer_service.h"
#include "vcard_env.h"

namespace alsa_test {

// SetUp resets just the cards listed here, so a test card missing from the list would carry one
// test's changes into the next.
inline constexpr const char* kAllCards[] = {vcard::kCard,         vcard::kBareCard,
                                            vcard::kNoMasterCard, vcard::kSwitchesCard,
                                            vcard::kSecondCard,   vcard::kNoMicCard};

// Runs the GUI thread's messages until done() holds or a generous deadline passes.
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition comes first, so one that already holds returns true without handling a message.
  // Events reach their handlers through ProcessMessages, and the short sleep keeps the wait from
  // using a whole core.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    vcl::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class VcardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* card : kAllCards) vcard::Environment::Get().Reset(card);
    vcard::Environment::UseDevices(vcard::kCard);
  }
  // The device list outlives the fixture, and tests change it, so it goes back to the default
  // card.
  void TearDown() override { vcard::Environment::UseDevices(vcard::kCard); }
};

class ServiceTest : public VcardTest {
 protected:
  void SetUp() override {
    VcardTest::SetUp();
    service_ = winmm::CreateAlsaMixerService();
  }
  void TearDown() override {
    service_.reset();
    VcardTest::TearDown();
  }

  // Device 0 is the first listed card that opens, so the list has to be set before the call. A
  // failed open is recorded but does not stop the test.
  HMIXER Open(const std::string& devices = vcard::kCard, HWND window = nullptr) {
    vcard::Environment::UseDevices(devices);
    HMIXER handle = nullptr;
    EXPECT_EQ(service_->Open(&handle, 0, reinterpret_cast<DWORD_PTR>(window), 0,
                             window ? CALLBACK_WINDOW : CALLBACK_NULL),
              MMSYSERR_NOERROR);
    return handle;
  }

  // The destination line (source -1) or one of its sources.
  MIXERLINEA Line(HMIXER handle, DWORD destination, int source = -1) {
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = destination;
    line.dwSource = source < 0 ? 0 : static_cast<DWORD>(source);
    EXPECT_EQ(
        service_->GetLineInfo(
            handle, &line, source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE),
        MMSYSERR_NOERROR);
    return line;
  }

  std::vector<MIXERCONTROLA> Controls(HMIXER handle, const MIXERLINEA& line) {
    // The line must come from a query on the same handle: its cControls sizes both the buffer and
    // the request, and the service refuses a count that differs.
    std::vector<MIXERCONTROLA> controls(line.cControls);
    MIXERLINECONTROLSA request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.dwLineID;
    request.cControls = line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROLA);
    request.pamxctrl = controls.data();
    EXPECT_EQ(service_->GetLineControls(handle, &request, MIXER_GETLINECONTROLSF_ALL),
              MMSYSERR_NOERROR);
    return controls;
  }

  // The line's control of this type.
  MIXERCONTROLA Control(HMIXER handle, DWORD destination, int source, DWORD type) {
    for (const MIXERCONTROLA& control : Controls(handle, Line(handle, destination, source)))
      if (control.dwControlType == type) return control;
    ADD_FAILURE() << "no control of type " << std::hex << type;
    return {};
  }

  // The record points into values and owns nothing, so the vector must outlive it and must not be
  // resized while it is in use.
  static MIXERCONTROLDETAILS Details(const MIXERCONTROLA& control, DWORD channels,
                                     std::vector<DWORD>& values) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    details.cChannels = channels;
    // The service refuses an item count on a control that is not a list, so plain controls get 0.
    details.cMultipleItems =
        (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
    details.cbDetails = sizeof(DWORD);
    details.paDetails = values.data();
    return details;
  }

  std::vector<DWORD> Get(HMIXER handle, const MIXERCONTROLA& control, DWORD channels = 1) {
    // A list needs channels x items values, a plain control one per channel. The filler is neither
    // 0 nor 1, so a switch or list value left unwritten shows.
    std::vector<DWORD> values(channels * std::max<DWORD>(1, control.cMultipleItems), 0xDEAD);
    MIXERCONTROLDETAILS details = Details(control, channels, values);
    EXPECT_EQ(service_->GetControlDetails(handle, &details, MIXER_GETCONTROLDETAILSF_VALUE),
              MMSYSERR_NOERROR);
    return values;
  }

  // Hands back the result instead of checking it, so tests can expect a refusal. The caller sizes
  // values to channels x items entries.
  MMRESULT Set(HMIXER handle, const MIXERCONTROLA& control, std::vector<DWORD> values,
               DWORD channels = 1) {
    MIXERCONTROLDETAILS details = Details(control, channels, values);
    return service_->SetControlDetails(handle, &details, MIXER_SETCONTROLDETAILSF_VALUE);
  }

  std::unique_ptr<winmm::MixerService> service_;
};

}  // namespace alsa_test

// Change messages of the open device turned into the component's events.
#include <algorithm>
#include <tuple>
#include <vector>

#include "mixer_fixture.h"
#include "platform/vcl/sysutils.h"

namespace {

using Event = std::tuple<vcl::TObject*, std::int32_t, std::int32_t>;

// Follows messages to the mixer's notification window and on to the component's handlers. Those
// posted through the fake service wait until ProcessMessages runs, while SendMessage delivers at
// once and returns the window's answer. Recorder makes a handler that appends sender, handle and
// id to a vector, which it holds by reference, so the vector must live as long as events can
// arrive. The device change test reads the service's log instead, to see whether the device was
// closed and opened again.
TMixerChange Recorder(std::vector<Event>& events) {
  return [&events](vcl::TObject* sender, std::int32_t handle, std::int32_t id) {
    events.emplace_back(sender, handle, id);
  };
}

}  // namespace

TEST_F(MixerTest, ChangeMessagesRaiseTheirEventsWithTheRawArguments) {
  auto& service = Install({fake::StandardDevice()});
  TAudioMixer& mixer = Make();
  std::vector<Event> lines, controls;
  mixer.SetOnLineChange(Recorder(lines));
  mixer.SetOnControlChange(Recorder(controls));

  ASSERT_TRUE(service.PostControlChange(0, 105));
  ASSERT_TRUE(service.PostLineChange(0, 3));
  vcl::ProcessMessages();
  // Events carry the handle as 32 bits, so the expected one is narrowed in the same way before it
  // is compared.
  const auto handle =
      static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(service.HandleOf(0)));
  EXPECT_EQ(controls, std::vector<Event>{Event(&mixer, handle, 105)});
  EXPECT_EQ(lines, std::vector<Event>{Event(&mixer, handle, 3)});

  // The handle is passed on unchecked, and a line change reads nothing.
  service.log.clear();
  EXPECT_EQ(vcl::SendMessage(mixer.NotifyWindow(), MM_MIXM_LINE_CHANGE, 0xBEEF, -4), 0);
  EXPECT_EQ(lines.back(), Event(&mixer, 0xBEEF, -4));
  EXPECT_TRUE(service.log.empty());
}

TEST_F(MixerTest, NotificationWindowAnswers) {
  Install({});
  TAudioMixer& mixer = Make();  // no device: the window exists all the same
  const HWND window = mixer.NotifyWindow();
  ASSERT_TRUE(vcl::IsWindow(window));
  struct Case {
    UINT message;
    LRESULT answer;
  };
  // No handler is set in this test, so the two mixer messages also show that an event without a
  // handler is passed over. WM_QUERYENDSESSION has to answer 1, since 0 would hold up the end of
  // the session.
  for (const Case c : {Case{MM_MIXM_LINE_CHANGE, 0}, Case{MM_MIXM_CONTROL_CHANGE, 0},
                       Case{WM_QUERYENDSESSION, 1}, Case{WM_USER + 1, 0}, Case{WM_CLOSE, 0}})
    EXPECT_EQ(vcl::SendMessage(window, c.message, 1, 2), c.answer) << c.message;
}

TEST_F(MixerTest, NothingArrivesAfterDestruction) {
  auto& service = Install({fake::StandardDevice()});
  TAudioMixer& mixer = Make();
  int calls = 0;
  mixer.SetOnControlChange([&](vcl::TObject*, std::int32_t, std::int32_t) { ++calls; });
  const HWND window = mixer.NotifyWindow();
  ASSERT_TRUE(service.PostControlChange(0, 101));
  // The message is still queued at this point. Destroying the mixer between the post and the
  // dispatch is what puts the handler at risk of a late call.
  mixer_.reset();
  vcl::ProcessMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(vcl::IsWindow(window));
  EXPECT_FALSE(service.PostControlChange(0, 101));  // the device was closed
}

TEST_F(MixerTest, AnExceptionFromAHandlerReachesTheDispatcher) {
  auto& service = Install({fake::StandardDevice()});
  TAudioMixer& mixer = Make();
  mixer.SetOnControlChange(
      [](vcl::TObject*, std::int32_t, std::int32_t) { throw vcl::Exception("boom"); });
  std::vector<std::string> shown;
  vcl::SetExceptionHandler(
      [&](const std::exception_ptr& e) { shown.push_back(vcl::ExceptionMessage(e)); });
  // A sent message runs the handler inside this call, so the exception comes straight back to the
  // sender and never reaches the exception handler.
  EXPECT_THROW(vcl::SendMessage(mixer.NotifyWindow(), MM_MIXM_CONTROL_CHANGE, 0, 1),
               vcl::Exception);
  // A posted message has no waiting sender: the exception surfaces in the dispatch loop, which
  // hands it to the handler set above. Hence exactly one text in shown.
  service.PostControlChange(0, 101);
  vcl::ProcessMessages();
  // The handler refers to the local vector, so it is removed before that goes out of scope.
  vcl::SetExceptionHandler(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{"boom"});
}

// Devices changed: only a device that no longer answers is opened again, as a write of
// MixerID would open it.
TEST_F(MixerTest, DevicesChangedReopensADeviceThatNoLongerAnswers) {
  auto& service = Install({fake::StandardDevice()});
  TAudioMixer& mixer = Make();
  const HWND window = mixer.NotifyWindow();
  struct Case {
    const char* what;
    bool gone;
    WPARAM event;
    bool reopened;
  } const cases[] = {
      {"a device that answers", false, DBT_DEVNODES_CHANGED, false},
      {"another device event", true, 0x8000, false},
      {"a device that went", true, DBT_DEVNODES_CHANGED, true},
  };
  for (const Case& c : cases) {
    service.ClearFailures();
    // A device that went is played by failing its line queries; opening it still works.
    if (c.gone) service.Inject({.call = fake::Call::GetLineInfo, .result = MMSYSERR_NODRIVER});
    service.log.clear();
    EXPECT_EQ(vcl::SendMessage(window, WM_DEVICECHANGE, c.event, 0), 1) << c.what;
    // Reopening means a Close with an Open of the same device directly after it; a Close alone
    // does not count.
    const auto close = std::find(service.log.begin(), service.log.end(), "Close(dev=0)");
    const bool reopened = close != service.log.end() && close + 1 != service.log.end() &&
                          (close + 1)->starts_with("Open(dev=0,");
    EXPECT_EQ(reopened, c.reopened) << c.what;
    // In the last case the line queries still fail during the reopening, yet the id stays 0
    // because the open itself succeeded.
    EXPECT_EQ(mixer.MixerID(), 0) << c.what;
  }

  // With no device open, nothing is asked.
  mixer.SetMixerID(-1);
  service.log.clear();
  EXPECT_EQ(vcl::SendMessage(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 1);
  EXPECT_TRUE(service.log.empty());
}

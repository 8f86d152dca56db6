// Opening a device: the order of queries, lines left out, and device selection.
#include <ostream>
#include <string>
#include <vector>

#include "mixer_fixture.h"
#include "platform/vcl/sysutils.h"

using fake::Control;
using fake::Destination;
using fake::Device;
using fake::Line;

namespace {

// Checks what opening a device does: which queries are sent and in what order, what tree of
// destinations, connections and controls results, and which Open and Close calls a write of
// MixerID causes. Most tests use the machine of TwoDestinations, whose line ids tell where a line
// belongs: 1 is the first destination with sources 2 and 3, and 4 is the second with source 5.
// Failures are injected before the step that opens the device, which is either Make, since
// construction opens device 0, or SetMixerID.
Line Stereo(DWORD id, std::vector<Control> controls) {
  return Line{id, 2, "L", 0, controls};
}

// Two destinations: the first with two sources, the second with one.
Device TwoDestinations() {
  Device device;
  device.destinations = {
      Destination{Stereo(1, {fake::Volume(11, {0, 0}), fake::Mute(12, 0)}),
                  {Stereo(2, {fake::Volume(21, {0, 0})}), Stereo(3, {})}},
      Destination{Stereo(4, {fake::Volume(41, {0, 0})}), {Stereo(5, {fake::Mute(51, 0)})}}};
  return device;
}

}  // namespace

TEST_F(MixerTest, OpeningQueriesEachSourceThenItsControlsThenTheDestinationsControls) {
  auto& service = Install({TwoDestinations()});
  TAudioMixer& mixer = Make();
  const std::vector<std::string> expected = {
      "GetNumDevs",
      "Open(dev=0, callback=window, instance=0, flags=0x10000)",
      "GetDevCaps(dev=0, size=48)",
      "GetLineInfo(dev=0, dest=0, DESTINATION)",
      "GetLineInfo(dev=0, dest=0, src=0, SOURCE)",
      "GetLineControls(dev=0, line=2, count=1, size=148)",
      "GetLineInfo(dev=0, dest=0, src=1, SOURCE)",
      "GetLineControls(dev=0, line=3, count=0, size=148)",
      "GetLineControls(dev=0, line=1, count=2, size=148)",
      "GetLineInfo(dev=0, dest=1, DESTINATION)",
      "GetLineInfo(dev=0, dest=1, src=0, SOURCE)",
      "GetLineControls(dev=0, line=5, count=1, size=148)",
      "GetLineControls(dev=0, line=4, count=1, size=148)",
  };
  EXPECT_EQ(service.log, expected);
  ASSERT_NE(mixer.Topology(), nullptr);
  EXPECT_EQ(mixer.MixerID(), 0);
  EXPECT_EQ(mixer.Topology()->Count(), 2);
  const TMixerDestination& first = *mixer.Topology()->Items(0);
  EXPECT_EQ(first.Controls().Count(), 2);
  EXPECT_EQ(first.Controls().Items(1)->dwControlID, 12u);
  EXPECT_EQ(first.Connections().Count(), 2);
  // A line without controls has an empty list and no control block.
  EXPECT_EQ(first.Connections().Items(1)->Controls().Count(), 0);
  EXPECT_FALSE(first.Connections().Items(1)->Controls().HasBlock());
}

TEST_F(MixerTest, LinesThatCannotBeQueriedAreLeftOutAndLaterOnesMoveUp) {
  Device device = TwoDestinations();
  // A third source behind the one that will fail, so that there is something to move up.
  device.destinations[0].sources.push_back(Stereo(6, {}));
  auto& service = Install({device});
  service.Inject({.call = fake::Call::GetLineInfo, .dest = 0, .source = 1});
  // Without a source the failure meets the query for destination 0 itself, and that destination is
  // then missing together with its sources.
  service.Inject({.call = fake::Call::GetLineInfo, .dest = 0, .source = std::nullopt});
  TAudioMixer& mixer = Make();
  // Destination 0 failed: destination 1 stands at position 0.
  ASSERT_EQ(mixer.Topology()->Count(), 1);
  EXPECT_EQ(mixer.Topology()->Items(0)->LineInfo().dwLineID, 4u);

  // Lifts both failures, then sets only the one for source 1, so that destination 0 is back when
  // the device is reopened.
  service.ClearFailures();
  service.Inject({.call = fake::Call::GetLineInfo, .dest = 0, .source = 1});
  mixer.SetMixerID(0);
  // Sources 2, 3 and 6 become 2 and 6 at positions 0 and 1. After a failed query, a position in
  // the tree is therefore no longer the index the device uses.
  const TMixerConnections& sources = mixer.Topology()->Items(0)->Connections();
  ASSERT_EQ(sources.Count(), 2);
  EXPECT_EQ(sources.Items(0)->LineInfo().dwLineID, 2u);
  EXPECT_EQ(sources.Items(1)->LineInfo().dwLineID, 6u);
}

TEST_F(MixerTest, FailedControlQueryLeavesAnEmptyListWithItsBlock) {
  auto& service = Install({TwoDestinations()});
  service.Inject({.call = fake::Call::GetLineControls, .lineId = 1});
  TAudioMixer& mixer = Make();
  const TMixerDestination& first = *mixer.Topology()->Items(0);
  // The line still reports its two controls although the list holds none, so code that walks the
  // controls has to go by the list's Count and not by cControls.
  EXPECT_EQ(first.LineInfo().cControls, 2u);
  EXPECT_EQ(first.Controls().Count(), 0);
  // This tells a failed query from a line without controls: both lists are empty, but only the
  // failed one has a block.
  EXPECT_TRUE(first.Controls().HasBlock());
}

TEST_F(MixerTest, ListsRaiseListErrorOutsideTheirBounds) {
  Install({TwoDestinations()});
  TAudioMixer& mixer = Make();
  const TMixerDestinations& destinations = *mixer.Topology();
  // Runs a lookup and answers the error's text, so the index in the message is checked along with
  // the type. A lookup that raises nothing gives a text that matches no expectation.
  auto message = [](auto&& lookup) {
    try {
      lookup();
    } catch (const vcl::EListError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  // Both destinations are present, so 2 is the first index past the end.
  EXPECT_EQ(message([&] { destinations.Items(2); }), "List index out of bounds (2)");
  EXPECT_EQ(message([&] { destinations.Items(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(message([&] { destinations.Items(0)->Connections().Items(2); }),
            "List index out of bounds (2)");
  EXPECT_EQ(message([&] { destinations.Items(0)->Controls().Items(5); }),
            "List index out of bounds (5)");
}

TEST(PointerListTest, ClearDisposesEveryItemInOrderAndEmptiesTheList) {
  std::vector<int> disposed;
  int items[3] = {10, 20, 30};
  TPointerList list;
  for (int& item : items) list.Add(&item);
  // The items live on the stack, so the disposer only notes their values and frees nothing. It has
  // to be set before Clear, which calls it for each item.
  list.SetDisposeItem([&](void* item) { disposed.push_back(*static_cast<int*>(item)); });
  list.Clear();
  EXPECT_EQ(disposed, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Items(0), vcl::EListError);
}

// Every transition of device selection, from a two-device machine.
struct Transition {
  const char* name;
  int from;        // -1: closed (by writing -1 first)
  int value;       // written to MixerID
  bool openFails;  // the open of `value` fails
  int expectedId;
  std::vector<std::string> calls;  // Open/Close calls made by the write
};

// Named by its row: the default printer shows the record's bytes, pointers included, and
// test names made from them would differ from one build to the next.
void PrintTo(const Transition& t, std::ostream* os) {
  *os << t.name;
}

// Combines the fixture with the table of transitions, so each row runs as a test with a fixture of
// its own.
class SelectionTest : public MixerTest, public ::testing::WithParamInterface<Transition> {};

TEST_P(SelectionTest, WritingMixerIdMovesBetweenClosedAndOpen) {
  const Transition& t = GetParam();
  auto& service = Install({TwoDestinations(), TwoDestinations()});
  TAudioMixer& mixer = Make();
  // Make has already opened device 0. A start of -1 closes it again, and a start of 0 opens it
  // once more.
  mixer.SetMixerID(t.from);
  ASSERT_EQ(mixer.MixerID(), t.from);
  // Injected only now and only for the target device, so that reaching the start state is not
  // affected.
  if (t.openFails) service.Inject({.call = fake::Call::Open, .device = UINT(t.value)});
  service.log.clear();
  mixer.SetMixerID(t.value);

  std::vector<std::string> calls;
  // The queries that build the tree are dropped here; their order is checked in a test of its own.
  for (const std::string& entry : service.log)
    if (entry.starts_with("Open") || entry.starts_with("Close")) calls.push_back(entry);
  EXPECT_EQ(calls, t.calls);
  EXPECT_EQ(mixer.MixerID(), t.expectedId);
  EXPECT_EQ(mixer.Topology() != nullptr, t.expectedId >= 0);
  // Asks the service itself: only the expected device may be open, and with an expected id of -1
  // neither may.
  for (UINT d = 0; d < 2; ++d) EXPECT_EQ(service.IsOpen(d), int(d) == t.expectedId) << d;
}

const char* kOpen0 = "Open(dev=0, callback=window, instance=0, flags=0x10000)";
const char* kOpen1 = "Open(dev=1, callback=window, instance=0, flags=0x10000)";

// The two kinds of bad id differ: below zero closes the open device, while one past the last is
// ignored and leaves device 0 open without a call. A move to another device closes the old one
// first, so when the new open fails there is no way back and the id ends at -1.
INSTANTIATE_TEST_SUITE_P(
    AllTransitions, SelectionTest,
    ::testing::Values(Transition{"ClosedToOpen", -1, 1, false, 1, {kOpen1}},
                      Transition{"ClosedOpenFails", -1, 1, true, -1, {kOpen1}},
                      Transition{"ClosedBelowZero", -1, -1, false, -1, {}},
                      Transition{"ClosedPastLastDevice", -1, 2, false, -1, {}},
                      Transition{"OpenToOther", 0, 1, false, 1, {"Close(dev=0)", kOpen1}},
                      Transition{"OpenSameAgain", 0, 0, false, 0, {"Close(dev=0)", kOpen0}},
                      Transition{"OpenToOtherFails", 0, 1, true, -1, {"Close(dev=0)", kOpen1}},
                      Transition{"OpenBelowZero", 0, -1, false, -1, {"Close(dev=0)"}},
                      Transition{"OpenPastLastDevice", 0, 2, false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixerTest, WithoutDevicesTheComponentStaysClosed) {
  auto& service = Install({});
  TAudioMixer& mixer = Make();
  mixer.SetMixerID(0);  // what the main window's description does
  EXPECT_EQ(mixer.MixerID(), -1);
  EXPECT_EQ(mixer.Topology(), nullptr);
  // One count serves both the construction and the write of MixerID: the write does not ask again,
  // and no open is tried.
  EXPECT_EQ(service.log, std::vector<std::string>{"GetNumDevs"});
}

TEST_F(MixerTest, RewritingTheSameDeviceBuildsANewTree) {
  Install({TwoDestinations()});
  TAudioMixer& mixer = Make();
  // Kept only to compare addresses; the tree behind it is not to be read after the id is written.
  const TMixerDestinations* before = mixer.Topology();
  fake_->devices[0].destinations.pop_back();  // seen only after reopening
  mixer.SetMixerID(0);
  ASSERT_NE(mixer.Topology(), nullptr);
  EXPECT_NE(mixer.Topology(), before);
  // One destination was taken from the fake, so a count of 1 instead of 2 shows that the device
  // was really queried again.
  EXPECT_EQ(mixer.Topology()->Count(), 1);
}

TEST_F(MixerTest, DestructionClosesTheDevice) {
  auto& service = Install({TwoDestinations()});
  Make();
  // Done here and not left to TearDown, which also takes away the service whose log is read next.
  mixer_.reset();
  EXPECT_EQ(service.log.back(), "Close(dev=0)");
  EXPECT_FALSE(service.IsOpen(0));
}

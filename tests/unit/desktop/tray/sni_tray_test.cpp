// The StatusNotifierItem tray against the fake watcher on a private session bus that this
// test starts before the first connection is made: what a host reads of an icon and hears
// of its changes, what the host's actions and wheel send to the icon's window, and the
// item's empty menu.
#include "platform/desktop/tray/sni_tray.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"
#include "platform/desktop/shellapi.h"
#include "platform/desktop/tray/sni_menu.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/messages.h"

namespace {

using desktop::BusCall;
using desktop::BusConnection;
using desktop::BusReply;
using desktop::BusSlot;
using desktop::BusValue;
using desktop::SniTray;
namespace names = desktop::names;

// Plays the host's side of a tray icon over D-Bus: probe_, a connection of its own, calls the item
// and listens to its signals while tray_ serves that item from the same process. Both sides
// advance only while the event loop runs, so each wait goes through Until, which pumps it. The
// suite starts the bus, then the watcher, and then attaches the session connection; each test
// registers one icon and begins once its title can be read over the bus. Mouse and wheel input
// takes the way back: a bus call to the item ends as a callback message to window_, whose LParam
// is collected in mouse_ when messages are processed.
constexpr UINT kCallback = WM_USER + 7;

// Runs the event loop until Done answers true, for 10 s at most.
bool Until(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QTimer tick;  // wakes the loop to look again
  tick.start(20);
  while (!Done()) {
    // Looked at on each pass. On a quiet bus processEvents would block without the 20 ms tick, and
    // neither this limit nor Done would be tried again.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Waits for a full line and drops its line end. A timeout gives an empty string, which both
// callers treat as a failed start.
std::string Line(QProcess& Process) {
  if (!Until([&] { return Process.canReadLine(); })) return {};
  return Process.readLine().trimmed().toStdString();
}

// Accepts an empty pointer, as when the suite's setup gave up before the watcher was created. A
// process that ignores the polite request for 5 s is killed.
void Stop(std::unique_ptr<QProcess>& Process) {
  if (!Process) return;
  Process->terminate();
  if (!Process->waitForFinished(5000)) Process->kill();
  Process.reset();
}

class SniTrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = std::make_unique<QProcess>();
    // The daemon stays in the foreground, so this QProcess can stop it later, and prints its
    // address to descriptor 1, where Line reads it.
    daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    address_ = Line(*daemon_);
    ASSERT_FALSE(address_.empty()) << "no private bus";
    // Has to be set before the watcher starts, since a child inherits the environment as it is at
    // that moment, and before this process asks for its session connection.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The host counts the wheel as Qt does: 120 a notch, up positive.
    setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    watcher_ = std::make_unique<QProcess>();
    // Errors of the script appear in the test's own output, while its standard output stays
    // readable here for the "ready" line.
    watcher_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher_->start("/usr/bin/python3", {FAKE_WATCHER_SCRIPT});
    ASSERT_EQ(Line(*watcher_), "ready");
    BusConnection::Session().AttachToLoop();
  }
  static void TearDownTestSuite() {
    // The watcher goes first, while the bus it is connected to is still running.
    Stop(watcher_);
    Stop(daemon_);
  }

  void SetUp() override {
    // Ends the test before any icon is registered if the session address is not the private bus,
    // so a developer's real desktop is left alone.
    ASSERT_EQ(BusAddressNamed(), address_);
    window_ = vcl::AllocateHWnd([this](vcl::TMessage& Message) {
      // The callback carries the icon's uID in WParam, 3 as set below, and the mouse message in
      // LParam. Anything else the window receives is ignored.
      if (Message.Msg == kCallback && Message.WParam == 3) mouse_.push_back(Message.LParam);
    });
    tray_ =
        std::make_unique<SniTray>([this](SniTray::Watcher Change) { changes_.push_back(Change); },
                                  [this](const NOTIFYICONDATAA&) { ++refusals_; });
    probe_.AttachToLoop();
    ASSERT_TRUE(Until([&] { return tray_->Available(); })) << "no watcher with a host";
    record_ = {};
    record_.hWnd = window_;
    record_.uID = 3;
    record_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record_.uCallbackMessage = kCallback;
    record_.hIcon = IconHandle(icon_);
    std::strcpy(record_.szTip, "Tarnwick");
    ASSERT_TRUE(tray_->Add(record_));
    // The process id keeps the name apart from other processes; the trailing 0 is the same in each
    // test. Process 4242 would give a name ending in "-4242-0".
    item_ = std::string(names::kSniItem) + "-" + std::to_string(getpid()) + "-0";
    // Served and named once the title can be read under the item's name.
    ASSERT_TRUE(Until([&] { return Read("Title").AsString() == "Tarnwick"; }));
  }

  void TearDown() override {
    // The next test's item takes the same name once this one has let it go.
    tray_.reset();
    EXPECT_TRUE(Until([&] { return !Owned(item_); }));
    // The window goes after the tray, whose icon record refers to it.
    vcl::DeallocateHWnd(window_);
    EXPECT_EQ(refusals_, 0);
  }

  static std::string BusAddressNamed() { return desktop::BusAddress(desktop::Bus::kSession); }

  // Asks the bus itself whether the name has an owner. An error, an empty answer or a timeout all
  // count as owned, so the wait in TearDown cannot succeed just because the question failed.
  bool Owned(const std::string& Name) {
    std::optional<bool> owned;
    const BusSlot pending =
        probe_.Call({names::kBusDaemon,
                     names::kBusDaemonPath,
                     names::kBusDaemon,
                     "NameHasOwner",
                     {BusValue::String(Name)}},
                    [&](const BusReply& Reply) {
                      owned = !Reply.Ok() || Reply.Values.empty() || Reply.Values[0].AsBool();
                    });
    Until([&] { return owned.has_value(); });
    return owned.value_or(true);
  }

  // Calls Method on the item's object at Path and waits for the answer.
  BusReply Call(const char* Interface, const char* Method, desktop::BusValues Arguments,
                const char* Path = names::kSniItemPath) {
    // Declared before the slot and so destroyed after it: the callback writes to this local by
    // reference.
    std::optional<BusReply> reply;
    const BusSlot pending = probe_.Call({item_, Path, Interface, Method, std::move(Arguments)},
                                        [&](const BusReply& Reply) { reply = Reply; });
    Until([&] { return reply.has_value(); });
    // After a timeout the caller gets "no answer" as both error name and text, with no values, and
    // a failing expectation prints that.
    return reply.value_or(BusReply{"no answer", "no answer", {}});
  }

  // Get answers with a variant, so the value inside is taken out. A failed call gives a default
  // BusValue instead of failing the test, which lets SetUp keep asking until the item is there.
  BusValue Read(const char* Property) {
    const BusReply reply = Call(names::kProperties, "Get",
                                {BusValue::String(names::kSniItem), BusValue::String(Property)});
    return reply.Ok() && !reply.Values.empty() ? reply.Values.front().Unwrapped() : BusValue();
  }

  static inline std::unique_ptr<QProcess> daemon_, watcher_;
  static inline std::string address_;
  // Initialised when the fixture object is built, which comes after SetUpTestSuite has filled
  // address_.
  BusConnection probe_{address_};
  vcl::TIcon icon_;
  HWND window_ = nullptr;
  std::vector<LPARAM> mouse_;
  std::vector<SniTray::Watcher> changes_;
  int refusals_ = 0;
  std::unique_ptr<SniTray> tray_;
  NOTIFYICONDATAA record_{};
  std::string item_;
};

TEST_F(SniTrayTest, EachChangeIsSignalledAndReadBack) {
  // The watcher was there from the start, so SetUp's wait has brought exactly one change.
  EXPECT_EQ(changes_, std::vector<SniTray::Watcher>{SniTray::Watcher::kAppeared});
  std::vector<std::string> heard;
  // No member is named, so all signals of the item's interface are heard, and an unexpected one
  // makes the comparison below fail.
  const BusSlot listening = probe_.WatchSignal(
      {item_, names::kSniItemPath, names::kSniItem, {}, {}},
      [&](const desktop::BusMessage& Signal) { heard.push_back(Signal.Member); });
  Read("Title");  // the watch is in place once the bus has answered after it
  struct Case {
    const char* what;
    UINT flags;
    const char* tip;
    std::vector<std::string> heardThen;
    std::string title, text;
  };
  // The cases build on each other: what is signalled depends on the tip the case before left
  // behind, so their order matters. "The same tip" expects silence for that reason. "A new
  // picture" passes the same icon handle again and is still signalled. "No tip" fills szTip but
  // leaves out NIF_TIP, and the title becomes empty.
  const std::vector<Case> cases = {
      {"a new tip", NIF_TIP, "Tarnwick 2", {"NewTitle", "NewToolTip"}, "Tarnwick 2", ""},
      {"the same tip", NIF_TIP, "Tarnwick 2", {}, "Tarnwick 2", ""},
      // The lines below the first are the tip's text; the title stays.
      {"a level below",
       NIF_TIP,
       "Tarnwick 2\nMaster 78 %",
       {"NewToolTip"},
       "Tarnwick 2",
       "Master 78 %"},
      {"a new picture",
       NIF_ICON | NIF_TIP,
       "Tarnwick 2\nMaster 78 %",
       {"NewIcon"},
       "Tarnwick 2",
       "Master 78 %"},
      {"another level",
       NIF_TIP,
       "Tarnwick 2\nMaster muted",
       {"NewToolTip"},
       "Tarnwick 2",
       "Master muted"},
      {"a new title over the same level",
       NIF_TIP,
       "Tarnwick\nMaster muted",
       {"NewTitle", "NewToolTip"},
       "Tarnwick",
       "Master muted"},
      {"no tip", 0, "Tarnwick 2", {"NewTitle", "NewToolTip"}, "", ""},
      // The bus takes only UTF-8: a byte that is none arrives replaced, not as an error.
      {"a tip that is no UTF-8",
       NIF_TIP,
       "Lautst\xe4rke\nMaster 5 %",
       {"NewTitle", "NewToolTip"},
       "Lautst\xef\xbf\xbdrke",
       "Master 5 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the registered record keeps the window and id, so Modify finds the same icon.
    NOTIFYICONDATAA change = record_;
    change.uFlags = c.flags;
    std::strcpy(change.szTip, c.tip);
    heard.clear();
    ASSERT_TRUE(tray_->Modify(change));
    // The item's signals went out before it answers a later call.
    EXPECT_EQ(Read("Title").AsString(), c.title);
    // The list is filled while Read runs the loop; compared before that call, it could still be
    // empty.
    EXPECT_EQ(heard, c.heardThen);
    const BusValue tip = Read("ToolTip");
    // A tool tip is a structure of icon name, pictures, title and text, hence the indices 2 and 3
    // below.
    ASSERT_EQ(tip.Items().size(), 4u);
    EXPECT_EQ(tip.Items()[2].AsString(), c.title);
    EXPECT_EQ(tip.Items()[3].AsString(), c.text);
  }
  // An array of pictures, each with its width, height and bytes.
  EXPECT_EQ(Read("IconPixmap").Signature(), "a(iiay)");
}

TEST_F(SniTrayTest, EachActionIsAPressAndReleaseOfItsButton) {
  struct Case {
    const char* method;
    desktop::BusValues arguments;
    std::vector<LPARAM> mouse;
  };
  // The position each of these methods takes. The expected messages have no trace of it, as LParam
  // holds only the mouse message.
  const desktop::BusValues at = {BusValue::Int32(10), BusValue::Int32(20)};
  const std::vector<Case> cases = {
      {"Activate", at, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"SecondaryActivate", at, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
      {"ContextMenu", at, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    mouse_.clear();
    const BusReply reply = Call(names::kSniItem, c.method, c.arguments);
    EXPECT_TRUE(reply.Ok()) << reply.Error;
    // The answer to the call does not mean the window has been told: its messages are dispatched
    // here.
    vcl::ProcessMessages();
    EXPECT_EQ(mouse_, c.mouse);
  }
}

// Each Scroll's travel in the host's units: whole notches as one wheel message each time a
// notch completes, what falls short kept for the next; sideways nothing.
TEST_F(SniTrayTest, VerticalWheelTravelIsPostedInWholeNotches) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> scrolls;
    std::vector<LPARAM> mouse;
  };
  // The carried rest, step by step: -90 completes nothing; -180 gives one notch down and keeps
  // -60; with the last -60 that makes -120, a second notch. A turn of -360 in one call is a single
  // message for three notches, not three messages.
  const std::vector<Case> cases = {
      {"a notch up", {{120, "vertical"}}, {TrayWheelMessage(1)}},
      {"three down at once", {{-360, "vertical"}}, {TrayWheelMessage(-3)}},
      {"a touchpad's steps add up",
       {{30, "vertical"}, {30, "vertical"}, {30, "vertical"}, {30, "vertical"}},
       {TrayWheelMessage(1)}},
      {"a rest carried into the next notch",
       {{-90, "vertical"}, {-90, "vertical"}, {-60, "vertical"}},
       {TrayWheelMessage(-1), TrayWheelMessage(-1)}},
      {"the orientation in any case", {{240, "Vertical"}}, {TrayWheelMessage(2)}},
      {"sideways", {{1200, "horizontal"}, {-120, "horizontal"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mouse_.clear();
    for (const auto& [delta, orientation] : c.scrolls) {
      // Each call is answered before the next is sent, so the travel adds up in the order listed.
      const BusReply reply =
          Call(names::kSniItem, "Scroll", {BusValue::Int32(delta), BusValue::String(orientation)});
      EXPECT_TRUE(reply.Ok()) << reply.Error;
    }
    vcl::ProcessMessages();
    EXPECT_EQ(mouse_, c.mouse);
  }
}

// The item names an empty com.canonical.dbusmenu menu on its own connection, which answers
// a host's questions about it and keeps nothing to show.
TEST_F(SniTrayTest, TheMenuItNamesIsServedAndEmpty) {
  const BusValue menu = Read("Menu");
  EXPECT_EQ(menu.Signature(), "o");
  EXPECT_EQ(menu.AsString(), desktop::names::kSniMenuPath);
  constexpr char kMenu[] = "com.canonical.dbusmenu";
  // The menu sits at another path under the item's own bus name, so only the path differs from the
  // other calls.
  const auto call = [&](const char* Interface, const char* Method, desktop::BusValues Arguments) {
    return Call(Interface, Method, std::move(Arguments), desktop::names::kSniMenuPath);
  };

  // Asks for everything from the root, item 0: a depth of -1 means all levels, and an empty list
  // of names all properties.
  const BusReply layout =
      call(kMenu, "GetLayout", {BusValue::Int32(0), BusValue::Int32(-1), BusValue::Array("s")});
  ASSERT_TRUE(layout.Ok()) << layout.Error;
  // The revision of the layout comes first, then the root item.
  ASSERT_EQ(layout.Values.size(), 2u);
  EXPECT_EQ(layout.Values[1].Signature(), "(ia{sv}av)");
  // An item is its id, its properties and its children. The root declares a submenu even though
  // the list of children is empty.
  const BusValue& root = layout.Values[1];
  EXPECT_EQ(root.Items()[0].AsInt(), 0);
  ASSERT_NE(root.Items()[1].Find("children-display"), nullptr);
  EXPECT_EQ(root.Items()[1].Find("children-display")->AsString(), "submenu");
  EXPECT_TRUE(root.Items()[2].Items().empty());

  const BusReply shown = call(kMenu, "AboutToShow", {BusValue::Int32(0)});
  ASSERT_TRUE(shown.Ok()) << shown.Error;
  EXPECT_EQ(shown.Values.at(0).Signature(), "b");
  // False tells the host that the layout it has read needs no update before showing.
  EXPECT_FALSE(shown.Values.at(0).AsBool());

  const BusReply group = call(kMenu, "GetGroupProperties",
                              {BusValue::Array("i", {BusValue::Int32(0)}), BusValue::Array("s")});
  ASSERT_TRUE(group.Ok()) << group.Error;
  EXPECT_EQ(group.Values.at(0).Signature(), "a(ia{sv})");
  // Only the root was asked about, so there is one entry.
  EXPECT_EQ(group.Values.at(0).Items().size(), 1u);

  const BusReply version =
      call(names::kProperties, "Get", {BusValue::String(kMenu), BusValue::String("Version")});
  ASSERT_TRUE(version.Ok()) << version.Error;
  EXPECT_EQ(version.Values.at(0).Unwrapped().Signature(), "u");
  EXPECT_EQ(version.Values.at(0).Unwrapped().AsInt(), 3);
  const BusReply all = call(names::kProperties, "GetAll", {BusValue::String(kMenu)});
  ASSERT_TRUE(all.Ok()) << all.Error;
  EXPECT_EQ(all.Values.at(0).Items().size(), 4u);

  // what is called: the error it gets
  const std::vector<std::pair<BusReply, std::string>> refused = {
      {call(kMenu, "Open", {}), names::kUnknownMethod},
      {call("org.example.Other", "GetLayout", {}), names::kUnknownInterface},
      {call(names::kProperties, "Get", {BusValue::String(kMenu), BusValue::String("Colour")}),
       names::kInvalidArgs},
  };
  // The calls were already made while the list was built. Only the error's name is compared, since
  // the text is there for the failure message.
  for (const auto& [reply, error] : refused) EXPECT_EQ(reply.ErrorName, error) << reply.Error;
}

// A host that reads Id or Menu hears both again just before the answer; other reads
// bring no such signal.
TEST_F(SniTrayTest, IdAndMenuAreToldAgainBeforeEitherIsAnswered) {
  std::vector<std::string> events;
  std::vector<desktop::BusValues> told;
  // Signals and answers go into the one events list, because their order is what is being tested.
  const BusSlot listening =
      probe_.WatchSignal({item_, names::kSniItemPath, names::kProperties, "PropertiesChanged", {}},
                         [&](const desktop::BusMessage& Signal) {
                           events.push_back("changed");
                           told.push_back(Signal.Arguments);
                         });
  Read("Title");  // the watch is in place once the bus has answered after it
  // Title and ToolTip are the counterexamples: reading them must bring the answer alone.
  for (const char* property : {"Title", "Id", "Menu", "ToolTip"}) {
    SCOPED_TRACE(property);
    events.clear();
    told.clear();
    std::optional<BusReply> reply;
    // Made directly and not through Call, so that the callback can note the moment of the answer
    // among the events.
    const BusSlot pending =
        probe_.Call({item_,
                     names::kSniItemPath,
                     names::kProperties,
                     "Get",
                     {BusValue::String(names::kSniItem), BusValue::String(property)}},
                    [&](const BusReply& Reply) {
                      events.push_back("answer");
                      reply = Reply;
                    });
    ASSERT_TRUE(Until([&] { return reply.has_value(); }));
    const bool reminds = std::string(property) == "Id" || std::string(property) == "Menu";
    const std::vector<std::string> expected = reminds
                                                  ? std::vector<std::string>{"changed", "answer"}
                                                  : std::vector<std::string>{"answer"};
    // Has to stop the test on a mismatch: told.front() below is valid only if a "changed" was
    // recorded.
    ASSERT_EQ(events, expected);
    if (!reminds) continue;
    // The signal's arguments are the interface, the changed properties with their values, and the
    // names of properties that are merely invalidated. Id and Menu are both expected whichever of
    // the two was read.
    const desktop::BusValues& changed = told.front();
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].AsString(), names::kSniItem);
    ASSERT_NE(changed[1].Find("Id"), nullptr);
    EXPECT_EQ(changed[1].Find("Id")->AsString(), "tarnwick");
    ASSERT_NE(changed[1].Find("Menu"), nullptr);
    EXPECT_EQ(changed[1].Find("Menu")->AsString(), desktop::names::kSniMenuPath);
    // With the values sent along, nothing is left for the host to read again, so this list is
    // empty but still typed as strings.
    EXPECT_EQ(changed[2].Signature(), "as");
    EXPECT_TRUE(changed[2].Items().empty());
  }
}

}  // namespace

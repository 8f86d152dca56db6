// The StatusNotifierItem tray against the fake watcher on a private session bus that this
// test starts before the first connection is made: what a host reads of an icon and hears
// of its changes, and what the host's actions send to the icon's window.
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

constexpr UINT kCallback = WM_USER + 7;

// Runs the event loop until Done answers true, for 10 s at most.
bool Until(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QTimer tick;  // wakes the loop to look again
  tick.start(20);
  while (!Done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::string Line(QProcess& Process) {
  if (!Until([&] { return Process.canReadLine(); })) return {};
  return Process.readLine().trimmed().toStdString();
}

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
    daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    address_ = Line(*daemon_);
    ASSERT_FALSE(address_.empty()) << "no private bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    watcher_ = std::make_unique<QProcess>();
    watcher_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher_->start("/usr/bin/python3", {FAKE_WATCHER_SCRIPT});
    ASSERT_EQ(Line(*watcher_), "ready");
    BusConnection::Session().AttachToLoop();
  }
  static void TearDownTestSuite() {
    Stop(watcher_);
    Stop(daemon_);
  }

  void SetUp() override {
    ASSERT_EQ(BusAddressNamed(), address_);
    window_ = vcl::AllocateHWnd([this](vcl::TMessage& Message) {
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
    item_ = std::string(names::kSniItem) + "-" + std::to_string(getpid()) + "-0";
    // Served and named once the title can be read under the item's name.
    ASSERT_TRUE(Until([&] { return Read("Title").AsString() == "Tarnwick"; }));
  }

  void TearDown() override {
    // The next test's item takes the same name once this one has let it go.
    tray_.reset();
    EXPECT_TRUE(Until([&] { return !Owned(item_); }));
    vcl::DeallocateHWnd(window_);
    EXPECT_EQ(refusals_, 0);
  }

  static std::string BusAddressNamed() { return desktop::BusAddress(desktop::Bus::kSession); }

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

  // Calls Method on the item and waits for the answer.
  BusReply Call(const char* Interface, const char* Method, desktop::BusValues Arguments) {
    std::optional<BusReply> reply;
    const BusSlot pending =
        probe_.Call({item_, names::kSniItemPath, Interface, Method, std::move(Arguments)},
                    [&](const BusReply& Reply) { reply = Reply; });
    Until([&] { return reply.has_value(); });
    return reply.value_or(BusReply{"no answer", "no answer", {}});
  }

  BusValue Read(const char* Property) {
    const BusReply reply = Call(names::kProperties, "Get",
                                {BusValue::String(names::kSniItem), BusValue::String(Property)});
    return reply.Ok() && !reply.Values.empty() ? reply.Values.front().Unwrapped() : BusValue();
  }

  static inline std::unique_ptr<QProcess> daemon_, watcher_;
  static inline std::string address_;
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
  EXPECT_EQ(changes_, std::vector<SniTray::Watcher>{SniTray::Watcher::kAppeared});
  std::vector<std::string> heard;
  const BusSlot listening = probe_.WatchSignal(
      {item_, names::kSniItemPath, names::kSniItem, {}, {}},
      [&](const desktop::BusMessage& Signal) { heard.push_back(Signal.Member); });
  Read("Title");  // the watch is in place once the bus has answered after it
  struct Case {
    const char* what;
    UINT flags;
    const char* tip;
    std::vector<std::string> heardThen;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"a new tip", NIF_TIP, "Tarnwick 2", {"NewTitle", "NewToolTip"}, "Tarnwick 2"},
      {"the same tip", NIF_TIP, "Tarnwick 2", {}, "Tarnwick 2"},
      {"a new picture", NIF_ICON | NIF_TIP, "Tarnwick 2", {"NewIcon"}, "Tarnwick 2"},
      {"no tip", 0, "Tarnwick 2", {"NewTitle", "NewToolTip"}, ""},
      // The bus takes only UTF-8: a byte that is none arrives replaced, not as an error.
      {"a tip that is no UTF-8",
       NIF_TIP,
       "Lautst\xe4rke",
       {"NewTitle", "NewToolTip"},
       "Lautst\xef\xbf\xbdrke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NOTIFYICONDATAA change = record_;
    change.uFlags = c.flags;
    std::strcpy(change.szTip, c.tip);
    heard.clear();
    ASSERT_TRUE(tray_->Modify(change));
    // The item's signals went out before it answers a later call.
    EXPECT_EQ(Read("Title").AsString(), c.title);
    EXPECT_EQ(heard, c.heardThen);
    const BusValue tip = Read("ToolTip");
    ASSERT_EQ(tip.Items().size(), 4u);
    EXPECT_EQ(tip.Items()[2].AsString(), c.title);
  }
  EXPECT_EQ(Read("IconPixmap").Signature(), "a(iiay)");
}

TEST_F(SniTrayTest, EachActionIsAPressAndReleaseOfItsButton) {
  struct Case {
    const char* method;
    desktop::BusValues arguments;
    std::vector<LPARAM> mouse;
  };
  const desktop::BusValues at = {BusValue::Int32(10), BusValue::Int32(20)};
  const std::vector<Case> cases = {
      {"Activate", at, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {"SecondaryActivate", at, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
      {"ContextMenu", at, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {"Scroll", {BusValue::Int32(120), BusValue::String("vertical")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    mouse_.clear();
    const BusReply reply = Call(names::kSniItem, c.method, c.arguments);
    EXPECT_TRUE(reply.Ok()) << reply.Error;
    vcl::ProcessMessages();
    EXPECT_EQ(mouse_, c.mouse);
  }
}

}  // namespace

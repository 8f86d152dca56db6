// The bus layer against private dbus-daemons that this test starts and stops: calls end
// by their deadline, a late bus is tried again, a lost one made again with what was
// registered on it, descriptors travel whole and are closed after, and a peer that
// floods the connection does not hold the loop.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/bus/bus_names.h"

namespace {

using desktop::BusCall;
using desktop::BusConnection;
using desktop::BusReply;
using desktop::BusSlot;
using desktop::BusValue;
using desktop::NameResult;
using desktop::UniqueFd;
using Clock = std::chrono::steady_clock;

constexpr char kName[] = "org.tarnwick.Test";
constexpr char kPath[] = "/org/tarnwick/Test";
constexpr char kInterface[] = "org.tarnwick.Test";

// Runs the event loop until Done or Ms have passed; answers Done.
bool RunUntil(const std::function<bool()>& Done, int Ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!Done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder)) ++count;
    closedir(folder);
  }
  return count;
}

// A private dbus-daemon listening at Path, started and stopped by the test.
class PrivateBus {
 public:
  explicit PrivateBus(const QString& Folder, bool Start = true) : folder_(Folder) {
    QFile config(folder_ + "/bus.conf");
    if (!config.open(QIODevice::WriteOnly)) ADD_FAILURE() << "no bus configuration";
    config.write(
        QStringLiteral(
            R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
  <limit name="max_message_unix_fds">64</limit>
</busconfig>
)")
            .arg(folder_)
            .toUtf8());
    config.close();
    if (Start) this->Start();
  }
  ~PrivateBus() { Stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string Address() const { return "unix:path=" + Socket(); }
  std::string Socket() const { return (folder_ + "/bus").toStdString(); }

  void Start() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--config-file=") + folder_ + "/bus.conf",
                          QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    // The address is printed once the bus listens.
    ASSERT_TRUE(daemon_.waitForReadyRead(10000)) << "dbus-daemon did not start";
    daemon_.readAll();
  }

  void Stop() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.kill();
    daemon_.waitForFinished(5000);
    ::unlink(Socket().c_str());
  }

 private:
  QString folder_;
  QProcess daemon_;
};

// What an exported test object answers: Echo gives its arguments back, Take counts the
// descriptors of its array and checks each is open, Count counts the calls.
struct TestObject {
  explicit TestObject(BusConnection& Bus)
      : slot(Bus.Export(kPath, "<node/>", [this](const desktop::BusMessage& Call) {
          ++calls;
          if (Call.Member == "Echo") return desktop::BusAnswer{Call.Arguments, {}, {}, {}};
          if (Call.Member == "Take") {
            int open = 0;
            for (const BusValue& fd : Call.Arguments.front().Items())
              if (fd.AsFd() >= 0 && fcntl(fd.AsFd(), F_GETFD) >= 0) ++open;
            return desktop::BusAnswer{
                {BusValue::Uint32(static_cast<std::uint32_t>(open))}, {}, {}, {}};
          }
          if (Call.Member == "Count") {
            if (onCount) onCount();
            return desktop::BusAnswer{};
          }
          return desktop::BusAnswer::Fail(desktop::names::kUnknownMethod, Call.Member);
        })) {}

  int calls = 0;
  std::function<void()> onCount;
  BusSlot slot;
};

BusCall TestCall(const char* Method, desktop::BusValues Arguments = {}, int TimeoutMs = 5000) {
  return {kName,
          kPath,
          kInterface,
          Method,
          std::move(Arguments),
          false,
          false,
          std::chrono::milliseconds(TimeoutMs)};
}

// Calls and waits for the answer on the loop.
std::optional<BusReply> CallAndRun(BusConnection& Bus, BusCall Call, int Ms = 10000) {
  std::optional<BusReply> reply;
  const BusSlot pending = Bus.Call(std::move(Call), [&](const BusReply& R) { reply = R; });
  RunUntil([&] { return reply.has_value(); }, Ms);
  return reply;
}

std::optional<NameResult> Claim(BusConnection& Bus, BusSlot& Slot) {
  std::optional<NameResult> result;
  Slot = Bus.RequestName(kName, [&result](NameResult R) { result = R; });
  RunUntil([&] { return result.has_value(); });
  return result;
}

// A private bus with a server that serves the test object under the test name, and a
// client to call it.
struct ServedPair {
  explicit ServedPair(bool PassFds = false)
      : server(bus.Address(), PassFds), client(bus.Address(), PassFds), object(server) {
    claimed = Claim(server, name);
  }

  QTemporaryDir folder;
  PrivateBus bus{folder.path()};
  BusConnection server;
  BusConnection client;
  TestObject object;
  BusSlot name;
  std::optional<NameResult> claimed;
};

TEST(BusConnection, CallsAreAnsweredFailOrEndByTheirDeadline) {
  ServedPair served;
  auto& [folder, bus, server, client, object, name, claimed] = served;
  ASSERT_EQ(claimed, NameResult::kOwned);

  // Values of every shape the program sends come back as they went.
  const desktop::BusValues sent = {
      BusValue::String("tarnwick"),
      BusValue::Int32(-7),
      BusValue::Uint32(7),
      BusValue::Bool(true),
      BusValue::ObjectPath("/a/b"),
      BusValue::Bytes(std::string("\0\1\377", 3)),
      BusValue::Array("(iiay)", {BusValue::Struct({BusValue::Int32(16), BusValue::Int32(16),
                                                   BusValue::Bytes("argb")})}),
      BusValue::Dict({{"shortcuts", BusValue::Array("(sa{sv})")}, {"n", BusValue::Uint32(2)}})};
  const std::optional<BusReply> echo = CallAndRun(client, TestCall("Echo", sent));
  ASSERT_TRUE(echo && echo->Ok()) << (echo ? echo->Error : "no answer");
  ASSERT_EQ(echo->Values.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(echo->Values[i].Signature(), sent[i].Signature()) << i;
  EXPECT_EQ(echo->Values[0].AsString(), "tarnwick");
  EXPECT_EQ(echo->Values[1].AsInt(), -7);
  EXPECT_EQ(echo->Values[5].AsString(), std::string("\0\1\377", 3));
  EXPECT_EQ(echo->Values[6].Items()[0].Items()[2].AsString(), "argb");
  ASSERT_NE(echo->Values[7].Find("n"), nullptr);
  EXPECT_EQ(echo->Values[7].Find("n")->AsInt(), 2);

  // A name nobody owns, and an owner that never answers (a process that holds the name
  // and reads nothing): an error, the second by the call's own deadline.
  QProcess silent;
  silent.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import dbus,sys,time\n"
                               "b=dbus.bus.BusConnection(sys.argv[1])\n"
                               "b.request_name('org.tarnwick.Silent')\n"
                               "print('ready',flush=True)\n"
                               "time.sleep(60)\n"),
                QString::fromStdString(bus.Address())});
  ASSERT_TRUE(silent.waitForReadyRead(10000));
  struct Case {
    const char* service;
    int timeoutMs;
    const char* error;
  };
  for (const Case& c : {Case{"org.tarnwick.Nobody", 5000, desktop::names::kNameHasNoOwner},
                        Case{"org.tarnwick.Silent", 300, desktop::names::kNoReply}}) {
    SCOPED_TRACE(c.service);
    BusCall call = TestCall("Echo", {}, c.timeoutMs);
    call.Service = c.service;
    QElapsedTimer clock;
    clock.start();
    const std::optional<BusReply> reply = CallAndRun(client, call);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ErrorName, c.error) << reply->Error;
    EXPECT_LT(clock.elapsed(), c.timeoutMs + 2000);
  }
  silent.kill();
  silent.waitForFinished();
}

// The first attempts meet a socket that takes the connection and says nothing; the real
// bus comes later at the same place. The connection is made once it answers, and the
// name is taken then.
TEST(BusConnection, ABusThatAnswersLateIsTriedAgainAndTheNameTakenThen) {
  QTemporaryDir folder;
  PrivateBus bus(folder.path(), false);
  UniqueFd silent(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, bus.Socket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(silent.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent.Get(), 16), 0);

  BusConnection connection(bus.Address());
  std::optional<NameResult> result;
  const BusSlot name = connection.RequestName(kName, [&](NameResult R) { result = R; });
  // The silent bus holds the first attempt until its deadline.
  EXPECT_FALSE(RunUntil([&] { return result.has_value(); }, 5500));
  EXPECT_NE(connection.Failure().find("no answer within the deadline"), std::string::npos)
      << connection.Failure();
  silent = UniqueFd();
  ::unlink(bus.Socket().c_str());
  bus.Start();
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }, 20000));
  EXPECT_EQ(*result, NameResult::kOwned);
  EXPECT_TRUE(connection.Ready());
  EXPECT_EQ(connection.Failure(), "");
}

// The bus goes away and comes back: the name, the object and the watches are there
// again, a call awaited when it went fails at once, and a ready listener hears each time.
TEST(BusConnection, ALostConnectionIsMadeAgainWithTheNameAndObjectsBack) {
  QTemporaryDir folder;
  PrivateBus bus(folder.path());
  BusConnection server(bus.Address());
  TestObject object(server);
  int readies = 0;
  std::vector<std::string> owners;
  const BusSlot ready = server.WhenReady([&] { ++readies; });
  BusSlot name;
  ASSERT_EQ(Claim(server, name), NameResult::kOwned);
  BusConnection client(bus.Address());
  const BusSlot watch =
      client.WatchOwner(kName, [&](const std::string& O) { owners.push_back(O); });
  const std::optional<BusReply> first = CallAndRun(client, TestCall("Echo"));
  ASSERT_TRUE(first && first->Ok()) << (first ? first->Error : "no answer") << client.Failure();
  ASSERT_TRUE(RunUntil([&] { return !owners.empty() && !owners.back().empty(); }));

  std::optional<BusReply> lost;
  const BusSlot pending =
      client.Call(TestCall("Echo", {}, 60000), [&](const BusReply& R) { lost = R; });
  bus.Stop();
  ASSERT_TRUE(RunUntil([&] { return lost.has_value(); }, 5000));
  EXPECT_FALSE(lost->Ok());
  EXPECT_TRUE(RunUntil([&] { return !owners.empty() && owners.back().empty(); }, 5000));

  bus.Start();
  ASSERT_TRUE(RunUntil([&] { return readies == 2 && client.Ready(); }, 20000)) << readies;
  ASSERT_TRUE(RunUntil([&] { return !owners.empty() && !owners.back().empty(); }));
  const std::optional<BusReply> again = CallAndRun(client, TestCall("Echo"));
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->Ok()) << again->Error;
  EXPECT_GE(object.calls, 2);
}

// Seventeen descriptors in one call reach the object open, each its own copy, and
// every copy is closed once the call is over.
TEST(BusConnection, DescriptorsArriveWholeAndAreClosedAfter) {
  ServedPair served(true);
  auto& [folder, bus, server, client, object, name, claimed] = served;
  ASSERT_EQ(claimed, NameResult::kOwned);
  ASSERT_TRUE(RunUntil([&] { return client.Ready(); }));
  const int before = OpenDescriptors();
  {
    std::vector<UniqueFd> ends;
    desktop::BusValues fds;
    for (int i = 0; i < 17; ++i) {
      int pipe[2];
      ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
      ends.emplace_back(pipe[0]);
      ends.emplace_back(pipe[1]);
      fds.push_back(BusValue::Descriptor(std::make_shared<const UniqueFd>(dup(pipe[0]))));
    }
    const std::optional<BusReply> reply =
        CallAndRun(client, TestCall("Take", {BusValue::Array("h", std::move(fds))}));
    ASSERT_TRUE(reply && reply->Ok()) << (reply ? reply->Error : "no answer");
    EXPECT_EQ(reply->Values.front().AsInt(), 17);
  }
  RunUntil([] { return false; }, 200);
  EXPECT_EQ(OpenDescriptors(), before);
}

// A peer sends thousands of calls at once: they are all handled, and the loop's other
// work (a timer due at once) gets its turn long before the last of them.
TEST(BusConnection, APeerThatFloodsTheConnectionDoesNotHoldTheLoop) {
  ServedPair served;
  auto& [folder, bus, server, client, object, name, claimed] = served;
  ASSERT_EQ(claimed, NameResult::kOwned);
  ASSERT_TRUE(RunUntil([&] { return client.Ready(); }));
  constexpr int kFlood = 5000;
  std::optional<int> handledWhenTimerRan;
  object.onCount = [&] {
    if (object.calls == 1) QTimer::singleShot(0, [&] { handledWhenTimerRan = object.calls; });
  };
  for (int i = 0; i < kFlood; ++i) client.Send(TestCall("Count"));
  ASSERT_TRUE(RunUntil([&] { return object.calls == kFlood; }, 60000)) << object.calls;
  ASSERT_TRUE(handledWhenTimerRan.has_value());
  EXPECT_LT(*handledWhenTimerRan, kFlood / 2);
}

// A socket whose listen queue is full frees a place after 100 ms: the connection is
// tried again within the attempt and made well before the attempt's deadline.
TEST(BusConnection, AFullListenQueueIsTriedAgainSoon) {
  QTemporaryDir folder;
  const std::string path = (folder.path() + "/full").toStdString();
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.Get(), 0), 0);
  std::vector<UniqueFd> fillers;
  for (int i = 0; i < 8; ++i) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      fillers.push_back(std::move(fd));
  }
  ASSERT_FALSE(fillers.empty());
  const Clock::time_point start = Clock::now();
  std::atomic<long long> acceptedAfterMs{-1};
  std::thread drain([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<UniqueFd> taken;
    for (std::size_t i = 0; i < fillers.size(); ++i)
      taken.emplace_back(::accept(listener.Get(), nullptr, nullptr));
    pollfd wait{listener.Get(), POLLIN, 0};
    if (::poll(&wait, 1, 3000) == 1) {
      taken.emplace_back(::accept(listener.Get(), nullptr, nullptr));
      acceptedAfterMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
  });
  BusConnection connection("unix:path=" + path);
  RunUntil([&] { return acceptedAfterMs >= 0; }, 3000);
  drain.join();
  ASSERT_GE(acceptedAfterMs, 0) << "the connection was never tried again";
  EXPECT_LT(acceptedAfterMs, 1000);
}

}  // namespace

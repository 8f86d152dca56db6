// Power and session requests over D-Bus, against the fake login service on a private
// bus that this test starts. Both bus variables point at that bus before the first
// connection is made, so nothing reaches a real system or session bus.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop/bus/bus_connection.h"
#include "platform/desktop/power.h"
#include "platform/desktop/session/dbus_power.h"

namespace {

// The private bus with the fake service, run by tests/support/login_bus.py.
class LoginBus {
 public:
  LoginBus() {
    process_.setProgram(QStringLiteral("/usr/bin/python3"));
    process_.setArguments({QStringLiteral(LOGIN_BUS_SCRIPT), folder_.path()});
    process_.start();
    address_ = ReadLine();
    log_ = ReadLine();
  }
  ~LoginBus() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
  }

  const QString& Address() const { return address_; }

  // Restarts the fake service owning these session managers ("none": only logind).
  void SessionManagers(const char* names) {
    process_.write(QByteArray("managers ") + names + "\n");
    process_.waitForBytesWritten();
    EXPECT_EQ(ReadLine(), QStringLiteral("ready"));
    QFile::resize(log_, 0);
  }

  // The calls the fake service saw as "service method args" lines, once `count` are in
  // (or `seconds` have passed).
  std::vector<std::string> Calls(std::size_t count, int seconds = 5) {
    std::vector<std::string> calls;
    for (int i = 0; i < seconds * 100 && calls.size() < count; ++i) {
      calls.clear();
      QFile file(log_);
      if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n')) {
          if (line.isEmpty()) continue;
          const QJsonObject call = QJsonDocument::fromJson(line).object();
          QString text = call["service"].toString() + " " + call["method"].toString();
          for (const QJsonValue& arg : call["args"].toArray())
            text += " " + (arg.isBool()     ? QString(arg.toBool() ? "true" : "false")
                           : arg.isDouble() ? QString::number(arg.toInt())
                                            : arg.toString());
          calls.push_back(text.toStdString());
        }
      // The requests' answers come back on this thread's loop.
      if (calls.size() < count) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
      }
    }
    return calls;
  }

 private:
  QString ReadLine() {
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(10000)) return {};
    return QString::fromUtf8(process_.readLine()).trimmed();
  }

  QTemporaryDir folder_;
  QProcess process_;
  QString address_;
  QString log_;
};

// A bus socket that takes connections (the kernel queues them) and never answers.
class SilentBus {
 public:
  SilentBus() {
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_.path() + "/bus").toStdString();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, 16) != 0)
      ADD_FAILURE() << "no silent bus at " << path;
    address_ = "unix:path=" + path;
  }
  ~SilentBus() { close(socket_); }
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  const std::string& Address() const { return address_; }

 private:
  QTemporaryDir folder_;
  int socket_ = -1;
  std::string address_;
};

double SecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Calls over the system and the session bus may reach the service in either order.
std::vector<std::string> Sorted(std::vector<std::string> calls) {
  std::sort(calls.begin(), calls.end());
  return calls;
}

class DBusPower : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = new LoginBus;
    ASSERT_FALSE(bus_->Address().isEmpty());
    const QByteArray address = bus_->Address().toUtf8();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    // Refuse to send anything unless both buses are the private one.
    ASSERT_EQ(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), bus_->Address());
    ASSERT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), bus_->Address());
    previous_ = desktop::InstallPowerService(desktop::CreateDBusPower());
  }
  void TearDown() override { desktop::InstallPowerService(std::move(previous_)); }

  static inline LoginBus* bus_ = nullptr;

 private:
  std::unique_ptr<desktop::PowerService> previous_;
};

TEST_F(DBusPower, EachRequestReachesExactlyItsLoginOrSessionManagerCall) {
  struct Case {
    const char* managers;
    std::function<BOOL()> request;
    std::string call;
  };
  const std::vector<Case> cases = {
      {"none", [] { return ExitWindowsEx(EWX_SHUTDOWN, 0); }, "login1 PowerOff true"},
      {"none", [] { return ExitWindowsEx(EWX_REBOOT, 0); }, "login1 Reboot true"},
      {"none", [] { return SetSystemPowerState(-1, 0); }, "login1 Suspend true"},
      {"none", [] { return SetSystemPowerState(0, 0); }, "login1 Hibernate true"},
      // A forced log-off asks no session manager, even where one runs.
      {"gnome", [] { return ExitWindowsEx(EWX_FORCE, 0); }, "login1 TerminateSession c7"},
      {"none", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "login1 TerminateSession c7"},
      {"gnome,kde", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "gnome Logout 1"},
      {"mate", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "mate Logout 1"},
      {"cinnamon", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "cinnamon Logout 1"},
      {"kde", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "kde logout"},
      {"xfce", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "xfce Logout false true"},
      {"lxqt", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, "lxqt logout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    bus_->SessionManagers(c.managers);
    EXPECT_EQ(c.request(), 1);
    // A second call the request made arrives before the sentinel's, or with it.
    EXPECT_EQ(SetSystemPowerState(0, 0), 1);
    EXPECT_EQ(Sorted(bus_->Calls(2)), Sorted({c.call, "login1 Hibernate true"}));
  }
}

TEST_F(DBusPower, ASilentBusHoldsUpNeitherTheCallerNorTheRequestsAfterIt) {
  bus_->SessionManagers("none");
  const SilentBus silent;
  testing::internal::CaptureStderr();
  {
    desktop::BusConnection system(silent.Address(), true);
    desktop::BusConnection session(silent.Address());
    const auto power = desktop::CreateDBusPower(system, session);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(power->ExitWindows(EWX_SHUTDOWN));
    EXPECT_TRUE(power->ExitWindows(EWX_LOGOFF));
    EXPECT_LT(SecondsSince(start), 0.2);  // sent, not awaited
    // Meanwhile requests on the other buses get through.
    EXPECT_EQ(SetSystemPowerState(-1, 0), 1);
    EXPECT_EQ(bus_->Calls(1, 20), std::vector<std::string>{"login1 Suspend true"});
    // Each stuck request fails by the bus's deadline, and says so.
    const auto reported = [] {
      const std::string reports = testing::internal::GetCapturedStderr();
      testing::internal::CaptureStderr();
      return reports;
    };
    std::string reports;
    for (int i = 0; i < 1000 && (reports.find("PowerOff") == std::string::npos ||
                                 reports.find("ListNames") == std::string::npos);
         ++i) {
      QCoreApplication::processEvents();
      QThread::msleep(10);
      reports += reported();
    }
    EXPECT_NE(reports.find("PowerOff (org.freedesktop.login1)"), std::string::npos) << reports;
    EXPECT_NE(reports.find("ListNames (org.freedesktop.DBus)"), std::string::npos) << reports;
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(DBusPower, AnUnknownActionSendsNothing) {
  bus_->SessionManagers("none");
  EXPECT_EQ(ExitWindowsEx(EWX_SHUTDOWN | EWX_REBOOT | 8, 0), 0);  // no such action
  EXPECT_EQ(ExitWindowsEx(EWX_SHUTDOWN, 0), 1);
  EXPECT_EQ(bus_->Calls(1), std::vector<std::string>{"login1 PowerOff true"});
}

}  // namespace

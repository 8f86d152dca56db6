#include "platform/desktop/key_requests.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <chrono>
#include <utility>

#include "platform/desktop/bus/bus_daemon.h"
#include "platform/desktop/bus/bus_link.h"
#include "platform/desktop/desktop_service.h"

namespace desktop {
namespace {

const QString kService = QString::fromLatin1(kKeyRequestService);
const QString kPath = QString::fromLatin1(kKeyRequestPath);
const QString kInterface = QString::fromLatin1(kKeyRequestInterface);
const QString kPress = QStringLiteral("Press");
const QString kWindow = QString::fromLatin1(kWindowInterface);
const QString kShow = QStringLiteral("Show");
const QString kUnknownKey = QStringLiteral("org.tarnwick.Tarnwick.Error.UnknownKey");
constexpr int kRequestTimeoutMs = 5000;
// Every start asks: a bus that never answers holds a start up this long at most.
constexpr int kShowTimeoutMs = 3000;

constexpr char kIntrospection[] = R"(<node>
  <interface name="org.tarnwick.Tarnwick.HotKeys">
    <method name="Press"><arg name="name" type="s" direction="in"/></method>
  </interface>
  <interface name="org.tarnwick.Tarnwick.Window">
    <method name="Show"/>
  </interface>
</node>
)";

}  // namespace

class KeyRequestServer::Object final : public QDBusVirtualObject {
 public:
  explicit Object(Press OnPress) : press_(std::move(OnPress)) {}

  ~Object() override {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kPath);
    QDBusMessage release =
        QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon, "ReleaseName");
    release << kService;
    bus.send(release);
  }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  void Register() {
    if (!SessionBusNamed()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerVirtualObject(kPath, this)) return;
    registered_ = true;
    // Asked for, not awaited: a second Tarnwick leaves the name with the first.
    QDBusMessage request =
        QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon, "RequestName");
    request << kService << kDoNotQueue;
    bus.send(request);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) override {
    static const QString introspectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
    if (Message.interface() == introspectable && Message.member() == QLatin1String("Introspect")) {
      Bus.send(Message.createReply(QString::fromLatin1(kIntrospection)));
      return true;
    }
    if (Message.interface() == kWindow && Message.member() == kShow &&
        Message.signature().isEmpty()) {
      Bus.send(Message.createReply());
      BroadcastToTopLevel(WM_SHOWREQUEST, 0, 0);
      return true;
    }
    if ((Message.interface() != kInterface && !Message.interface().isEmpty()) ||
        Message.member() != kPress || Message.signature() != QLatin1String("s")) {
      Bus.send(Message.createErrorReply(QDBusError::UnknownMethod, Message.member()));
      return true;
    }
    const std::string name = Message.arguments().value(0).toString().toStdString();
    // The answer goes out before the key acts: a key that ends the session may end
    // the program too.
    if (!press_(name))
      Bus.send(Message.createErrorReply(
          kUnknownKey, QStringLiteral("No hot key '%1'").arg(QString::fromStdString(name))));
    else
      Bus.send(Message.createReply());
    return true;
  }

 private:
  const Press press_;
  bool registered_ = false;
};

KeyRequestServer::KeyRequestServer(Press OnPress)
    : object_(std::make_unique<Object>(std::move(OnPress))) {
  object_->Register();
}

KeyRequestServer::~KeyRequestServer() = default;

std::string RequestHotKey(const std::string& Name) {
  if (!SessionBusNamed()) return "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  // A plain connection with a deadline, no toolkit: nothing of it is left for a
  // library's threads to handle while this short-lived process ends.
  const BusLink bus(BusAddress(Bus::kSession), std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(kRequestTimeoutMs));
  if (!bus.Connected()) return "cannot reach the session bus: " + bus.Error();
  // Only a running Tarnwick is asked; none is started for this.
  const BusReply reply = bus.Call({.Service = kKeyRequestService,
                                   .Path = kKeyRequestPath,
                                   .Interface = kKeyRequestInterface,
                                   .Method = "Press",
                                   .Arguments = {Name},
                                   .AutoStart = false});
  if (reply.Ok()) return {};
  for (const char* none :
       {"org.freedesktop.DBus.Error.ServiceUnknown:", "org.freedesktop.DBus.Error.NameHasNoOwner:"})
    if (reply.Error.starts_with(none)) return "no running Tarnwick on the session bus";
  return "the running Tarnwick did not take the key: " + reply.Error;
}

ShowAnswer RequestShow(std::string& Problem) {
  if (!SessionBusNamed()) return ShowAnswer::NoneRunning;
  const BusLink bus(BusAddress(Bus::kSession),
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kShowTimeoutMs));
  // A session bus named but not there: nobody can be running on it.
  if (!bus.Connected()) return ShowAnswer::NoneRunning;
  const BusReply reply = bus.Call({.Service = kKeyRequestService,
                                   .Path = kKeyRequestPath,
                                   .Interface = kWindowInterface,
                                   .Method = "Show",
                                   .Arguments = {},
                                   .AutoStart = false});
  if (reply.Ok()) return ShowAnswer::Shown;
  for (const char* none :
       {"org.freedesktop.DBus.Error.ServiceUnknown:", "org.freedesktop.DBus.Error.NameHasNoOwner:"})
    if (reply.Error.starts_with(none)) return ShowAnswer::NoneRunning;
  Problem = "the running Tarnwick did not show its window: " + reply.Error;
  return ShowAnswer::Failed;
}

}  // namespace desktop

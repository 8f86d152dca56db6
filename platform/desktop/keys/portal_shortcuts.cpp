#include "platform/desktop/keys/portal_shortcuts.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QTimer>
#include <utility>

#include "platform/desktop/bus/bus_daemon.h"

namespace desktop {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kGlobalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// A method's answer: the portal may have to be started first.
constexpr int kCallTimeoutMs = 10000;
// A request's Response: the desktop may ask the user to confirm the keys first.
constexpr int kAnswerTimeoutMs = 5 * 60 * 1000;

// One shortcut as BindShortcuts takes it: (sa{sv}).
struct ShortcutArgument {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& Argument, const ShortcutArgument& Shortcut) {
  Argument.beginStructure();
  Argument << Shortcut.id << Shortcut.properties;
  Argument.endStructure();
  return Argument;
}

const QDBusArgument& operator>>(const QDBusArgument& Argument, ShortcutArgument& Shortcut) {
  Argument.beginStructure();
  Argument >> Shortcut.id >> Shortcut.properties;
  Argument.endStructure();
  return Argument;
}

}  // namespace
}  // namespace desktop

Q_DECLARE_METATYPE(desktop::ShortcutArgument)

namespace desktop {

bool WaylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

// The portal's request and response steps: find the portal's owner, create a session,
// bind the shortcuts. Every call is asynchronous; a step that errs or stays unanswered
// settles the whole as not bound.
class PortalShortcuts::Session final : public QObject {
  Q_OBJECT

 public:
  Session(std::vector<Shortcut> Shortcuts, PortalShortcuts::Activated OnActivated,
          Settled OnSettled)
      : bus_(QDBusConnection::sessionBus()),
        shortcuts_(std::move(Shortcuts)),
        activated_(std::move(OnActivated)),
        settled_(std::move(OnSettled)) {
    qDBusRegisterMetaType<ShortcutArgument>();
    qDBusRegisterMetaType<QList<ShortcutArgument>>();
    answer_.setSingleShot(true);
    connect(&answer_, &QTimer::timeout, this, [this] { Settle(false); });
    if (!bus_.isConnected()) {
      QTimer::singleShot(0, this, [this] { Settle(false); });
      return;
    }
    AskOwner(true);
  }

  ~Session() override {
    if (!session_.isEmpty() && bus_.isConnected())
      bus_.send(
          QDBusMessage::createMethodCall(owner_, session_, kSession, QStringLiteral("Close")));
  }

 public slots:
  void OnResponse(const QDBusMessage& Message) {
    // Only the portal's own answer on the request now open counts.
    if (Message.service() != owner_ || Message.path() != request_ || !next_) return;
    answer_.stop();
    bus_.disconnect(owner_, request_, kRequest, QStringLiteral("Response"), this,
                    SLOT(OnResponse(QDBusMessage)));
    request_.clear();
    const QList<QVariant> args = Message.arguments();
    if (args.size() < 2 || args[0].toUInt() != 0) return Settle(false);
    const auto results = qdbus_cast<QVariantMap>(args[1]);
    std::exchange(next_, nullptr)(results);
  }

  void OnActivated(const QDBusMessage& Message) {
    if (!bound_ || Message.service() != owner_) return;
    const QList<QVariant> args = Message.arguments();
    if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_) return;
    activated_(args[1].toString().toStdString());
  }

 private:
  using Step = std::function<void(const QVariantMap& Results)>;

  // Who the portal is: signals are taken only from that unique name. A portal not yet
  // running is started where the bus can start it, and asked for once more.
  void AskOwner(bool StartIfMissing) {
    QDBusMessage owner =
        QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner");
    owner << kPortal;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(owner, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, StartIfMissing] {
      watcher->deleteLater();
      const QDBusMessage reply = watcher->reply();
      if (reply.type() == QDBusMessage::ReplyMessage)
        owner_ = reply.arguments().value(0).toString();
      if (!owner_.isEmpty()) return CreateSession();
      if (!StartIfMissing) return Settle(false);
      QDBusMessage start = QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon,
                                                          "StartServiceByName");
      start << kPortal << 0u;
      Call(start, [this](const QDBusMessage&) { AskOwner(false); });
    });
  }

  // Sends Call; OnReply runs with its answer, an error or no answer in time settles.
  void Call(const QDBusMessage& Message, std::function<void(const QDBusMessage&)> OnReply) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(Message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, OnReply = std::move(OnReply)] {
              watcher->deleteLater();
              const QDBusMessage reply = watcher->reply();
              if (reply.type() != QDBusMessage::ReplyMessage) return Settle(false);
              OnReply(reply);
            });
  }

  // A portal request: the Response is watched on the path the portal will give it
  // before the call goes out, so it cannot be missed.
  void Request(const QString& Method, const QVariantList& Arguments, Step Next) {
    const QString token = QStringLiteral("tarnwick%1_%2").arg(getpid()).arg(++tokens_);
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    Watch(kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    next_ = std::move(Next);
    QDBusMessage call =
        QDBusMessage::createMethodCall(owner_, kPortalPath, kGlobalShortcuts, Method);
    QVariantList args = Arguments;
    QVariantMap options = args.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args.append(options);
    call.setArguments(args);
    Call(call, [this](const QDBusMessage& Reply) {
      // An older portal names the request itself.
      const QString handle = Reply.arguments().value(0).value<QDBusObjectPath>().path();
      if (!handle.isEmpty() && handle != request_) Watch(handle);
    });
    answer_.start(kAnswerTimeoutMs);
  }

  void Watch(const QString& Path) {
    if (!request_.isEmpty())
      bus_.disconnect(owner_, request_, kRequest, QStringLiteral("Response"), this,
                      SLOT(OnResponse(QDBusMessage)));
    request_ = Path;
    bus_.connect(owner_, request_, kRequest, QStringLiteral("Response"), this,
                 SLOT(OnResponse(QDBusMessage)));
  }

  void CreateSession() {
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"),
                   QStringLiteral("tarnwick%1").arg(getpid()));
    Request(QStringLiteral("CreateSession"), {options}, [this](const QVariantMap& Results) {
      const QVariant handle = Results.value(QStringLiteral("session_handle"));
      // A string by the interface's definition; an object path from some portals.
      session_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                     ? handle.value<QDBusObjectPath>().path()
                     : handle.toString();
      if (session_.isEmpty()) return Settle(false);
      BindShortcuts();
    });
  }

  void BindShortcuts() {
    QList<ShortcutArgument> list;
    for (const Shortcut& shortcut : shortcuts_) {
      QVariantMap properties;
      properties.insert(QStringLiteral("description"),
                        QString::fromStdString(shortcut.Description));
      properties.insert(QStringLiteral("preferred_trigger"),
                        QString::fromStdString(shortcut.Trigger));
      list.append({QString::fromStdString(shortcut.Id), properties});
    }
    bus_.connect(owner_, kPortalPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                 SLOT(OnActivated(QDBusMessage)));
    Request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString(),
             QVariantMap()},
            [this](const QVariantMap&) {
              bound_ = true;
              Settle(true);
            });
  }

  void Settle(bool Bound) {
    answer_.stop();
    next_ = nullptr;
    // A session the portal refused to bind in is closed at once: it holds nothing.
    if (!Bound && !session_.isEmpty()) {
      bus_.send(
          QDBusMessage::createMethodCall(owner_, session_, kSession, QStringLiteral("Close")));
      session_.clear();
    }
    if (settled_) std::exchange(settled_, nullptr)(Bound);
  }

  QDBusConnection bus_;
  const std::vector<Shortcut> shortcuts_;
  const PortalShortcuts::Activated activated_;
  Settled settled_;
  QTimer answer_;
  QString owner_;    // the portal's unique name
  QString request_;  // the request whose Response is awaited
  QString session_;  // the session's object path
  Step next_;
  int tokens_ = 0;
  bool bound_ = false;
};

PortalShortcuts::PortalShortcuts(std::vector<Shortcut> Shortcuts, Activated OnActivated,
                                 Settled OnSettled)
    : session_(std::make_unique<Session>(std::move(Shortcuts), std::move(OnActivated),
                                         std::move(OnSettled))) {}

PortalShortcuts::~PortalShortcuts() = default;

}  // namespace desktop

#include "portal_shortcuts.moc"

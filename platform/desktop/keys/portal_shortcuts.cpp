#include "platform/desktop/keys/portal_shortcuts.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/desktop/bus/bus_names.h"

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

// The portal's request and response steps: find the portal's owner, create a session
// with the shortcuts, bind them. Every call is asynchronous; a step that errs or stays
// unanswered leaves nothing held. A portal that leaves takes its keys along; the next
// one to come is asked again.
class PortalShortcuts::Session final : public QObject {
  Q_OBJECT

 public:
  Session(std::vector<Shortcut> Shortcuts, PortalShortcuts::Activated OnActivated, Held OnHeld)
      : bus_(QDBusConnection::sessionBus()),
        shortcuts_(std::move(Shortcuts)),
        activated_(std::move(OnActivated)),
        held_(std::move(OnHeld)),
        owners_(kPortal, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    qDBusRegisterMetaType<ShortcutArgument>();
    qDBusRegisterMetaType<QList<ShortcutArgument>>();
    answer_.setSingleShot(true);
    connect(&answer_, &QTimer::timeout, this, [this] { Fail(); });
    if (!bus_.isConnected()) {
      QTimer::singleShot(0, this, [this] { Fail(); });
      return;
    }
    connect(&owners_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& Old, const QString& New) {
              if (!Old.isEmpty() && Old == owner_) Lose();
              if (!New.isEmpty()) Begin(New);
            });
    for (const char* name : {"Activated", "Deactivated"})
      bus_.connect(QString(), kPortalPath, kGlobalShortcuts, QString::fromLatin1(name), this,
                   SLOT(OnShortcut(QDBusMessage)));
    AskOwner(true);
  }

  ~Session() override { CloseSession(); }

 public slots:
  void OnResponse(const QDBusMessage& Message) {
    // Only the portal's own answer on the request now open counts.
    if (Message.service() != owner_ || Message.path() != request_ || !next_) return;
    answer_.stop();
    Unwatch();
    const QList<QVariant> args = Message.arguments();
    if (args.size() < 2 || args[0].toUInt() != 0) return Fail();
    const auto results = qdbus_cast<QVariantMap>(args[1]);
    std::exchange(next_, nullptr)(results);
  }

  // Activated and Deactivated: only the portal's, for our own session and a key it
  // holds. A held key may repeat Activated; the first one until Deactivated is the press.
  void OnShortcut(const QDBusMessage& Message) {
    if (Message.service() != owner_ || owner_.isEmpty()) return;
    const QList<QVariant> args = Message.arguments();
    if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_) return;
    const QString id = args[1].toString();
    if (!held_ids_.contains(id)) return;
    if (Message.member() == QLatin1String("Deactivated")) {
      down_.remove(id);
      return;
    }
    if (down_.contains(id)) return;
    down_.insert(id);
    activated_(id.toStdString());
  }

 private:
  using Step = std::function<void(const QVariantMap& Results)>;

  // Who the portal is: signals are taken only from that unique name. A portal not yet
  // running is started where the bus can start it, and asked for once more.
  void AskOwner(bool StartIfMissing) {
    QDBusMessage owner = QDBusMessage::createMethodCall(names::kBusDaemon, names::kBusDaemonPath,
                                                        names::kBusDaemon, "GetNameOwner");
    owner << kPortal;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(owner, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, StartIfMissing] {
      watcher->deleteLater();
      const QDBusMessage reply = watcher->reply();
      const QString found = reply.type() == QDBusMessage::ReplyMessage
                                ? reply.arguments().value(0).toString()
                                : QString();
      if (!found.isEmpty()) return Begin(found);
      if (!owner_.isEmpty()) return;  // the owner watch found it first
      if (!StartIfMissing) return Fail();
      QDBusMessage start = QDBusMessage::createMethodCall(names::kBusDaemon, names::kBusDaemonPath,
                                                          names::kBusDaemon, "StartServiceByName");
      start << kPortal << 0u;
      auto* started = new QDBusPendingCallWatcher(bus_.asyncCall(start, kCallTimeoutMs), this);
      connect(started, &QDBusPendingCallWatcher::finished, this, [this, started] {
        started->deleteLater();
        AskOwner(false);
      });
    });
  }

  // A portal at Owner: a session of our own there, once per owner.
  void Begin(const QString& Owner) {
    if (Owner == owner_) return;
    if (!owner_.isEmpty()) Lose();
    owner_ = Owner;
    CreateSession();
  }

  // The portal left: its session and keys went with it, and answers still due from it
  // count for nothing.
  void Lose() {
    answer_.stop();
    next_ = nullptr;
    Unwatch();
    owner_.clear();
    session_.clear();
    ++round_;
    Hold({});
  }

  // Sends Call; OnReply runs with its answer, an error or no answer in time fails the
  // binding. An answer from a portal that has left since is dropped.
  void Call(const QDBusMessage& Message, std::function<void(const QDBusMessage&)> OnReply) {
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(Message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, round = round_, OnReply = std::move(OnReply)] {
              watcher->deleteLater();
              if (round != round_) return;
              const QDBusMessage reply = watcher->reply();
              if (reply.type() != QDBusMessage::ReplyMessage) return Fail();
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
    Unwatch();
    request_ = Path;
    bus_.connect(owner_, request_, kRequest, QStringLiteral("Response"), this,
                 SLOT(OnResponse(QDBusMessage)));
  }

  void Unwatch() {
    if (request_.isEmpty()) return;
    bus_.disconnect(owner_, request_, kRequest, QStringLiteral("Response"), this,
                    SLOT(OnResponse(QDBusMessage)));
    request_.clear();
  }

  QVariant ShortcutList() const {
    QList<ShortcutArgument> list;
    for (const Shortcut& shortcut : shortcuts_) {
      QVariantMap properties;
      properties.insert(QStringLiteral("description"),
                        QString::fromStdString(shortcut.Description));
      properties.insert(QStringLiteral("preferred_trigger"),
                        QString::fromStdString(shortcut.Trigger));
      list.append({QString::fromStdString(shortcut.Id), properties});
    }
    return QVariant::fromValue(list);
  }

  // The shortcuts go with the session too: some desktops (Plasma 5.27) take them only
  // from there. A fixed token lets a desktop that names its keys after the session keep
  // one set for Tarnwick across starts.
  void CreateSession() {
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("tarnwick"));
    options.insert(QStringLiteral("shortcuts"), ShortcutList());
    Request(QStringLiteral("CreateSession"), {options}, [this](const QVariantMap& Results) {
      const QVariant handle = Results.value(QStringLiteral("session_handle"));
      // A string by the interface's definition; an object path from some portals.
      session_ = handle.metaType() == QMetaType::fromType<QDBusObjectPath>()
                     ? handle.value<QDBusObjectPath>().path()
                     : handle.toString();
      if (session_.isEmpty()) return Fail();
      BindShortcuts();
    });
  }

  void BindShortcuts() {
    Request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), ShortcutList(), QString(), QVariantMap()},
        [this](const QVariantMap& Results) { Hold(BoundIds(Results)); });
  }

  // The ids the Response lists with a trigger: the others are not the desktop's.
  QStringList BoundIds(const QVariantMap& Results) const {
    const auto listed =
        qdbus_cast<QList<ShortcutArgument>>(Results.value(QStringLiteral("shortcuts")));
    QStringList ids;
    for (const ShortcutArgument& shortcut : listed) {
      const bool ours = std::ranges::any_of(shortcuts_, [&](const Shortcut& s) {
        return QString::fromStdString(s.Id) == shortcut.id;
      });
      const QString trigger =
          shortcut.properties.value(QStringLiteral("trigger_description")).toString().trimmed();
      if (ours && !trigger.isEmpty() && !ids.contains(shortcut.id)) ids.append(shortcut.id);
    }
    return ids;
  }

  // The binding failed: a session holding nothing is closed at once.
  void Fail() {
    answer_.stop();
    next_ = nullptr;
    Unwatch();
    CloseSession();
    Hold({});
  }

  void CloseSession() {
    if (!session_.isEmpty() && !owner_.isEmpty() && bus_.isConnected())
      bus_.send(
          QDBusMessage::createMethodCall(owner_, session_, kSession, QStringLiteral("Close")));
    session_.clear();
  }

  void Hold(const QStringList& Ids) {
    held_ids_ = Ids;
    down_.clear();
    std::vector<std::string> ids;
    for (const QString& id : Ids) ids.push_back(id.toStdString());
    held_(ids);
  }

  QDBusConnection bus_;
  const std::vector<Shortcut> shortcuts_;
  const PortalShortcuts::Activated activated_;
  const Held held_;
  QDBusServiceWatcher owners_;
  QTimer answer_;
  QString owner_;    // the portal's unique name
  QString request_;  // the request whose Response is awaited
  QString session_;  // the session's object path
  QStringList held_ids_;
  QSet<QString> down_;  // held ids pressed and not yet let go
  Step next_;
  int tokens_ = 0;
  int round_ = 0;  // one per portal owner seen
};

PortalShortcuts::PortalShortcuts(std::vector<Shortcut> Shortcuts, Activated OnActivated,
                                 Held OnHeld)
    : session_(std::make_unique<Session>(std::move(Shortcuts), std::move(OnActivated),
                                         std::move(OnHeld))) {}

PortalShortcuts::~PortalShortcuts() = default;

}  // namespace desktop

#include "portal_shortcuts.moc"

#include "platform/desktop/tray/sni_tray.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/desktop/bus/bus_daemon.h"
#include "platform/desktop/bus/bus_link.h"
#include "platform/desktop/tray/sni_menu.h"
#include "platform/desktop/tray/tray_icon_window.h"
#include "platform/desktop/tray/wheel_and_tip.h"
#include "platform/vcl/messages.h"

namespace desktop {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
// A watcher that restarts usually comes back within this time.
constexpr int kGraceMs = 3000;
// Asking the bus or the watcher holds the GUI thread up for at most this long.
constexpr int kQueryTimeoutMs = 500;
// A registration is awaited without holding anything up, for at most this long.
constexpr int kRegisterTimeoutMs = 3000;
constexpr int kPixmapSizes[] = {16, 22, 32};

struct SniPixmap {
  int Width = 0;
  int Height = 0;
  QByteArray Argb;
};

struct SniToolTip {
  QString IconName;
  QList<SniPixmap> Icon;
  QString Title;
  QString Text;
};

QDBusArgument& operator<<(QDBusArgument& Out, const SniPixmap& Pixmap) {
  Out.beginStructure();
  Out << Pixmap.Width << Pixmap.Height << Pixmap.Argb;
  Out.endStructure();
  return Out;
}

const QDBusArgument& operator>>(const QDBusArgument& In, SniPixmap& Pixmap) {
  In.beginStructure();
  In >> Pixmap.Width >> Pixmap.Height >> Pixmap.Argb;
  In.endStructure();
  return In;
}

QDBusArgument& operator<<(QDBusArgument& Out, const SniToolTip& Tip) {
  Out.beginStructure();
  Out << Tip.IconName << Tip.Icon << Tip.Title << Tip.Text;
  Out.endStructure();
  return Out;
}

const QDBusArgument& operator>>(const QDBusArgument& In, SniToolTip& Tip) {
  In.beginStructure();
  In >> Tip.IconName >> Tip.Icon >> Tip.Title >> Tip.Text;
  In.endStructure();
  return In;
}

void RegisterTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<QList<SniPixmap>>();
    qDBusRegisterMetaType<SniToolTip>();
    return true;
  }();
  (void)done;
}

QList<SniPixmap> Pixmaps(const QImage& Picture) {
  QList<SniPixmap> pixmaps;
  if (Picture.isNull()) return pixmaps;
  for (const int size : kPixmapSizes) {
    const QImage image =
        Picture.size() == QSize(size, size)
            ? Picture
            : Picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmaps.append({image.width(), image.height(), SniArgb(image)});
  }
  return pixmaps;
}

// Without a session bus named in the environment none is looked for (no autolaunch).
// Each of Qt's connections (and its accessibility bridge's, made on the GUI thread when
// the first widget changes) waits up to the bus relay's deadline, so a bus that accepts
// and stays silent is found out once, first, and then named as one that is not there
// for the rest of the process.
constexpr int kProbeMs = 2000;
constexpr char kNoBus[] = "unix:path=/nonexistent/tarnwick-silent-session-bus";

bool SessionBusAnswers() {
  if (!SessionBusNamed()) return false;
  const BusLink probe(BusAddress(Bus::kSession),
                      std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMs));
  if (probe.Connected()) return true;
  std::fprintf(stderr, "tarnwick: the session bus does not answer (%s): it is not used\n",
               probe.Error().c_str());
  qputenv("DBUS_SESSION_BUS_ADDRESS", kNoBus);
  return false;
}

void Report(const QString& What) {
  std::fprintf(stderr, "tarnwick: %s\n", What.toLocal8Bit().constData());
}

const char* const kIntrospection =
    R"xml(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg name="interface" type="s" direction="in"/><arg name="property" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
    <method name="GetAll"><arg name="interface" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="data" type="s" direction="out"/></method>
  </interface>
</node>
)xml";

}  // namespace

QByteArray SniArgb(const QImage& Image) {
  const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
  QByteArray bytes;
  bytes.reserve(argb.width() * argb.height() * 4);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb pixel = line[x];
      for (const int shift : {24, 16, 8, 0}) bytes.append(static_cast<char>(pixel >> shift));
    }
  }
  return bytes;
}

// One icon: an object on a connection of its own, so that every item has the one path
// and name the watcher expects.
class SniTray::Item final : public QDBusVirtualObject {
 public:
  Item(const NOTIFYICONDATAA& Data, unsigned Number)
      : number_(Number),
        connection_(QStringLiteral("tarnwick-sni-%1").arg(Number)),
        service_(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(Number)),
        owner_(Data.hWnd),
        id_(Data.uID),
        record_(Data) {
    Take(Data);
  }

  // The bus takes the item's name back when the connection closes: nothing waits on it.
  ~Item() override {
    registration_.reset();
    QDBusConnection(connection_).unregisterObject(kItemPath);
    QDBusConnection(connection_).unregisterObject(SniEmptyMenu::Path());
    QDBusConnection::disconnectFromBus(connection_);
  }

  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  unsigned Number() const { return number_; }
  // The record as NIM_ADD and the NIM_MODIFYs since left it.
  const NOTIFYICONDATAA& Record() const { return record_; }

  // Asks the watcher to show the item. Its answer is awaited without holding anything up
  // (the watcher reads our properties while it handles the call); Refused hears of an
  // error or of no answer in time.
  bool Register(std::function<void(const QString&)> Refused) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_);
    if (!bus.isConnected() || !bus.registerVirtualObject(kItemPath, this) ||
        !bus.registerVirtualObject(SniEmptyMenu::Path(), &menu_))
      return false;
    // The name is asked for without waiting: the bus handles it before the registration
    // below reaches the watcher, and a watcher that finds no item under it refuses it.
    QDBusMessage name =
        QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon, "RequestName");
    name << service_ << kDoNotQueue;
    if (!bus.send(name)) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, kWatcher, QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    registration_ =
        std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, kRegisterTimeoutMs));
    QObject::connect(registration_.get(), &QDBusPendingCallWatcher::finished,
                     [Refused = std::move(Refused)](QDBusPendingCallWatcher* Answer) {
                       if (Answer->isError()) Refused(Answer->error().message());
                     });
    return true;
  }

  void Update(const NOTIFYICONDATAA& Data) {
    const TipLines tip = tip_;
    Merge(Data);
    Take(Data);
    if (Data.uFlags & NIF_ICON) Emit("NewIcon");
    if (tip_.Title != tip.Title) Emit("NewTitle");
    if (tip_ != tip) Emit("NewToolTip");
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) override {
    const QString member = Message.member();
    const QList<QVariant> args = Message.arguments();
    if (Message.interface() == kIntrospectable && member == QLatin1String("Introspect")) {
      Bus.send(Message.createReply(QString::fromLatin1(kIntrospection)));
    } else if (Message.interface() == kProperties && member == QLatin1String("Get") &&
               args.size() == 2) {
      const QVariant value = Property(args[1].toString());
      if (args[1] == QLatin1String("Id") || args[1] == QLatin1String("Menu"))
        RemindOfIdAndMenu(Bus);
      Bus.send(value.isValid() && args[0].toString() == kItem
                   ? Message.createReply(QVariant::fromValue(QDBusVariant(value)))
                   : Message.createErrorReply(QDBusError::InvalidArgs,
                                              QStringLiteral("No such property")));
    } else if (Message.interface() == kProperties && member == QLatin1String("GetAll")) {
      QVariantMap all;
      if (!args.isEmpty() && args[0].toString() == kItem)
        for (const char* name : {"Category", "Id", "Title", "Status", "WindowId", "IconPixmap",
                                 "ToolTip", "ItemIsMenu", "Menu"})
          all.insert(QLatin1String(name), Property(QLatin1String(name)));
      Bus.send(Message.createReply(QVariant::fromValue(all)));
    } else if (Message.interface() == kProperties) {
      Bus.send(Message.createErrorReply(QDBusError::AccessDenied,
                                        QStringLiteral("The properties are read-only")));
    } else if (Message.interface() == kItem || Message.interface().isEmpty()) {
      if (member == QLatin1String("Scroll")) {
        Scroll(args);
      } else if (!Activate(member)) {
        Bus.send(Message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
      }
      Bus.send(Message.createReply());
    } else {
      Bus.send(Message.createErrorReply(QDBusError::UnknownInterface, Message.interface()));
    }
    return true;
  }

 private:
  void Merge(const NOTIFYICONDATAA& Data) {
    if (Data.uFlags & NIF_MESSAGE) record_.uCallbackMessage = Data.uCallbackMessage;
    if (Data.uFlags & NIF_ICON) record_.hIcon = Data.hIcon;
    std::memcpy(record_.szTip, Data.szTip, sizeof record_.szTip);
    record_.uFlags = (record_.uFlags & (NIF_MESSAGE | NIF_ICON)) | Data.uFlags;
  }

  void Take(const NOTIFYICONDATAA& Data) {
    if (Data.uFlags & NIF_MESSAGE) {
      message_ = Data.uCallbackMessage;
      hasMessage_ = true;
    }
    if (Data.uFlags & NIF_ICON) pixmaps_ = Pixmaps(IconImage(Data.hIcon));
    // The tip is the record's text up to its first zero, at most 63 characters; a
    // record without NIF_TIP has none, as the XEmbed icon shows it.
    tip_ = SplitTip((Data.uFlags & NIF_TIP) ? std::string_view(Data.szTip, qstrnlen(Data.szTip, 63))
                                            : std::string_view());
  }

  QVariant Property(const QString& Name) const {
    if (Name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
    if (Name == QLatin1String("Id")) return QStringLiteral("tarnwick");
    if (Name == QLatin1String("Title")) return QString::fromLocal8Bit(tip_.Title);
    if (Name == QLatin1String("Status")) return QStringLiteral("Active");
    if (Name == QLatin1String("WindowId")) return 0;
    if (Name == QLatin1String("IconPixmap")) return QVariant::fromValue(pixmaps_);
    if (Name == QLatin1String("ToolTip"))
      return QVariant::fromValue(SniToolTip{
          QString(), {}, QString::fromLocal8Bit(tip_.Title), QString::fromLocal8Bit(tip_.Text)});
    if (Name == QLatin1String("ItemIsMenu")) return false;
    if (Name == QLatin1String("Menu"))
      return QVariant::fromValue(QDBusObjectPath(SniEmptyMenu::Path()));
    return {};
  }

  // The item's actions as the press and release of the nearest mouse button.
  bool Activate(const QString& Method) const {
    UINT down = 0;
    if (Method == QLatin1String("Activate"))
      down = WM_LBUTTONDOWN;
    else if (Method == QLatin1String("SecondaryActivate"))
      down = WM_MBUTTONDOWN;
    else if (Method == QLatin1String("ContextMenu"))
      down = WM_RBUTTONDOWN;
    else
      return false;
    Tell(down);
    Tell(down + 1);  // the button's up message
    return true;
  }

  // Vertical travel only, in the units of the desktop's host; sideways does nothing.
  void Scroll(const QList<QVariant>& Args) {
    if (Args.size() != 2 ||
        Args[1].toString().compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0)
      return;
    if (const int notches = wheel_.Add(Args[0].toInt())) Tell(TrayWheelMessage(notches));
  }

  void Tell(LPARAM Mouse) const {
    if (hasMessage_) vcl::PostMessage(owner_, message_, id_, Mouse);
  }

  // GNOME's AppIndicator extension 46 (Debian 12's) forgets Id and Menu when it sees the
  // item's name appear, then asks for them one at a time but takes an answer only for a
  // value it still holds, and drops the item otherwise (its version 47 mends this). Told
  // both again before the answer, it keeps the item.
  void RemindOfIdAndMenu(const QDBusConnection& Bus) const {
    QDBusMessage changed =
        QDBusMessage::createSignal(kItemPath, kProperties, QStringLiteral("PropertiesChanged"));
    changed << kItem
            << QVariantMap{{QStringLiteral("Id"), Property(QStringLiteral("Id"))},
                           {QStringLiteral("Menu"), Property(QStringLiteral("Menu"))}}
            << QStringList();
    Bus.send(changed);
  }

  void Emit(const char* Signal) const {
    QDBusConnection(connection_)
        .send(QDBusMessage::createSignal(kItemPath, kItem, QLatin1String(Signal)));
  }

  const unsigned number_;
  const QString connection_;
  const QString service_;
  const HWND owner_;
  const UINT id_;
  NOTIFYICONDATAA record_;
  std::unique_ptr<QDBusPendingCallWatcher> registration_;
  UINT message_ = 0;
  bool hasMessage_ = false;
  TipLines tip_;
  QList<SniPixmap> pixmaps_;
  WheelNotches wheel_{SessionSniWheelUnits()};
  SniEmptyMenu menu_;
};

SniTray::SniTray(WatcherChanged Changed, IconRefused Refused)
    : changed_(std::move(Changed)),
      refused_(std::move(Refused)),
      grace_(std::make_unique<QTimer>()) {
  RegisterTypes();
  grace_->setSingleShot(true);
  grace_->setInterval(kGraceMs);
  QObject::connect(grace_.get(), &QTimer::timeout, [this] { changed_(Watcher::kStayedAway); });
  if (!SessionBusAnswers()) return;
  watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcher, QDBusConnection::sessionBus(),
                                                   QDBusServiceWatcher::WatchForOwnerChange);
  QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                   [this](const QString&, const QString& Old, const QString& New) {
                     // Items are known to the watcher that took them only; one that took
                     // the name over from another is told of them again.
                     if (!Old.isEmpty()) items_.clear();
                     if (New.isEmpty()) {
                       changed_(Watcher::kVanished);
                       grace_->start();
                       return;
                     }
                     grace_->stop();
                     changed_(Watcher::kAppeared);
                   });
}

SniTray::~SniTray() = default;

bool SniTray::Available() {
  if (!watcher_) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QDBusMessage owner = bus.call(
      QDBusMessage::createMethodCall(kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner")
          << kWatcher,
      QDBus::Block, kQueryTimeoutMs);
  if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty()) return false;
  owner_ = owner.arguments().first().toString();
  if (owner_ == refusedBy_) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(kWatcher, kWatcherPath, kProperties, QStringLiteral("Get"));
  get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
  const QDBusMessage reply = bus.call(get, QDBus::Block, kQueryTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    Report(
        QStringLiteral("the StatusNotifierWatcher does not answer (%1)").arg(reply.errorMessage()));
    return false;
  }
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool SniTray::Add(const NOTIFYICONDATAA& Data) {
  if (items_.count(Key(Data))) return false;
  const unsigned number = next_++;
  auto item = std::make_unique<Item>(Data, number);
  const IconKey key = Key(Data);
  const QString watcher = owner_;
  // The answer comes while Qt delivers it; the item goes once that is done.
  const bool registered = item->Register([this, key, number, watcher](const QString& Why) {
    QMetaObject::invokeMethod(
        grace_.get(),
        [this, key, number, watcher, Why] {
          refusedBy_ = watcher;
          Refuse(key, number, Why);
        },
        Qt::QueuedConnection);
  });
  if (!registered) return false;
  items_.emplace(key, std::move(item));
  return true;
}

void SniTray::Refuse(const IconKey& Key, unsigned Number, const QString& Why) {
  const auto it = items_.find(Key);
  if (it == items_.end() || it->second->Number() != Number) return;
  Report(QStringLiteral("the StatusNotifierWatcher did not take the icon (%1)").arg(Why));
  const NOTIFYICONDATAA record = it->second->Record();
  items_.erase(it);
  refused_(record);
}

bool SniTray::Modify(const NOTIFYICONDATAA& Data) {
  const auto it = items_.find(Key(Data));
  if (it == items_.end()) return false;
  it->second->Update(Data);
  return true;
}

bool SniTray::Delete(const NOTIFYICONDATAA& Data) {
  return items_.erase(Key(Data)) > 0;
}

bool SniTray::Holds(const NOTIFYICONDATAA& Data) const {
  return items_.count(Key(Data)) > 0;
}

}  // namespace desktop

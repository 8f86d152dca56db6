#include "platform/desktop/tray/sni_tray.h"

#include <unistd.h>

#include <QImage>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/desktop/bus/bus_names.h"
#include "platform/desktop/tray/sni_menu.h"
#include "platform/desktop/tray/tray_icon_window.h"
#include "platform/desktop/tray/wheel_and_tip.h"
#include "platform/vcl/messages.h"

namespace desktop {
namespace {

using std::chrono::milliseconds;

// A watcher that restarts usually comes back within this time.
constexpr int kGraceMs = 3000;
// The watcher has this long to say whether a host shows its items.
constexpr milliseconds kQueryTimeout{3000};
// A registration is awaited without holding anything up, for at most this long.
constexpr milliseconds kRegisterTimeout{3000};
constexpr int kPixmapSizes[] = {16, 22, 32};
constexpr const char* kPropertyNames[] = {
    "Category", "Id", "Title", "Status", "WindowId", "IconPixmap", "ToolTip", "ItemIsMenu", "Menu"};

constexpr char kIntrospection[] =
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

// The pixels as 32-bit ARGB words, each in network byte order.
std::string Argb(const QImage& Image) {
  const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(argb.width()) * argb.height() * 4);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<char>(line[x] >> shift));
  }
  return bytes;
}

// The picture at each size a host may want, as a(iiay).
BusValue Pixmaps(const QImage& Picture) {
  std::vector<BusValue> pixmaps;
  if (!Picture.isNull())
    for (const int size : kPixmapSizes) {
      const QImage image =
          Picture.size() == QSize(size, size)
              ? Picture
              : Picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      pixmaps.push_back(
          BusValue::Struct({BusValue::Int32(image.width()), BusValue::Int32(image.height()),
                            BusValue::Bytes(Argb(image))}));
    }
  return BusValue::Array("(iiay)", std::move(pixmaps));
}

// The same word, whatever the case of its letters.
void Report(const std::string& What) {
  std::fprintf(stderr, "tarnwick: %s\n", What.c_str());
}

}  // namespace

// One icon: an object on a connection of its own, so that every item has the one path
// and name the watcher expects.
class SniTray::Item {
 public:
  using Refusal = std::function<void(const std::string&)>;

  Item(const NOTIFYICONDATAA& Data, unsigned Number)
      : number_(Number),
        service_(std::string(names::kSniItem) + "-" + std::to_string(getpid()) + "-" +
                 std::to_string(Number)),
        owner_(Data.hWnd),
        id_(Data.uID),
        record_(Data),
        bus_(BusAddress(Bus::kSession)) {
    bus_.AttachToLoop();
    Take(Data);
  }

  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  unsigned Number() const { return number_; }
  // The record as NIM_ADD and the NIM_MODIFYs since left it.
  const NOTIFYICONDATAA& Record() const { return record_; }

  // Serves the item, takes its name and asks Watcher to show it. The answer is awaited
  // without holding anything up (the watcher reads our properties while it handles the
  // call); Refused hears of an error, of no answer in time, or of a name not given.
  void Register(std::string Watcher, Refusal Refused) {
    watcher_ = std::move(Watcher);
    refused_ = std::move(Refused);
    object_ = bus_.Export(names::kSniItemPath, kIntrospection,
                          [this](const BusMessage& Call) { return Answer(Call); });
    menu_ = ExportEmptyMenu(bus_);
    // Asked for before the registration, on the same connection: the bus has handled it
    // when the watcher looks for the item under its name.
    name_ = bus_.RequestName(service_, [this](NameResult Result) {
      if (Result != NameResult::kOwned) refused_("the bus did not give it the name " + service_);
    });
    // A connection made again has the object and the name back; the watcher is told anew.
    again_ = bus_.WhenReady([this] {
      if (registered_) Ask();
    });
    Ask();
  }

  void Update(const NOTIFYICONDATAA& Data) {
    const TipLines tip = tip_;
    Merge(Data);
    Take(Data);
    if (Data.uFlags & NIF_ICON) Emit("NewIcon");
    if (tip_.Title != tip.Title) Emit("NewTitle");
    if (tip_ != tip) Emit("NewToolTip");
  }

 private:
  void Ask() {
    registration_ = bus_.Call({watcher_,
                               names::kSniWatcherPath,
                               names::kSniWatcher,
                               "RegisterStatusNotifierItem",
                               {BusValue::String(service_)},
                               false,
                               false,
                               kRegisterTimeout},
                              [this](const BusReply& Reply) {
                                if (!Reply.Ok()) return refused_(Reply.Error);
                                registered_ = true;
                              });
  }

  BusAnswer Answer(const BusMessage& Call) {
    const BusValues& args = Call.Arguments;
    const auto text = [&](std::size_t At) {
      return At < args.size() ? args[At].AsString() : std::string();
    };
    if (Call.Interface == names::kProperties) {
      if (Call.Member == "Get" && Call.Signature == "ss") {
        std::optional<BusValue> value = Property(text(1));
        if (!value || text(0) != names::kSniItem)
          return BusAnswer::Fail(names::kInvalidArgs, "No such property");
        if (text(1) == "Id" || text(1) == "Menu") RemindOfIdAndMenu();
        return {{BusValue::Variant(std::move(*value))}, {}, {}, {}};
      }
      if (Call.Member == "GetAll") {
        std::vector<std::pair<std::string, BusValue>> all;
        if (text(0) == names::kSniItem)
          for (const char* name : kPropertyNames) all.emplace_back(name, *Property(name));
        return {{BusValue::Dict(std::move(all))}, {}, {}, {}};
      }
      return BusAnswer::Fail(names::kAccessDenied, "The properties are read-only");
    }
    if (Call.Interface == names::kSniItem || Call.Interface.empty()) {
      if (Call.Member == "Scroll") {
        if (Call.Signature == "is") Scroll(static_cast<int>(args[0].AsInt()), text(1));
      } else if (!Activate(Call.Member)) {
        return BusAnswer::Fail(names::kUnknownMethod, Call.Member);
      }
      return {};
    }
    return BusAnswer::Fail(names::kUnknownInterface, Call.Interface);
  }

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
    // The tip is the record's text up to its first zero, at most 63 characters, in UTF-8
    // as the bus wants it; a record without NIF_TIP has none, as the XEmbed icon shows it.
    tip_ = SplitTip(
        (Data.uFlags & NIF_TIP)
            ? QString::fromLocal8Bit(Data.szTip, static_cast<qsizetype>(strnlen(Data.szTip, 63)))
                  .toStdString()
            : std::string());
  }

  std::optional<BusValue> Property(const std::string& Name) const {
    if (Name == "Category") return BusValue::String("ApplicationStatus");
    if (Name == "Id") return BusValue::String("tarnwick");
    if (Name == "Title") return BusValue::String(tip_.Title);
    if (Name == "Status") return BusValue::String("Active");
    if (Name == "WindowId") return BusValue::Int32(0);
    if (Name == "IconPixmap") return pixmaps_;
    if (Name == "ToolTip")
      return BusValue::Struct({BusValue::String(""), BusValue::Array("(iiay)"),
                               BusValue::String(tip_.Title), BusValue::String(tip_.Text)});
    if (Name == "ItemIsMenu") return BusValue::Bool(false);
    if (Name == "Menu") return BusValue::ObjectPath(names::kSniMenuPath);
    return std::nullopt;
  }

  // The item's actions as the press and release of the nearest mouse button.
  bool Activate(const std::string& Method) const {
    UINT down = 0;
    if (Method == "Activate")
      down = WM_LBUTTONDOWN;
    else if (Method == "SecondaryActivate")
      down = WM_MBUTTONDOWN;
    else if (Method == "ContextMenu")
      down = WM_RBUTTONDOWN;
    else
      return false;
    Tell(down);
    Tell(down + 1);  // the button's up message
    return true;
  }

  // Vertical travel only, in the units of the desktop's host; sideways does nothing.
  void Scroll(int Delta, const std::string& Orientation) {
    if (!SameWord(Orientation, "vertical")) return;
    if (const int notches = wheel_.Add(Delta)) Tell(TrayWheelMessage(notches));
  }

  void Tell(LPARAM Mouse) const {
    if (hasMessage_) vcl::PostMessage(owner_, message_, id_, Mouse);
  }

  // GNOME's AppIndicator extension 46 (Debian 12's) forgets Id and Menu when it sees the
  // item's name appear, then asks for them one at a time but takes an answer only for a
  // value it still holds, and drops the item otherwise (its version 47 mends this). Told
  // both again before the answer, it keeps the item.
  void RemindOfIdAndMenu() {
    bus_.EmitSignal(names::kSniItemPath, names::kProperties, "PropertiesChanged",
                    {BusValue::String(names::kSniItem),
                     BusValue::Dict({{"Id", *Property("Id")}, {"Menu", *Property("Menu")}}),
                     BusValue::Array("s")});
  }

  void Emit(const char* Signal) { bus_.EmitSignal(names::kSniItemPath, names::kSniItem, Signal); }

  const unsigned number_;
  const std::string service_;
  const HWND owner_;
  const UINT id_;
  NOTIFYICONDATAA record_;
  UINT message_ = 0;
  bool hasMessage_ = false;
  TipLines tip_;
  BusValue pixmaps_ = BusValue::Array("(iiay)");
  std::string watcher_;
  Refusal refused_;
  bool registered_ = false;  // the watcher took the item once
  WheelNotches wheel_{SessionSniWheelUnits()};
  // The connection goes last: the bus takes the item's name back when it closes, and
  // nothing waits on that.
  BusConnection bus_;
  BusSlot object_, menu_, name_, again_, registration_;
};

SniTray::SniTray(WatcherChanged Changed, IconRefused Refused)
    : changed_(std::move(Changed)),
      refused_(std::move(Refused)),
      grace_(std::make_unique<QTimer>()) {
  grace_->setSingleShot(true);
  grace_->setInterval(kGraceMs);
  QObject::connect(grace_.get(), &QTimer::timeout, [this] { changed_(Watcher::kStayedAway); });
  // Without a session bus named in the environment none is looked for (no autolaunch).
  if (!SessionBusNamed()) return;
  BusConnection& bus = BusConnection::Session();
  // Only the watcher's own word counts, whoever else sends these.
  hosts_ = bus.WatchSignal({names::kSniWatcher, names::kSniWatcherPath, names::kSniWatcher, {}, {}},
                           [this](const BusMessage& Signal) {
                             if (!owner_.empty() && Signal.Sender == owner_ &&
                                 (Signal.Member == "StatusNotifierHostRegistered" ||
                                  Signal.Member == "StatusNotifierHostUnregistered"))
                               AskForHost();
                           });
  ownerWatch_ =
      bus.WatchOwner(names::kSniWatcher, [this](const std::string& Owner) { OwnerChanged(Owner); });
}

SniTray::~SniTray() = default;

void SniTray::OwnerChanged(const std::string& Owner) {
  // Items are known to the watcher that took them only; one that took the name over
  // from another is told of them again.
  if (!owner_.empty()) items_.clear();
  owner_ = Owner;
  hostRegistered_ = false;
  asking_.Reset();
  if (Owner.empty()) {
    announce_ = false;
    changed_(Watcher::kVanished);
    grace_->start();
    return;
  }
  grace_->stop();
  announce_ = true;
  AskForHost();
}

void SniTray::AskForHost() {
  asking_ = BusConnection::Session().Call(
      {owner_,
       names::kSniWatcherPath,
       names::kProperties,
       "Get",
       {BusValue::String(names::kSniWatcher), BusValue::String("IsStatusNotifierHostRegistered")},
       false,
       false,
       kQueryTimeout},
      [this](const BusReply& Reply) { HostAnswered(Reply); });
}

void SniTray::HostAnswered(const BusReply& Reply) {
  const bool before = Available();
  if (!Reply.Ok() || Reply.Values.empty()) {
    Report("the StatusNotifierWatcher does not answer (" + Reply.Error + ")");
    hostRegistered_ = false;
  } else {
    hostRegistered_ = Reply.Values.front().Unwrapped().AsBool();
  }
  if (announce_ || (!before && Available())) {
    announce_ = false;
    changed_(Watcher::kAppeared);
  }
}

bool SniTray::Available() const {
  return !owner_.empty() && owner_ != refusedBy_ && hostRegistered_;
}

bool SniTray::Add(const NOTIFYICONDATAA& Data) {
  const IconKey key = Key(Data);
  if (owner_.empty() || items_.count(key)) return false;
  const unsigned number = next_++;
  auto item = std::make_unique<Item>(Data, number);
  const std::string watcher = owner_;
  item->Register(watcher, [this, key, number, watcher](const std::string& Why) {
    // The answer comes while its connection handles it; the item goes once that is done.
    QMetaObject::invokeMethod(
        grace_.get(),
        [this, key, number, watcher, Why] {
          refusedBy_ = watcher;
          Refuse(key, number, Why);
        },
        Qt::QueuedConnection);
  });
  items_.emplace(key, std::move(item));
  return true;
}

void SniTray::Refuse(const IconKey& Key, unsigned Number, const std::string& Why) {
  const auto it = items_.find(Key);
  if (it == items_.end() || it->second->Number() != Number) return;
  Report("the StatusNotifierWatcher did not take the icon (" + Why + ")");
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

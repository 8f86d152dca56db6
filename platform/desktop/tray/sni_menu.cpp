#include "platform/desktop/tray/sni_menu.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace desktop {
namespace {

const QString kMenu = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");

// A menu entry and its properties: (ia{sv}).
struct MenuItem {
  int Id = 0;
  QVariantMap Properties;
};

// An entry with its children: (ia{sv}av).
struct MenuLayout {
  int Id = 0;
  QVariantMap Properties;
  QList<QDBusVariant> Children;
};

QDBusArgument& operator<<(QDBusArgument& Out, const MenuItem& Item) {
  Out.beginStructure();
  Out << Item.Id << Item.Properties;
  Out.endStructure();
  return Out;
}

const QDBusArgument& operator>>(const QDBusArgument& In, MenuItem& Item) {
  In.beginStructure();
  In >> Item.Id >> Item.Properties;
  In.endStructure();
  return In;
}

QDBusArgument& operator<<(QDBusArgument& Out, const MenuLayout& Layout) {
  Out.beginStructure();
  Out << Layout.Id << Layout.Properties << Layout.Children;
  Out.endStructure();
  return Out;
}

const QDBusArgument& operator>>(const QDBusArgument& In, MenuLayout& Layout) {
  In.beginStructure();
  In >> Layout.Id >> Layout.Properties >> Layout.Children;
  In.endStructure();
  return In;
}

// The root, the one entry there is: it holds its (no) children as a submenu.
QVariantMap RootProperties() {
  return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
}

QVariantMap MenuProperties() {
  return {{QStringLiteral("Version"), 3u},
          {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
          {QStringLiteral("Status"), QStringLiteral("normal")},
          {QStringLiteral("IconThemePath"), QStringList()}};
}

const char* const kIntrospection =
    R"xml(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
    <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/></method>
    <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="u" direction="in"/></method>
    <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
    <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
    <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/></method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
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

const QString& SniEmptyMenu::Path() {
  static const QString path = QStringLiteral("/MenuBar");
  return path;
}

SniEmptyMenu::SniEmptyMenu() {
  static const bool registered = [] {
    qDBusRegisterMetaType<MenuItem>();
    qDBusRegisterMetaType<QList<MenuItem>>();
    qDBusRegisterMetaType<QList<QDBusVariant>>();
    qDBusRegisterMetaType<MenuLayout>();
    return true;
  }();
  (void)registered;
}

bool SniEmptyMenu::handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) {
  const QString& interface = Message.interface();
  const QString member = Message.member();
  const QList<QVariant> args = Message.arguments();
  const auto is = [&](const char* Name) { return member == QLatin1String(Name); };
  QDBusMessage reply;
  if (interface == kIntrospectable && is("Introspect")) {
    reply = Message.createReply(QString::fromLatin1(kIntrospection));
  } else if (interface == kProperties && is("Get") && args.size() == 2) {
    const QVariant value = MenuProperties().value(args[1].toString());
    reply =
        value.isValid() && args[0].toString() == kMenu
            ? Message.createReply(QVariant::fromValue(QDBusVariant(value)))
            : Message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such property"));
  } else if (interface == kProperties && is("GetAll")) {
    reply = Message.createReply(QVariant::fromValue(
        !args.isEmpty() && args[0].toString() == kMenu ? MenuProperties() : QVariantMap()));
  } else if (interface != kMenu && !interface.isEmpty()) {
    reply = Message.createErrorReply(QDBusError::UnknownInterface, interface);
  } else if (is("GetLayout")) {
    reply = Message.createReply(
        QVariantList{1u, QVariant::fromValue(MenuLayout{0, RootProperties(), {}})});
  } else if (is("GetGroupProperties")) {
    reply = Message.createReply(QVariant::fromValue(QList<MenuItem>{{0, RootProperties()}}));
  } else if (is("Event")) {
    reply = Message.createReply();
  } else if (is("EventGroup")) {
    reply = Message.createReply(QVariant::fromValue(QList<int>()));
  } else if (is("AboutToShow")) {
    reply = Message.createReply(false);  // nothing changed, nothing to fetch again
  } else if (is("AboutToShowGroup")) {
    reply = Message.createReply(
        QVariantList{QVariant::fromValue(QList<int>()), QVariant::fromValue(QList<int>())});
  } else {
    reply = Message.createErrorReply(QDBusError::UnknownMethod, member);
  }
  Bus.send(reply);
  return true;
}

}  // namespace desktop

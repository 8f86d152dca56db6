/*
 * Answers a tray host's D-Bus calls about a menu that has a root and no entries. ExportEmptyMenu
 * hooks Answer to the menu path on the caller's connection, and from then on each call is sorted
 * first by interface, then by member name. The replies are built afresh from constants and no
 * state is kept between calls, so one handler can serve the menus of several icons, each on its
 * own connection.
 */
#include "platform/desktop/tray/sni_menu.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/bus/bus_names.h"

namespace desktop {
namespace {

// The argument types here must match what Answer returns: GetLayout's out types "u" and
// "(ia{sv}av)", for example, are the Uint32 and the three-part Struct built there. A change to one
// side needs the same change to the other.
constexpr char kIntrospection[] =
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

// The root, the one entry there is: it holds its (no) children as a submenu.
BusValue RootProperties() {
  return BusValue::Dict({{"children-display", BusValue::String("submenu")}});
}

std::vector<std::pair<std::string, BusValue>> MenuProperties() {
  // The types must agree with the introspection text: "u" for Version, "s" for the next two, "as"
  // for the path list, which is empty but still carries its element type.
  return {{"Version", BusValue::Uint32(3)},
          {"TextDirection", BusValue::String("ltr")},
          {"Status", BusValue::String("normal")},
          {"IconThemePath", BusValue::Array("s")}};
}

BusAnswer Answer(const BusMessage& Call) {
  const BusValues& args = Call.Arguments;
  // A missing argument reads as an empty string, so GetAll without arguments gets an empty
  // dictionary instead of reading past the end.
  const auto text = [&](std::size_t At) {
    return At < args.size() ? args[At].AsString() : std::string();
  };
  const auto is = [&](const char* Member) { return Call.Member == Member; };
  if (Call.Interface == names::kProperties) {
    if (is("Get") && Call.Signature == "ss") {
      // The list is a temporary made for this call and lives until the loop ends, so moving a
      // value out of it harms no later call. Asking for "Version" yields a variant holding the
      // unsigned 3.
      if (text(0) == names::kDBusMenu)
        for (auto& [name, value] : MenuProperties())
          if (name == text(1)) return {{BusValue::Variant(std::move(value))}, {}, {}, {}};
      return BusAnswer::Fail(names::kInvalidArgs, "No such property");
    }
    if (is("GetAll"))
      return {{BusValue::Dict(text(0) == names::kDBusMenu
                                  ? MenuProperties()
                                  : std::vector<std::pair<std::string, BusValue>>{})},
              {},
              {},
              {}};
    // Reached by Set, and also by a Get whose signature is not "ss".
    return BusAnswer::Fail(names::kAccessDenied, "The properties are read-only");
  }
  // D-Bus lets a caller leave the interface out; such a call goes on and is matched by its member
  // name alone.
  if (Call.Interface != names::kDBusMenu && !Call.Interface.empty())
    return BusAnswer::Fail(names::kUnknownInterface, Call.Interface);
  // Revision 1, then the root: id 0, its properties and an empty child list. The revision can stay
  // fixed because the layout never changes.
  if (is("GetLayout"))
    return {{BusValue::Uint32(1),
             BusValue::Struct({BusValue::Int32(0), RootProperties(), BusValue::Array("v")})},
            {},
            {},
            {}};
  if (is("GetGroupProperties"))
    return {
        {BusValue::Array("(ia{sv})", {BusValue::Struct({BusValue::Int32(0), RootProperties()})})},
        {},
        {},
        {}};
  if (is("Event")) return {};
  if (is("EventGroup")) return {{BusValue::Array("i")}, {}, {}, {}};
  // Nothing changed, nothing to fetch again.
  if (is("AboutToShow")) return {{BusValue::Bool(false)}, {}, {}, {}};
  if (is("AboutToShowGroup")) return {{BusValue::Array("i"), BusValue::Array("i")}, {}, {}, {}};
  return BusAnswer::Fail(names::kUnknownMethod, Call.Member);
}

}  // namespace

BusSlot ExportEmptyMenu(BusConnection& Bus) {
  return Bus.Export(names::kSniMenuPath, kIntrospection, Answer);
}

}  // namespace desktop

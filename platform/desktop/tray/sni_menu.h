// An item's menu as com.canonical.dbusmenu: an empty one. GNOME's AppIndicator extension
// shows only items that name a menu; the other hosts find nothing in it, so the icon's
// right button stays the program's, as without one.
#pragma once

#include <QDBusVirtualObject>
#include <QString>

namespace desktop {

class SniEmptyMenu final : public QDBusVirtualObject {
 public:
  // Where an item's Menu property points.
  static const QString& Path();

  SniEmptyMenu();

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& Message, const QDBusConnection& Bus) override;
};

}  // namespace desktop

/*
 * Popup builds a fresh Qt menu from FItems and blocks in exec until it closes; each action carries
 * its own copy of the handler, and an empty one does nothing.
 */
#include "platform/vcl/menus.h"

#include <QAction>
#include <QMenu>

namespace vcl {

void TPopupMenu::Add(std::string Caption, TNotifyEvent OnClick) {
  FItems.push_back({std::move(Caption), std::move(OnClick)});
}

void TPopupMenu::Popup(int X, int Y) {
  QMenu menu;
  for (const Item& item : FItems) {
    QAction* action = menu.addAction(QString::fromStdString(item.Caption));
    QObject::connect(action, &QAction::triggered, [this, handler = item.OnClick] {
      if (handler) DispatchGuarded([&] { handler(this); });
    });
  }
  menu.exec(QPoint(X, Y));
}

}  // namespace vcl

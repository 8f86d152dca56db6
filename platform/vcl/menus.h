// Pop-up menus: a list of items, each a caption and a click handler.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/controls.h"

namespace vcl {

class TPopupMenu : public TComponent {
 public:
  using TComponent::TComponent;

  void Add(std::string Caption, TNotifyEvent OnClick);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Shows the menu at the screen point and runs the chosen item's handler.
  virtual void Popup(int X, int Y);

 private:
  struct Item {
    std::string Caption;
    TNotifyEvent OnClick;
  };
  std::vector<Item> FItems;
};

}  // namespace vcl

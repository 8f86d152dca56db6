/*
 * Keeps the ownership tree of components and a bounds-checked list of pointers. A component enters
 * its owner's list when constructed and leaves it when destroyed.
 */
#include "platform/vcl/classes.h"

#include "platform/vcl/sysutils.h"

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) std::erase(FOwner->FComponents, this);
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount())
    throw EListError(Format("List index out of bounds (%d)", Index));
  return FComponents[static_cast<std::size_t>(Index)];
}

void TComponent::DestroyComponents() {
  // The child is unlinked before the delete, so its destructor skips the owner's list. Reading the
  // back afresh each round allows for destructors that remove siblings.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    last->FOwner = nullptr;
    delete last;
  }
}

[[gnu::hot]] void TList::Check(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(Format("List index out of bounds (%d)", Index));
}

int TList::Add(void* Item) {
  items_.push_back(Item);
  return Count() - 1;
}

[[gnu::hot]] void* TList::Get(int Index) const {
  Check(Index);
  return items_[static_cast<std::size_t>(Index)];
}

}  // namespace vcl

/*
 * Keeps a list of untyped pointers and, when a dispose callback is set, passes it each stored
 * pointer before emptying the list, on destruction too.
 */
#include "mixer/AMixer.h"
#include "platform/vcl/sysutils.h"

TPointerList::TPointerList() = default;

TPointerList::~TPointerList() {
  Clear();
}

int TPointerList::Add(void* Item) {
  return FItems.Add(Item);
}

[[gnu::hot]] void* TPointerList::Items(int Index) const {
  return FItems.Get(Index);
}

[[gnu::hot]] int TPointerList::Count() const {
  return FItems.Count();
}

void TPointerList::Clear() {
  if (FDisposeItem) {
    for (int i = 0; i < FItems.Count(); ++i) FDisposeItem(FItems.Get(i));
  }
  FItems.Clear();
}

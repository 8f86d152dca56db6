// A scoped update batch on a registry accessor: the writes made while it lives are
// one save at Commit, and none at all when it ends without one (an exception, say).
#pragma once

#include "platform/registry/registry.h"

namespace vcl {

class TRegistryBatch {
 public:
  explicit TRegistryBatch(TRegistry& Registry) : FRegistry(Registry) { FRegistry.BeginUpdate(); }
  ~TRegistryBatch() {
    if (!FDone) FRegistry.CancelUpdate();
  }
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;

  // TRegistry::EndUpdate: saves the batch, raising "Failed to set data for '<Name>'"
  // when the save fails.
  bool Commit() {
    FDone = true;
    return FRegistry.EndUpdate();
  }

 private:
  TRegistry& FRegistry;
  bool FDone = false;
};

}  // namespace vcl

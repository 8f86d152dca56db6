// Holds a fresh registry accessor in a form's accessor field for the length of one
// sequence. Whatever accessor the field held before (the options dialog's, when a hot
// key or the session end runs the exit sequence while the dialog is open) is put back
// when the lease ends, so its holder can go on using it.
#pragma once

#include <memory>

#include "platform/registry/registry.h"

class RegistryLease {
 public:
  explicit RegistryLease(std::unique_ptr<vcl::TRegistry>& field)
      : field_(field), displaced_(std::move(field)) {
    field_ = std::make_unique<vcl::TRegistry>();
  }
  ~RegistryLease() { field_ = std::move(displaced_); }
  RegistryLease(const RegistryLease&) = delete;
  RegistryLease& operator=(const RegistryLease&) = delete;

  vcl::TRegistry& Registry() const { return *field_; }

 private:
  std::unique_ptr<vcl::TRegistry>& field_;
  std::unique_ptr<vcl::TRegistry> displaced_;
};

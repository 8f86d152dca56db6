// TObject, TComponent (owner frees what it owns) and the pointer list TList.
#pragma once

#include <string>
#include <vector>

namespace vcl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// A component belongs to its owner, which destroys it (last created first) when the
// owner itself is destroyed. A component destroyed earlier leaves its owner's list.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;

  std::string Name;

 protected:
  // Destroys every owned component, last first.
  void DestroyComponents();

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

// A growable list of untyped pointers; a bad index raises EListError.
class TList {
 public:
  int Add(void* Item);
  void* Get(int Index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  void Check(int Index) const;
  std::vector<void*> items_;
};

}  // namespace vcl

// A small set of enumeration values, like the class library's set types.
#pragma once

#include <initializer_list>

namespace vcl {

// Keeps one bit per enumeration value in a single unsigned. Include and Exclude change the set in
// place, while operator+ works on a copy and leaves its operand alone.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> Items) {
    for (const E item : Items) FBits |= Bit(item);
  }

  constexpr bool Contains(E Item) const { return (FBits & Bit(Item)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TSet& Include(E Item) {
    FBits |= Bit(Item);
    return *this;
  }
  constexpr TSet& Exclude(E Item) {
    FBits &= ~Bit(Item);
    return *this;
  }
  constexpr bool operator==(const TSet&) const = default;
  friend constexpr TSet operator+(TSet Set, E Item) { return Set.Include(Item); }

 private:
  // Item's value must be below the bit width of unsigned; value 3 gives the mask 8.
  static constexpr unsigned Bit(E Item) { return 1u << static_cast<unsigned>(Item); }
  unsigned FBits = 0;
};

}  // namespace vcl

#include "app/DissolveOrder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <numeric>
#include <utility>

#include "app/Random.h"

namespace {

bool Inside(const LogoPart& Part, std::int32_t Width, std::int32_t Number) {
  const std::int32_t x = Number % Width;
  const std::int32_t y = Number / Width;
  return x >= Part.X0 && x < Part.X1 && y >= Part.Y0 && y < Part.Y1;
}

// One bit per shuffle position.
class PositionMarks {
 public:
  explicit PositionMarks(std::int32_t Count)
      : words_((static_cast<std::size_t>(Count) + 63) / 64) {}
  bool Test(std::int32_t Position) const { return (words_[Word(Position)] >> Bit(Position)) & 1u; }
  void Flip(std::int32_t Position) { words_[Word(Position)] ^= std::uint64_t{1} << Bit(Position); }
  // Calls Visit for each marked position, lowest first.
  template <typename Visitor>
  void ForEach(Visitor&& Visit) const {
    for (std::size_t w = 0; w < words_.size(); ++w)
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
        Visit(static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
  }

 private:
  static std::size_t Word(std::int32_t Position) { return static_cast<std::size_t>(Position) / 64; }
  static unsigned Bit(std::int32_t Position) { return static_cast<unsigned>(Position) % 64; }
  std::vector<std::uint64_t> words_;
};

// Which number a position holds, for the positions that hold a visible pixel's number:
// open addressing with linear probing, removal by shifting back.
class PositionTable {
 public:
  explicit PositionTable(std::size_t Count) {
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2 * Count, 16));
    shift_ = 64 - std::countr_zero(capacity);
    slots_.assign(capacity, Slot{});
  }

  void Put(std::int32_t Position, std::int32_t Number) {
    slots_[Find(Position)] = {Position, Number};
  }
  std::int32_t& At(std::int32_t Position) { return slots_[Find(Position)].number; }

  std::int32_t Take(std::int32_t Position) {
    std::size_t hole = Find(Position);
    const std::int32_t number = slots_[hole].number;
    const std::size_t mask = slots_.size() - 1;
    // Entries after the hole that could live in it move back, so no probe chain breaks.
    for (std::size_t next = (hole + 1) & mask; slots_[next].position != kEmpty;
         next = (next + 1) & mask) {
      const std::size_t home = Home(slots_[next].position);
      const bool stays =
          hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (stays) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = Slot{};
    return number;
  }

 private:
  static constexpr std::int32_t kEmpty = -1;
  struct Slot {
    std::int32_t position = kEmpty;
    std::int32_t number = 0;
  };

  std::size_t Home(std::int32_t Position) const {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(Position) * 0x9E3779B97F4A7C15u) >>
                                    shift_);
  }
  // The slot that holds Position, else the empty one where it would go.
  std::size_t Find(std::int32_t Position) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Home(Position);
    while (slots_[i].position != kEmpty && slots_[i].position != Position) i = (i + 1) & mask;
    return i;
  }

  int shift_ = 0;
  std::vector<Slot> slots_;
};

// The whole order in memory, then cut down: for logos mostly on the screen.
std::vector<std::int32_t> WholeOrder(std::int32_t Width, std::int32_t Count,
                                     const LogoPart& Visible) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(Count));
  std::iota(order.begin(), order.end(), 0);
  for (std::int32_t i = 0; i < Count; ++i) std::swap(order[i], order[Random(Count)]);
  std::erase_if(order, [&](std::int32_t Number) { return !Inside(Visible, Width, Number); });
  return order;
}

// Follows only the visible pixels' numbers through the shuffle: a bit per position
// says whether it holds one, a table says which. For logos far larger than the screen,
// where the whole order would be mostly numbers that are never drawn.
std::vector<std::int32_t> VisibleOrder(std::int32_t Width, std::int32_t Count,
                                       const LogoPart& Visible, std::size_t VisibleCount) {
  PositionMarks marks(Count);
  PositionTable numbers(VisibleCount);
  for (std::int32_t y = Visible.Y0; y < Visible.Y1; ++y)
    for (std::int32_t x = Visible.X0; x < Visible.X1; ++x) {
      marks.Flip(y * Width + x);
      numbers.Put(y * Width + x, y * Width + x);
    }
  for (std::int32_t i = 0; i < Count; ++i) {
    const std::int32_t j = Random(Count);
    const bool atI = marks.Test(i);
    const bool atJ = marks.Test(j);
    if (atI && atJ) {
      if (i != j) std::swap(numbers.At(i), numbers.At(j));
    } else if (atI || atJ) {
      const std::int32_t from = atI ? i : j;
      const std::int32_t to = atI ? j : i;
      numbers.Put(to, numbers.Take(from));
      marks.Flip(from);
      marks.Flip(to);
    }
  }
  std::vector<std::int32_t> order;
  order.reserve(VisibleCount);
  marks.ForEach([&](std::int32_t Position) { order.push_back(numbers.At(Position)); });
  return order;
}

}  // namespace

std::vector<std::int32_t> DissolveOrder(std::int32_t Width, std::int32_t Height,
                                        const LogoPart& Visible) {
  const std::int32_t count = Width * Height;
  if (count <= 0) return {};
  LogoPart part{std::clamp(Visible.X0, 0, Width), std::clamp(Visible.Y0, 0, Height),
                std::clamp(Visible.X1, 0, Width), std::clamp(Visible.Y1, 0, Height)};
  part.X1 = std::max(part.X1, part.X0);
  part.Y1 = std::max(part.Y1, part.Y0);
  const auto visible =
      static_cast<std::size_t>(part.X1 - part.X0) * static_cast<std::size_t>(part.Y1 - part.Y0);
  if (visible * 4 >= static_cast<std::size_t>(count)) return WholeOrder(Width, count, part);
  return VisibleOrder(Width, count, part, visible);
}

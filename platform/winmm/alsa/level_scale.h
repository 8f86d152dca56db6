// Levels of the mixer service (0..65535) against an ALSA element's raw range.
// A driver may give any range a long can hold (LONG_MIN..LONG_MAX included), so
// distances are unsigned 64-bit and products 128-bit: nothing here can overflow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/windef.h"

namespace winmm::alsa {

inline constexpr DWORD kLevelMax = 65535;

// An integer element's range; raw values are min + k * step.
struct RawRange {
  long min = 0;
  long max = 0;
  long step = 1;

  // Distance from min, exact for any pair of longs (modular, then read as unsigned).
  std::uint64_t Offset(long raw) const {
    return static_cast<std::uint64_t>(raw) - static_cast<std::uint64_t>(min);
  }
  std::uint64_t Step() const { return step > 0 ? static_cast<std::uint64_t>(step) : 1; }
  [[gnu::hot]] std::uint64_t Steps() const { return max > min ? Offset(max) / Step() : 0; }
  // A raw value outside the range (a driver's slip) counts as the nearer end.
  [[gnu::hot]] long Clamp(long raw) const { return max < min ? min : std::clamp(raw, min, max); }
  // min + position steps; position never exceeds Steps(), so the result stays in range.
  long At(std::uint64_t position) const {
    return static_cast<long>(static_cast<std::uint64_t>(min) + position * Step());
  }
};

// The level a raw value reads as: linear, rounded, 0 at min and 65535 at max.
[[gnu::hot]] inline DWORD ToLevel(long raw, const RawRange& range) {
  const std::uint64_t steps = range.Steps();
  if (steps == 0) return 0;
  const std::uint64_t position = range.Offset(range.Clamp(raw)) / range.Step();
  // 64 bits hold the product for every range below 2^47 steps: the common case.
  if (steps < (std::uint64_t{1} << 47))
    return static_cast<DWORD>((position * kLevelMax + steps / 2) / steps);
  const unsigned __int128 wide = position;
  return static_cast<DWORD>((wide * kLevelMax + steps / 2) / steps);
}

// The raw value nearest to a level; levels above 65535 count as 65535.
inline long ToRaw(DWORD level, const RawRange& range) {
  const std::uint64_t steps = range.Steps();
  if (steps == 0) return range.min;
  const unsigned __int128 clamped = std::min<DWORD>(level, kLevelMax);
  const auto position = static_cast<std::uint64_t>((clamped * steps + kLevelMax / 2) / kLevelMax);
  return range.At(position);
}

// The raw value a write of level sets while the card holds current. A level that
// differs from what current reads as always moves the card at least one step that
// way, so that small slider steps do not stick on coarse hardware.
inline long RawForWrite(DWORD level, long current, const RawRange& range) {
  const std::uint64_t steps = range.Steps();
  if (steps == 0) return range.min;
  const DWORD wanted = std::min<DWORD>(level, kLevelMax);
  const long now = range.Clamp(current);
  const std::uint64_t at = range.Offset(now) / range.Step();
  const DWORD nowLevel = ToLevel(now, range);
  const long target = ToRaw(wanted, range);
  if (wanted > nowLevel && target <= now) return range.At(std::min(at + 1, steps));
  if (wanted < nowLevel && target >= now) {
    // Off the grid (a driver's slip), the grid value below is already a step down.
    const bool onGrid = range.Offset(now) % range.Step() == 0;
    return range.At(onGrid && at > 0 ? at - 1 : at);
  }
  return target;
}

}  // namespace winmm::alsa

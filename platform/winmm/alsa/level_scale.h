// Levels of the mixer service (0..65535) against an ALSA element's raw range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/windef.h"

namespace winmm::alsa {

inline constexpr DWORD kLevelMax = 65535;

// An integer element's range; raw values are min + k * step.
struct RawRange {
  long min = 0;
  long max = 0;
  long step = 1;

  std::int64_t Steps() const { return step > 0 ? (std::int64_t{max} - min) / step : 0; }
};

// The level a raw value reads as: linear, rounded, 0 at min and 65535 at max.
inline DWORD ToLevel(long raw, const RawRange& range) {
  const std::int64_t steps = range.Steps();
  if (steps <= 0) return 0;
  const std::int64_t position = std::clamp<std::int64_t>((raw - range.min) / range.step, 0, steps);
  return static_cast<DWORD>((position * kLevelMax + steps / 2) / steps);
}

// The raw value nearest to a level; levels above 65535 count as 65535.
inline long ToRaw(DWORD level, const RawRange& range) {
  const std::int64_t steps = range.Steps();
  if (steps <= 0) return range.min;
  const std::int64_t clamped = std::min<DWORD>(level, kLevelMax);
  const std::int64_t position = (clamped * steps + kLevelMax / 2) / kLevelMax;
  return static_cast<long>(range.min + position * range.step);
}

// The raw value a write of level sets while the card holds current. A level that
// differs from what current reads as always moves the card at least one step that
// way, so that small slider steps do not stick on coarse hardware.
inline long RawForWrite(DWORD level, long current, const RawRange& range) {
  const DWORD wanted = std::min<DWORD>(level, kLevelMax);
  const DWORD now = ToLevel(current, range);
  long target = ToRaw(wanted, range);
  if (wanted > now && target <= current) target = std::min(current + range.step, range.max);
  if (wanted < now && target >= current) target = std::max(current - range.step, range.min);
  return target;
}

}  // namespace winmm::alsa

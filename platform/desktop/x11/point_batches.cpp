/*
 * Add packs each point into a 64-bit key and marks its bit; a full slice or a repeated point calls
 * Flush, which sorts the keys and hands the sink one run per colour. Nothing is sent at
 * destruction, so the caller must Flush after the last Add.
 */
#include "platform/desktop/x11/point_batches.h"

#include <algorithm>
#include <utility>

namespace desktop {

PointBatches::PointBatches(int Width, int Height, std::size_t SliceSize, Sink ASink)
    : width_(std::max(Width, 0)),
      sliceSize_(std::max<std::size_t>(SliceSize, 1)),
      sink_(std::move(ASink)),
      marks_(
          (static_cast<std::size_t>(width_) * static_cast<std::size_t>(std::max(Height, 0)) + 63) /
          64) {
  slice_.reserve(sliceSize_);
}

void PointBatches::Add(int X, int Y, std::uint32_t Pixel) {
  const std::size_t index =
      static_cast<std::size_t>(Y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(X);
  if (Marked(index)) Flush();
  Flip(index);
  // Colour 1 at column 3, row 2 packs to 0x0000000100020003, so sorting orders by colour, then
  // row, then column.
  slice_.push_back(std::uint64_t{Pixel} << 32 | static_cast<std::uint64_t>(Y) << 16 |
                   static_cast<std::uint64_t>(X));
  if (slice_.size() >= sliceSize_) Flush();
}

void PointBatches::Flush() {
  std::sort(slice_.begin(), slice_.end());
  for (auto first = slice_.begin(); first != slice_.end();) {
    const auto pixel = static_cast<std::uint32_t>(*first >> 32);
    points_.clear();
    auto it = first;
    for (; it != slice_.end() && static_cast<std::uint32_t>(*it >> 32) == pixel; ++it) {
      const ScreenPoint point{static_cast<std::int16_t>(*it & 0xFFFF),
                              static_cast<std::int16_t>((*it >> 16) & 0xFFFF)};
      points_.push_back(point);
      // This second flip clears the bit, which spares wiping the whole bitmap after each slice.
      Flip(static_cast<std::size_t>(point.y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(point.x));
    }
    // The next colour reuses points_, so the sink must not keep the span.
    sink_(pixel, points_);
    first = it;
  }
  slice_.clear();
}

}  // namespace desktop

// Pixels for the screen gathered into batches, so a picture costs a few requests
// rather than one per pixel: each slice of the pixels, in the order they were set,
// goes out as one batch of points per colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace desktop {

struct ScreenPoint {
  std::int16_t x;
  std::int16_t y;
  bool operator==(const ScreenPoint&) const = default;
};

class PointBatches {
 public:
  // Receives one colour's points of a slice; the points are set to that colour.
  using Sink = std::function<void(std::uint32_t Pixel, std::span<const ScreenPoint> Points)>;

  // Points lie within Width x Height (at most 32768 each way); a slice holds at most
  // SliceSize of them.
  PointBatches(int Width, int Height, std::size_t SliceSize, Sink ASink);

  // A point set again within the slice ends the slice first, so the later colour wins.
  void Add(int X, int Y, std::uint32_t Pixel);
  // Sends the slice gathered so far.
  void Flush();

 private:
  bool Marked(std::size_t Index) const { return (marks_[Index / 64] >> (Index % 64)) & 1u; }
  void Flip(std::size_t Index) { marks_[Index / 64] ^= std::uint64_t{1} << (Index % 64); }

  int width_;
  std::size_t sliceSize_;
  Sink sink_;
  // Colour in the high half, row and column below it: sorted, one colour's points
  // stand together.
  std::vector<std::uint64_t> slice_;
  std::vector<std::uint64_t> marks_;  // the points in the slice, one bit each
  std::vector<ScreenPoint> points_;
};

}  // namespace desktop

// Pixels gathered into batches: per slice one batch per colour, slices in order, and
// the last colour set on a point is the one it keeps.
#include "platform/desktop/x11/point_batches.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

using desktop::PointBatches;
using desktop::ScreenPoint;

// Feeds lists of coloured points to PointBatches and compares what its callback hands out. Send is
// the shared path: it adds each pixel in the given order, flushes, and records every callback as a
// Batch. One test compares the exact batches of small inputs. The other fills the whole screen and
// looks only at each point's final colour and at the number of points.
struct Pixel {
  int x, y;
  std::uint32_t color;
};

struct Batch {
  std::uint32_t color;
  std::vector<ScreenPoint> points;
  bool operator==(const Batch&) const = default;
};

// The batches sent for Pixels, set in this order on a 16 x 8 screen.
std::vector<Batch> Send(const std::vector<Pixel>& Pixels, std::size_t SliceSize) {
  std::vector<Batch> sent;
  // The points are copied into the Batch during the callback, so the comparison does not depend on
  // how long the range handed in stays valid.
  PointBatches batches(16, 8, SliceSize, [&](std::uint32_t Color, auto Points) {
    sent.push_back({Color, {Points.begin(), Points.end()}});
  });
  for (const Pixel& p : Pixels) batches.Add(p.x, p.y, p.color);
  // Five points at slice size 2 leave one in a slice that is not full; flushing before the return
  // gets it into the result.
  batches.Flush();
  return sent;
}

TEST(PointBatches, SendsEachSliceAsOneBatchPerColour) {
  struct Case {
    const char* name;
    std::vector<Pixel> pixels;
    std::size_t slice;
    std::vector<Batch> expected;
  };
  // Inside a slice the lower colour goes first, not the one set first: at slice size 2 the colours
  // 9, 7, 9, 7, 9 are sent as 7, 9, then 7, 9, then 9.
  const std::vector<Case> cases = {
      {"one slice, two colours",
       {{1, 1, 7}, {2, 1, 9}, {3, 1, 7}, {15, 7, 9}},
       16,
       {{7, {{1, 1}, {3, 1}}}, {9, {{2, 1}, {15, 7}}}}},
      {"slices go out in the order they were set",
       {{0, 0, 9}, {1, 0, 7}, {2, 0, 9}, {3, 0, 7}, {4, 0, 9}},
       2,
       {{7, {{1, 0}}}, {9, {{0, 0}}}, {7, {{3, 0}}}, {9, {{2, 0}}}, {9, {{4, 0}}}}},
      {"a point set again ends the slice: the later colour wins",
       {{5, 5, 1}, {6, 5, 2}, {5, 5, 3}},
       16,
       {{1, {{5, 5}}}, {2, {{6, 5}}}, {3, {{5, 5}}}}},
      {"nothing set, nothing sent", {}, 16, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.pixels, c.slice), c.expected) << c.name;
}

TEST(PointBatches, EveryPointArrivesOnceWithItsColour) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) pixels.push_back({x, y, static_cast<std::uint32_t>((x * y) % 5)});
  std::map<std::tuple<int, int>, std::uint32_t> drawn;
  int points = 0;
  // 128 points at 37 to a slice make three full slices and one of 17, so a colour is spread over
  // several batches.
  for (const Batch& batch : Send(pixels, 37))
    for (const ScreenPoint& p : batch.points) {
      drawn[{p.x, p.y}] = batch.color;
      // Counted apart from the map, where a point sent twice would only overwrite its own entry.
      ++points;
    }
  EXPECT_EQ(points, 16 * 8);
  for (const Pixel& p : pixels) EXPECT_EQ((drawn[{p.x, p.y}]), p.color) << p.x << "," << p.y;
}

}  // namespace

// Levels 0..65535 against raw element ranges: exact ends, round trips, the step rule.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "platform/winmm/alsa/level_scale.h"

namespace winmm::alsa {

// Names the range in test output instead of dumping its bytes.
void PrintTo(const RawRange& range, std::ostream* out) {
  *out << range.min << ".." << range.max << " step " << range.step;
}

namespace {

class LevelScaleRanges : public ::testing::TestWithParam<RawRange> {};

TEST_P(LevelScaleRanges, EndsAreExactAndEveryRawValueSurvivesARoundTrip) {
  const RawRange range = GetParam();
  EXPECT_EQ(ToLevel(range.min, range), 0u);
  EXPECT_EQ(ToLevel(range.max, range), kLevelMax);
  EXPECT_EQ(ToRaw(0, range), range.min);
  EXPECT_EQ(ToRaw(kLevelMax, range), range.max);
  EXPECT_EQ(ToRaw(kLevelMax + 1000, range), range.max);
  DWORD previous = 0;
  for (long raw = range.min; raw <= range.max; raw += range.step) {
    const DWORD level = ToLevel(raw, range);
    EXPECT_EQ(ToRaw(level, range), raw) << "raw " << raw;
    if (raw > range.min) {
      EXPECT_GT(level, previous) << "raw " << raw;
    }
    previous = level;
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, LevelScaleRanges,
                         ::testing::Values(RawRange{0, 1, 1}, RawRange{0, 31, 1},
                                           RawRange{0, 87, 1}, RawRange{0, 255, 1},
                                           RawRange{-10239, 400, 1}, RawRange{0, 64, 4},
                                           RawRange{0, 65535, 1}));

TEST(LevelScale, AnEmptyRangeReadsZeroAndWritesItsOnlyValue) {
  const RawRange range{7, 7, 1};
  EXPECT_EQ(ToLevel(7, range), 0u);
  EXPECT_EQ(ToRaw(40000, range), 7);
  EXPECT_EQ(RawForWrite(40000, 7, range), 7);
}

TEST(LevelScale, AWriteThatDiffersFromTheCardMovesItAtLeastOneStep) {
  const RawRange range{0, 31, 1};
  const DWORD at16 = ToLevel(16, range);  // 33824; one raw step is about 2114
  struct Case {
    DWORD level;
    long current;
    long expected;
  } const cases[] = {
      {at16, 16, 16},           // same level: the card stays
      {at16 + 1, 16, 17},       // a nudge up still moves up
      {at16 + 655, 16, 17},     // a 1 % slider step
      {at16 - 655, 16, 15},     // and down
      {at16 + 3000, 16, 17},    // rounds to the next value anyway
      {at16 + 5000, 16, 18},    // bigger moves go where rounding says
      {kLevelMax, 31, 31},      // at the top nothing to move
      {kLevelMax + 7, 30, 31},  // above 65535 counts as 65535
      {0, 0, 0},                // at the bottom
      {1, 0, 1},                // the smallest step up from silence
      {kLevelMax - 1, 31, 30},  // the smallest step down from the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(RawForWrite(c.level, c.current, range), c.expected)
        << "level " << c.level << " from raw " << c.current;
}

// Ranges at the edges of a long: every distance and product must stay defined (the
// sanitizer build runs these).
TEST(LevelScale, RangesNearTheFullLongRangeScaleWithoutOverflow) {
  struct Case {
    RawRange range;
    long middle;  // a raw value near the range's middle
  } const cases[] = {
      {{LONG_MIN, LONG_MAX, 1}, 0},
      {{LONG_MIN, LONG_MAX, LONG_MAX}, -1},  // three values: LONG_MIN, -1, LONG_MAX - 1
      {{LONG_MIN, 0, 1}, LONG_MIN / 2},
      {{0, LONG_MAX, 1}, LONG_MAX / 2},
      {{LONG_MAX - 3, LONG_MAX, 1}, LONG_MAX - 2},
      {{LONG_MIN, LONG_MIN + 3, 1}, LONG_MIN + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.range));
    const RawRange& r = c.range;
    const long top = r.At(r.Steps());
    EXPECT_EQ(ToLevel(r.min, r), 0u);
    EXPECT_EQ(ToLevel(top, r), kLevelMax);
    EXPECT_EQ(ToRaw(0, r), r.min);
    EXPECT_EQ(ToRaw(kLevelMax, r), top);
    const DWORD middle = ToLevel(c.middle, r);
    EXPECT_GT(middle, 0u);
    EXPECT_LT(middle, kLevelMax);
    EXPECT_EQ(ToLevel(ToRaw(middle, r), r), middle);
    // The step rule at both ends and from the middle.
    EXPECT_EQ(RawForWrite(kLevelMax, top, r), top);
    EXPECT_EQ(RawForWrite(0, r.min, r), r.min);
    EXPECT_LT(RawForWrite(kLevelMax - 1, top, r), top);
    EXPECT_GT(RawForWrite(1, r.min, r), r.min);
    EXPECT_GT(RawForWrite(middle + 1, c.middle, r), c.middle);
    EXPECT_LT(RawForWrite(middle - 1, c.middle, r), c.middle);
  }
}

TEST(LevelScale, RawValuesOutsideTheRangeCountAsItsNearerEnd) {
  const RawRange range{0, 31, 1};
  struct Case {
    long raw;
    DWORD level;
  } const reads[] = {{-5, 0}, {LONG_MIN, 0}, {32, kLevelMax}, {LONG_MAX, kLevelMax}};
  for (const Case& c : reads) EXPECT_EQ(ToLevel(c.raw, range), c.level) << "raw " << c.raw;
  // A write starts from the clamped value and never leaves the range.
  EXPECT_EQ(RawForWrite(kLevelMax, LONG_MAX, range), 31);
  EXPECT_EQ(RawForWrite(kLevelMax - 1, 1000, range), 30);
  EXPECT_EQ(RawForWrite(0, LONG_MIN, range), 0);
  EXPECT_EQ(RawForWrite(1, -7, range), 1);
}

TEST(LevelScale, DegenerateRangesReadZeroAndWriteTheirMinimum) {
  const RawRange cases[] = {{5, 2, 1}, {LONG_MAX, LONG_MIN, 1}, {0, 10, 0}, {0, 10, -3}};
  for (const RawRange& range : cases) {
    SCOPED_TRACE(::testing::PrintToString(range));
    const bool empty = range.max <= range.min;
    EXPECT_EQ(ToLevel(range.max, range), empty ? 0u : kLevelMax);
    EXPECT_EQ(ToRaw(0, range), range.min);
    EXPECT_EQ(RawForWrite(0, range.max, range), range.min);
  }
}

}  // namespace
}  // namespace winmm::alsa

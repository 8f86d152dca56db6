// Levels 0..65535 against raw element ranges: exact ends, round trips, the step rule.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace winmm::alsa

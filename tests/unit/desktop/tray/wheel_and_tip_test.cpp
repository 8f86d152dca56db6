// Wheel travel into whole notches in either host's units, the units a desktop's host
// uses, and a tip split into title and text.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/desktop/tray/wheel_and_tip.h"

namespace desktop {
namespace {

std::vector<int> Notches(WheelUnits Units, const std::vector<int>& Deltas) {
  WheelNotches wheel(Units);
  std::vector<int> notches;
  for (const int delta : Deltas) notches.push_back(wheel.Add(delta));
  return notches;
}

TEST(WheelNotches, TravelAddsUpToWholeNotchesInEitherUnits) {
  constexpr auto kQt = WheelUnits::kEighthsOfADegree;
  constexpr auto kGtk = WheelUnits::kNotchesTowardUser;
  struct Case {
    const char* what;
    WheelUnits units;
    std::vector<int> deltas;
    std::vector<int> notches;
  } const cases[] = {
      {"a wheel's notch up and down", kQt, {120, -120}, {1, -1}},
      {"a fast turn", kQt, {360}, {3}},
      {"a touchpad's steps", kQt, {30, 30, 30, 30, 30}, {0, 0, 0, 1, 0}},
      {"down the same way", kQt, {-30, -30, -30, -30}, {0, 0, 0, -1}},
      {"a rest carried across notches", kQt, {100, 100, 40}, {0, 1, 1}},
      {"back and forth: only the net travel counts", kQt, {90, -30, 60, -150}, {0, 0, 1, -1}},
      {"no travel", kQt, {0}, {0}},
      {"GTK's notch up is negative", kGtk, {-1, -1}, {1, 1}},
      {"and down positive", kGtk, {1, 3}, {-1, -3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Notches(c.units, c.deltas), c.notches) << c.what;
}

TEST(WheelNotches, NoTravelIsLostOverManySmallSteps) {
  WheelNotches wheel(WheelUnits::kEighthsOfADegree);
  int notches = 0;
  for (int i = 0; i < 1000; ++i) notches += wheel.Add(7);
  EXPECT_EQ(notches, 7000 / 120);  // 58, and 40 left over
  EXPECT_EQ(wheel.Add(80), 1);
  EXPECT_EQ(wheel.Add(0), 0);
}

// Deltas at the ends of an int: defined arithmetic (the sanitizer build runs this) and
// counts that still fit an int.
TEST(WheelNotches, ExtremeDeltasStayDefined) {
  // 17895697 notches and 7 over, then 14 over, then -114 over.
  EXPECT_EQ(Notches(WheelUnits::kEighthsOfADegree, {INT_MAX, INT_MAX, INT_MIN}),
            (std::vector<int>{17895697, 17895697, -17895696}));
  EXPECT_EQ(Notches(WheelUnits::kNotchesTowardUser, {INT_MIN, INT_MAX, 0}),
            (std::vector<int>{INT_MAX, -INT_MAX, 0}));
}

TEST(SniWheelUnits, QtPanelsCountEighthsOfADegreeAndTheRestCountNotches) {
  struct Case {
    const char* desktop;
    WheelUnits units;
  } const cases[] = {
      {"KDE", WheelUnits::kEighthsOfADegree},
      {"kde", WheelUnits::kEighthsOfADegree},
      {"LXQt", WheelUnits::kEighthsOfADegree},
      {"X-Generic:KDE", WheelUnits::kEighthsOfADegree},  // any name of the list
      {"XFCE", WheelUnits::kNotchesTowardUser},
      {"GNOME", WheelUnits::kNotchesTowardUser},
      {"ubuntu:GNOME", WheelUnits::kNotchesTowardUser},
      {"sway", WheelUnits::kNotchesTowardUser},
      {"KDEX", WheelUnits::kNotchesTowardUser},  // whole names only
      {"", WheelUnits::kNotchesTowardUser},
      {":", WheelUnits::kNotchesTowardUser},
  };
  for (const Case& c : cases) EXPECT_EQ(SniWheelUnits(c.desktop), c.units) << c.desktop;
}

TEST(SplitTip, TheFirstLineIsTheTitleAndTheRestTheText) {
  struct Case {
    const char* tip;
    TipLines lines;
  } const cases[] = {
      {"Tarnwick\nMaster 78 %", {"Tarnwick", "Master 78 %"}},
      {"Tarnwick", {"Tarnwick", ""}},
      {"", {"", ""}},
      {"Tarnwick\n", {"Tarnwick", ""}},
      {"\nMaster muted", {"", "Master muted"}},
      {"a\nb\nc", {"a", "b\nc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTip(c.tip), c.lines) << c.tip;
}

}  // namespace
}  // namespace desktop

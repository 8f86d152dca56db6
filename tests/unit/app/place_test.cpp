// The stored place against the monitors present: a title strip off every monitor is
// brought onto the nearest one, as little as needed; any other place stays as stored.
#include <vector>

#include "app_fixture.h"

namespace {

desktop::Monitor At(LONG Left, LONG Top, LONG Width, LONG Height) {
  return {{Left, Top, Left + Width, Top + Height}, {Left, Top, Left + Width, Top + Height}, false};
}

}  // namespace

// The window is 544 x 379; its title strip runs from (x + 4, y + 19) to (x + 540, y + 36).
TEST_F(AppTest, AStoredPlaceKeepsTheTitleStripWithinReach) {
  const std::vector<desktop::Monitor> one = {At(0, 0, 1024, 768)};
  const std::vector<desktop::Monitor> two = {At(0, 0, 1024, 768), At(1024, 0, 1280, 1024)};
  const std::vector<desktop::Monitor> leftOfPrimary = {At(0, 0, 1024, 768),
                                                       At(-1280, -200, 1280, 1024)};
  struct Case {
    const char* name;
    std::vector<desktop::Monitor> monitors;
    int x, y;  // stored
    int expectLeft, expectTop;
  };
  const std::vector<Case> cases = {
      {"on the screen", one, 120, 91, 120, 91},
      {"partly off to the left: the strip still shows", one, -300, 40, -300, 40},
      {"one pixel of the strip on the screen", one, 1019, 91, 1019, 91},
      {"strip just above the top, body on the screen", one, 100, -36, 100, -19},
      {"off to the right of a lone monitor", one, 3000, 91, 484, 91},
      {"off below", one, 120, 5000, 120, 732},
      {"off to the left and above", one, -2000, -900, -4, -19},
      {"on the second monitor", two, 1300, 600, 1300, 600},
      {"where the second monitor was", one, 1300, 600, 484, 600},
      {"below the shorter monitor, beside the taller", two, 200, 900, 200, 732},
      {"off the left monitor's far side", leftOfPrimary, -3000, 100, -1284, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_->Screens = c.monitors;
    Store({{"x", c.x}, {"y", c.y}, {"height", 379}, {"width", 544}});
    Start();
    EXPECT_EQ(MainForm->Left(), c.expectLeft);
    EXPECT_EQ(MainForm->Top(), c.expectTop);
    EXPECT_EQ(Stored("x"), c.x);  // the stored place itself is not rewritten
    TearDown();
    SetUp();
  }
}

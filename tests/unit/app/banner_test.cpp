// The program's random generator and the upgrade banner, drawn on an in-memory screen.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "app/Banner.h"
#include "app/DissolveOrder.h"
#include "app/Random.h"
#include "app_fixture.h"
#include "platform/desktop/screen_dc.h"
#include "platform/vcl/messages.h"
#include "support/bmp_writer.h"
#include "support/text_tile.h"

namespace {

TEST(Random, DrawsTheSameSequenceFromStateZeroOnEveryRun) {
  SetRandomState(0);
  std::vector<int> first;
  for (int i = 0; i < 5; ++i) first.push_back(Random(36000));
  EXPECT_EQ(first, (std::vector<int>{0, 1129, 30997, 7292, 9825}));

  SetRandomState(0);
  int draws = 1;
  while (Random(36000) != 333) ++draws;
  EXPECT_EQ(draws, 52602);
}

TEST(Random, IsTheHighHalfOfStateTimesRange) {
  SetRandomState(0xFFFFFFFFu);
  const std::uint32_t next = 0xFFFFFFFFu * 134775813u + 1u;
  EXPECT_EQ(Random(1), 0);
  EXPECT_EQ(RandomState(), next);
  SetRandomState(0xFFFFFFFFu);
  EXPECT_EQ(Random(0x7FFFFFFF), static_cast<int>((std::uint64_t{next} * 0x7FFFFFFF) >> 32));
}

// The shuffle as the banner's rules give it, on the whole order: each entry in turn
// exchanged with one drawn from the whole range.
std::vector<std::int32_t> WholeShuffle(std::int32_t n) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) order[i] = i;
  for (std::int32_t i = 0; i < n; ++i) std::swap(order[i], order[Random(n)]);
  return order;
}

TEST(DissolveOrder, IsTheWholeShuffleCutToTheVisiblePartWithEveryNumberDrawn) {
  struct Case {
    const char* name;
    int w, h;
    LogoPart visible;
  };
  const Case cases[] = {
      {"all of it", 13, 7, {0, 0, 13, 7}},
      {"most of it", 40, 30, {2, 3, 38, 28}},
      {"a corner of a large logo", 64, 64, {8, 8, 16, 16}},
      {"a middle stretch of a wide logo", 4096, 3, {1000, 1, 2024, 2}},
      {"one pixel", 50, 40, {49, 39, 50, 40}},
      {"nothing", 20, 20, {5, 5, 5, 9}},
      {"more than the logo", 10, 10, {-4, -4, 30, 30}},
  };
  for (const Case& c : cases) {
    SetRandomState(0x5EED);
    std::vector<std::int32_t> expected;
    for (const std::int32_t k : WholeShuffle(c.w * c.h)) {
      const int x = k % c.w, y = k / c.w;
      if (x >= c.visible.X0 && x < c.visible.X1 && y >= c.visible.Y0 && y < c.visible.Y1)
        expected.push_back(k);
    }
    const std::uint32_t after = RandomState();
    SetRandomState(0x5EED);
    EXPECT_EQ(DissolveOrder(c.w, c.h, c.visible), expected) << c.name;
    EXPECT_EQ(RandomState(), after) << c.name;
  }
}

// The logo's pixel (x, y) has a colour of its own, so each can be found on the screen.
test::Rgb LogoPixel(int x, int y) {
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7};
}

constexpr COLORREF kUntouched = 0x00123456;

class BannerTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    char dir[] = "/tmp/tarnwick-banner-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);  // the banner reads logo.bmp from here
    UseScreen(1024, 768);
  }
  void TearDown() override {
    desktop::InstallScreenService(nullptr);
    std::filesystem::current_path(previousDir_);
    std::filesystem::remove_all(dir_);
    AppTest::TearDown();
  }

  void UseScreen(int width, int height) {
    auto screen = std::make_unique<desktop::MemoryScreen>(width, height, kUntouched);
    screen_ = screen.get();
    desktop::InstallScreenService(std::move(screen));
  }
  void WriteLogo(int width, int height) {
    test::WriteFile(kBannerLogo, test::MakeBmp(width, height, 24, LogoPixel));
  }
  // The generator's state from which the next draw is the banner's hit.
  static std::uint32_t BeforeAHit() {
    SetRandomState(0);
    for (int i = 1; i < 52602; ++i) Random(kBannerOdds);
    return RandomState();
  }
  static std::uint32_t After(std::uint32_t state, int draws) {
    SetRandomState(state);
    for (int i = 0; i < draws; ++i) Random(1);
    return RandomState();
  }
  // One tick as the timer runs it: an exception that leaves it goes to the error box.
  void TimerTick() {
    vcl::DispatchGuarded([] { MainForm->Timer1->Timer(); });
  }
  int Polls() const {
    int reads = 0;
    for (const auto& entry : mixer_->log) reads += entry.starts_with("GetControlDetails");
    return reads;
  }

  desktop::MemoryScreen* screen_ = nullptr;
  std::string dir_;
  std::filesystem::path previousDir_;
};

TEST_F(BannerTest, ATickOffTheHitDrawsOneNumberAndNothingElse) {
  Start();
  WriteLogo(4, 4);
  SetRandomState(0);
  Tick();
  EXPECT_EQ(RandomState(), After(0, 1));
  EXPECT_EQ(screen_->opened, 0);
  EXPECT_TRUE(screen_->writes.empty());
}

TEST_F(BannerTest, DissolvesTheLogoAtTheCentreThenTilesTheRestOfTheScreen) {
  Start();
  WriteLogo(100, 50);
  const std::uint32_t start = BeforeAHit();
  SetRandomState(start);
  mixer_->log.clear();
  Tick();
  EXPECT_GT(Polls(), 0);                                 // the tick goes on after the banner
  EXPECT_EQ(RandomState(), After(start, 1 + 100 * 50));  // the chance and the shuffle
  EXPECT_EQ(screen_->opened, 1);
  EXPECT_EQ(screen_->released, 1);
  EXPECT_TRUE(errors_.empty());

  constexpr int left = 462, top = 359, w = 100, h = 50;
  const auto& writes = screen_->writes;
  ASSERT_EQ(writes.size(), std::size_t{1024 * 768 - 101 * 51 + w * h});

  // First the logo, each pixel once at its place, in shuffled order.
  std::set<std::pair<int, int>> seen;
  bool shuffled = false;
  for (int i = 0; i < w * h; ++i) {
    const auto& write = writes[i];
    const int x = write.x - left, y = write.y - top;
    ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h) << write.x << "," << write.y;
    ASSERT_TRUE(seen.insert({x, y}).second) << "twice: " << x << "," << y;
    EXPECT_EQ(write.color, static_cast<COLORREF>(test::ColorOf(LogoPixel(x, y))));
    shuffled |= x + y * w != i;
  }
  EXPECT_TRUE(shuffled);

  // Then every other pixel row by row, from the text's tile laid from the top-left corner.
  const test::TextTile tile(kBannerText);
  const int tw = tile.Width(), th = tile.Height();
  ASSERT_GT(tile.Inked(), 50);
  std::size_t next = w * h;
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) {
      if (x >= left && x <= left + w && y >= top && y <= top + h) {
        if (x - left < w && y - top < h) continue;
        ASSERT_EQ(screen_->Pixel(x, y), kUntouched) << "band at " << x << "," << y;
        continue;
      }
      ASSERT_EQ(writes[next], (desktop::MemoryScreen::Write{
                                  x, y, static_cast<COLORREF>(tile.Pixel(x % tw, y % th))}))
          << x << "," << y;
      ++next;
    }
  EXPECT_EQ(screen_->Pixel(0, 0), static_cast<COLORREF>(vcl::clWhite));  // leading blanks
}

TEST_F(BannerTest, ALogoWiderThanTheScreenLeavesOnlyRowsAboveAndBelowTiled) {
  UseScreen(64, 48);
  Start();
  WriteLogo(81, 10);  // left = (64 - 81) / 2 = -8, truncated toward zero
  SetRandomState(BeforeAHit());
  Tick();
  constexpr int left = -8, top = 19;
  std::set<int> tiledRows;
  int logoPixels = 0;
  for (const auto& write : screen_->writes) {
    const int x = write.x - left, y = write.y - top;
    if (x >= 0 && x < 81 && y >= 0 && y < 10 &&
        write.color == static_cast<COLORREF>(test::ColorOf(LogoPixel(x, y))))
      ++logoPixels;
    else
      tiledRows.insert(write.y);
  }
  EXPECT_EQ(logoPixels, 64 * 10);  // the logo's pixels off the screen are dropped
  std::set<int> expected;
  for (int y = 0; y < 48; ++y)
    if (y < top || y > top + 10) expected.insert(y);
  EXPECT_EQ(tiledRows, expected);
  EXPECT_EQ(screen_->writes.size(), std::size_t{64 * 10 + 64 * (48 - 11)});
}

TEST_F(BannerTest, AMissingLogoShowsTheErrorBoxAndEndsThatTickOnly) {
  Start();
  const std::uint32_t start = BeforeAHit();
  SetRandomState(start);
  mixer_->log.clear();
  TimerTick();
  EXPECT_EQ(errors_, (std::vector<std::string>{"Cannot open file logo.bmp."}));
  EXPECT_TRUE(screen_->writes.empty());
  EXPECT_EQ(screen_->opened, screen_->released);  // the screen was given back
  EXPECT_EQ(Polls(), 0);                          // nothing after the banner ran
  EXPECT_EQ(RandomState(), After(start, 1));

  TimerTick();
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_GT(Polls(), 0);
}

TEST_F(BannerTest, ALogoThatIsNotABitmapShowsTheErrorBoxWithNothingDrawn) {
  Start();
  test::WriteFile(kBannerLogo, {'B', 'M', 0, 0});
  SetRandomState(BeforeAHit());
  TimerTick();
  EXPECT_EQ(errors_, (std::vector<std::string>{"Bitmap image is not valid."}));
  EXPECT_TRUE(screen_->writes.empty());
}

// The card's changes shown between the ticks draw nothing from the generator: the
// banner comes on the same tick, and the generator ends where it would without them.
TEST_F(BannerTest, ChangesShownBetweenTicksLeaveTheBannerOnItsTick) {
  Start();
  MainForm->Timer1->SetEnabled(false);
  WriteLogo(4, 4);
  SetRandomState(0);
  for (int i = 1; i < 52600; ++i) Random(kBannerOdds);  // the third draw from here hits
  const std::uint32_t start = RandomState();
  const DWORD wave = Volume(1).id;
  std::vector<std::uint32_t> ends;
  for (const bool notified : {false, true}) {
    SetRandomState(start);
    std::vector<int> bannerTicks;
    for (int tick = 1; tick <= 5; ++tick) {
      if (notified) {
        Volume(1).values = {DWORD(tick) * 1000, DWORD(tick) * 1000};
        mixer_->log.clear();
        ASSERT_TRUE(mixer_->PostControlChange(0, wave));
        vcl::ProcessMessages();
        vcl::ProcessMessages();
        ASSERT_EQ(MainForm->Wave->Position(), 65535 - tick * 1000);  // shown without a tick
      }
      const int opened = screen_->opened;
      Tick();
      if (screen_->opened > opened) bannerTicks.push_back(tick);
    }
    EXPECT_EQ(bannerTicks, std::vector<int>{3}) << notified;
    ends.push_back(RandomState());
  }
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(ends[0], After(start, 5 + 4 * 4));
}

TEST_F(BannerTest, AScreenThatCannotBeDrawnOnIsSkippedSilently) {
  screen_->unavailable = true;
  Start();
  WriteLogo(3, 3);
  const std::uint32_t start = BeforeAHit();
  SetRandomState(start);
  Tick();
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(RandomState(), After(start, 1 + 9));
}

}  // namespace

// The program's random generator and the upgrade banner, drawn on an in-memory screen.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/Banner.h"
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

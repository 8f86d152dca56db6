// Bitmaps: reading BMP files (which come from outside, so bad ones must fail cleanly),
// resizing, and text on the canvas.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <filesystem>
#include <random>

#include "platform/vcl/application.h"
#include "platform/vcl/bmp_file.h"
#include "platform/vcl/graphics.h"
#include "support/bmp_writer.h"

namespace vcl {
namespace {

using Bytes = std::vector<std::uint8_t>;

test::Rgb Gradient(int x, int y) {
  return {static_cast<std::uint8_t>(10 * x + 1), static_cast<std::uint8_t>(20 * y + 2), 0x5A};
}

void ExpectGradient(const bmp::Picture& p, int width, int height) {
  ASSERT_EQ(p.width, width);
  ASSERT_EQ(p.height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(p.pixels[y * width + x], test::ColorOf(Gradient(x, y))) << x << "," << y;
}

TEST(BmpFile, ReadsTwentyFourAndThirtyTwoBitsBottomUpAndTopDown) {
  // Width 3 makes 24-bit rows padded; a negative height stores the top row first.
  ExpectGradient(bmp::Decode(test::MakeBmp(3, 4, 24, Gradient)), 3, 4);
  ExpectGradient(bmp::Decode(test::MakeBmp(3, -4, 24, Gradient)), 3, 4);
  ExpectGradient(bmp::Decode(test::MakeBmp(5, 2, 32, Gradient)), 5, 2);
  ExpectGradient(bmp::Decode(test::MakeBmp(5, -2, 32, Gradient)), 5, 2);
}

TEST(BmpFile, ReadsEightBitPaletteAndShowsIndicesPastItBlack) {
  const std::vector<test::Rgb> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  const auto index = [](int x, int y) {
    return test::Rgb{static_cast<std::uint8_t>((x + y) % 4), 0, 0};
  };
  const bmp::Picture p = bmp::Decode(test::MakeBmp(5, 3, 8, index, palette));
  const std::vector<TColor> colours = {clRed, clLime, clBlue, clBlack};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.pixels[y * 5 + x], colours[(x + y) % 4]);
}

// A 4 x 2 run-length encoded picture: a run, a literal, end of line, a move, the end.
Bytes Rle8() {
  test::BmpBytes b;
  b.U8('B');
  b.U8('M');
  b.U32(0);
  b.U32(0);
  b.U32(14 + 40 + 8);
  b.U32(40);
  b.U32(4);
  b.U32(2);
  b.U16(1);
  b.U16(8);
  b.U32(1);  // RLE8
  for (int i = 0; i < 3; ++i) b.U32(0);
  b.U32(2);  // two colours
  b.U32(0);
  b.U32(0x00FFFFFF);  // white
  b.U32(0x00FF0000);  // red (stored blue, green, red, 0)
  for (unsigned v : {2u, 1u, 0u, 3u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 2u, 3u, 0u, 1u, 1u, 0u, 1u})
    b.U8(v);
  return b.bytes;
}

TEST(BmpFile, ReadsRunLengthEncodedEightBits) {
  // Bottom row: a run of two red, then three literal pixels (white, white, and red cut
  // off at the edge); end of line; a move three to the right; one red pixel; the end.
  const bmp::Picture p = bmp::Decode(Rle8());
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 2);
  EXPECT_EQ(p.pixels, (std::vector<TColor>{clWhite, clWhite, clWhite, clRed,  // top row
                                           clRed, clRed, clWhite, clWhite}));
}

TEST(BmpFile, EveryTruncationIsRefusedAndNoneOverruns) {
  for (const Bytes& whole : {test::MakeBmp(3, 3, 8, Gradient, {{1, 2, 3}, {4, 5, 6}}),
                             test::MakeBmp(3, 2, 24, Gradient)}) {
    for (std::size_t size = 0; size < whole.size(); ++size)
      EXPECT_THROW(bmp::Decode(std::span(whole.data(), size)), EInvalidGraphic) << size;
  }
  // Run-length data that stops inside a code.
  const Bytes rle = Rle8();
  EXPECT_THROW(bmp::Decode(std::span(rle.data(), rle.size() - 7)), EInvalidGraphic);
}

Bytes WithDimensions(std::uint32_t Width, std::uint32_t Height) {
  Bytes b = test::MakeBmp(1, 1, 24, Gradient);
  test::BmpBytes edit{b};
  edit.Put32(18, Width);
  edit.Put32(22, Height);
  return edit.bytes;
}

TEST(BmpFile, HugeDimensionsAreRefusedBeforeAnythingIsAllocated) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{40000, 40000}, Case{0x7FFFFFFF, 0x7FFFFFFF}, Case{4097, 4096},
                       Case{0x7FFFFFFF, 0x80000001u}})
    EXPECT_THROW(bmp::Decode(WithDimensions(c.width, c.height)), EOutOfResources)
        << c.width << "x" << c.height;
  // Within the limit, but the file does not hold the pixels.
  EXPECT_THROW(bmp::Decode(WithDimensions(4096, 4096)), EInvalidGraphic);
}

TEST(BmpFile, GarbageAndImpossibleHeadersAreNotBitmaps) {
  const Bytes good = test::MakeBmp(2, 2, 24, Gradient);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int width;  // bytes written at `at`: 1, 2 or 4
  };
  const Case cases[] = {
      {"signature", 0, 'X', 1},
      {"header size 0", 14, 0, 4},
      {"header size 1000", 14, 1000, 4},
      {"width 0", 18, 0, 4},
      {"negative width", 18, 0xFFFFFFFE, 4},
      {"height 0", 22, 0, 4},
      {"height INT_MIN", 22, 0x80000000u, 4},
      {"7 bits", 28, 7, 2},
      {"JPEG inside", 30, 4, 4},
      {"RLE8 at 24 bits", 30, 1, 4},
      {"pixels past the end", 10, 0xFFFFFF00u, 4},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    for (int i = 0; i < c.width; ++i) b[c.at + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    EXPECT_THROW(bmp::Decode(b), EInvalidGraphic) << c.what;
  }
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Bytes noise(static_cast<std::size_t>(random() % 200));
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    EXPECT_THROW(bmp::Decode(noise), EInvalidGraphic);
  }
}

TEST(BmpFile, DamagedFilesLoadOrFailCleanly) {
  // Bytes changed at random in valid files: each one decodes or raises the class
  // library's exception; the sanitizer builds catch any overrun.
  const Bytes files[] = {test::MakeBmp(7, 5, 8, Gradient, {{1, 2, 3}, {9, 8, 7}}),
                         test::MakeBmp(7, 5, 32, Gradient), Rle8()};
  std::mt19937 random(11);
  for (const Bytes& file : files) {
    for (int round = 0; round < 3000; ++round) {
      Bytes b = file;
      for (int k = 0; k < 3; ++k) {
        const std::size_t at = random() % b.size();
        if (at >= 18 && at < 26) continue;  // dimensions: large ones are legitimately slow
        b[at] = static_cast<std::uint8_t>(random());
      }
      try {
        const bmp::Picture p = bmp::Decode(b);
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height);
      } catch (const Exception&) {
      }
    }
  }
}

class BitmapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tarnwick-bmp-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(BitmapFileTest, LoadFromFileGivesSizeAndPixelColours) {
  test::WriteFile(Path("a.bmp"), test::MakeBmp(6, 4, 24, Gradient));
  TBitmap bitmap;
  bitmap.LoadFromFile(Path("a.bmp"));
  EXPECT_EQ(bitmap.Width(), 6);
  EXPECT_EQ(bitmap.Height(), 4);
  EXPECT_EQ(bitmap.Canvas()->Pixels(5, 3), test::ColorOf(Gradient(5, 3)));
  EXPECT_EQ(bitmap.Pixel(0, 0), test::ColorOf(Gradient(0, 0)));
}

TEST_F(BitmapFileTest, FilesThatCannotBeOpenedSayWhichAndLeaveTheBitmapAsItWas) {
  mkdir(Path("folder.bmp").c_str(), 0700);
  mkfifo(Path("fifo.bmp").c_str(), 0600);  // opening must not wait for a writer
  test::WriteFile(Path("bad.bmp"), {'B', 'M', 1, 2, 3});
  TBitmap bitmap;
  bitmap.SetWidth(2);
  bitmap.SetHeight(1);
  for (const char* name : {"missing.bmp", "folder.bmp", "fifo.bmp"}) {
    try {
      bitmap.LoadFromFile(Path(name));
      ADD_FAILURE() << name;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "Cannot open file " + Path(name));
    }
  }
  EXPECT_THROW(bitmap.LoadFromFile(Path("bad.bmp")), EInvalidGraphic);
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.Height(), 1);
}

TEST(Bitmap, ResizingKeepsThePixelsInsideAndMakesNewOnesWhite) {
  TBitmap bitmap;
  bitmap.SetHeight(2);
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetWidth(2);
  EXPECT_EQ(bitmap.Pixel(1, 1), clWhite);
  bitmap.SetPixel(0, 0, clRed);
  bitmap.SetPixel(1, 1, clBlue);
  bitmap.SetWidth(3);
  bitmap.SetHeight(1);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 1);
  EXPECT_EQ(bitmap.Pixel(0, 0), clRed);
  EXPECT_EQ(bitmap.Pixel(2, 0), clWhite);
}

TEST(Bitmap, TextOnTheCanvasFillsItsExtentInWindowTextOnWhite) {
  InitApplication(0, nullptr);
  TBitmap tile;
  const std::string text = "   It's time to upgrade from BETA   ";
  const TSize extent = tile.Canvas()->TextExtent(text);
  const QFontMetrics metrics(QApplication::font());
  EXPECT_EQ(extent.cy, metrics.height());
  EXPECT_GT(extent.cx, extent.cy * 10);
  tile.SetHeight(extent.cy);
  tile.SetWidth(extent.cx);
  for (int x = 0; x < extent.cx; ++x) tile.SetPixel(x, 0, clRed);  // covered by the text's box
  tile.Canvas()->TextOut(0, 0, text);
  const QColor ink = QApplication::palette().color(QPalette::WindowText);
  const TColor inkColour = RGBColor(ink.red(), ink.green(), ink.blue());
  int inked = 0;
  for (int y = 0; y < extent.cy; ++y)
    for (int x = 0; x < extent.cx; ++x) {
      const TColor c = tile.Pixel(x, y);
      ASSERT_TRUE(c == clWhite || c == inkColour) << x << "," << y << ": " << std::hex << c;
      inked += c == inkColour;
    }
  EXPECT_GT(inked, 50);
  EXPECT_EQ(tile.Pixel(0, 0), clWhite);  // the leading blanks
  // Text written past the right edge is cut off.
  tile.Canvas()->TextOut(extent.cx - 3, 0, "W");
  EXPECT_EQ(tile.Width(), extent.cx);
}

}  // namespace
}  // namespace vcl

// Colours, points and rectangles, and pictures: bitmaps (button glyphs, pictures read
// from files, text drawn on a canvas) and icons. Plain pixel stores; the platform turns
// them into images.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/sysutils.h"

namespace vcl {

// 0x00BBGGRR, or a system colour (high byte 0xFF) that follows the desktop's palette.
using TColor = std::int32_t;

constexpr TColor RGBColor(int R, int G, int B) {
  return static_cast<TColor>((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16));
}

inline constexpr TColor clBlack = RGBColor(0, 0, 0);
inline constexpr TColor clMaroon = RGBColor(128, 0, 0);
inline constexpr TColor clGreen = RGBColor(0, 128, 0);
inline constexpr TColor clNavy = RGBColor(0, 0, 128);
inline constexpr TColor clGray = RGBColor(128, 128, 128);
inline constexpr TColor clSilver = RGBColor(192, 192, 192);
inline constexpr TColor clRed = RGBColor(255, 0, 0);
inline constexpr TColor clLime = RGBColor(0, 255, 0);
inline constexpr TColor clYellow = RGBColor(255, 255, 0);
inline constexpr TColor clBlue = RGBColor(0, 0, 255);
inline constexpr TColor clWhite = RGBColor(255, 255, 255);
// System colours.
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010u);
inline constexpr TColor clBtnHighlight = static_cast<TColor>(0xFF000014u);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
inline constexpr TColor clActiveCaption = static_cast<TColor>(0xFF000002u);
inline constexpr TColor clCaptionText = static_cast<TColor>(0xFF000009u);
// A pixel that lets what lies behind show through.
inline constexpr TColor clNone = 0x1FFFFFFF;

struct TPoint {
  int x = 0;
  int y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

struct TSize {
  int cx = 0;
  int cy = 0;
  bool operator==(const TSize&) const = default;
};

// A picture file that cannot be read as a picture.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

// A picture as rows of TColor pixels, row 0 at the top.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Resizing clears the picture to clNone.
  void SetSize(int AWidth, int AHeight);
  TColor Pixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor Color);

  // Draws the picture from text: one string per row, one character per pixel, each
  // character looked up in Palette; a character not in it is clNone.
  void LoadFromRows(const std::vector<std::string>& Rows,
                    const std::vector<std::pair<char, TColor>>& Palette);

 protected:
  // Takes Pixels (AWidth x AHeight, rows top to bottom) as the picture.
  void Assign(int AWidth, int AHeight, std::vector<TColor> Pixels);
  // Changes the size, keeping the pixels that stay inside; new pixels are Fill.
  void Resize(int AWidth, int AHeight, TColor Fill);

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<TColor> FPixels;
};

class TBitmap;

// Drawing on a bitmap in the canvas's default state: the application's default font in
// the window-text colour on an opaque white background.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& ABitmap) : FBitmap(ABitmap) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The width and height Text takes when written.
  TSize TextExtent(const std::string& Text) const;
  // Writes Text with its top-left corner at (X, Y), filling its extent with the
  // background first; what falls outside the bitmap is cut off.
  void TextOut(int X, int Y, const std::string& Text);
  // One pixel's colour; clNone outside the bitmap.
  TColor Pixels(int X, int Y) const;

 private:
  TBitmap& FBitmap;
};

// A bitmap; drawn as a glyph, the colour of its bottom-left pixel is see-through.
class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap& Other) : TGraphic(Other) {}
  TBitmap& operator=(const TBitmap& Other);
  ~TBitmap() override;

  // Reads a BMP file. EFOpenError ("Cannot open file %s") when it cannot be opened,
  // EReadError when reading fails, EInvalidGraphic when it is not a valid bitmap,
  // EOutOfResources when it is too large; the bitmap is unchanged then.
  void LoadFromFile(const std::string& FileName);
  // Resizing keeps the pixels that stay inside; new pixels are white.
  void SetWidth(int Value) { Resize(Value, Height(), clWhite); }
  void SetHeight(int Value) { Resize(Width(), Value, clWhite); }
  TCanvas* Canvas();

 private:
  std::unique_ptr<TCanvas> FCanvas;  // made on first use
};

// An icon; clNone pixels are see-through.
class TIcon : public TGraphic {};

}  // namespace vcl

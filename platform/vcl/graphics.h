// Colours, points and rectangles, and the two pictures the program builds in: bitmaps
// (button glyphs) and icons. Plain pixel stores; the platform turns them into images.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<TColor> FPixels;
};

// A bitmap; drawn as a glyph, the colour of its bottom-left pixel is see-through.
class TBitmap : public TGraphic {};

// An icon; clNone pixels are see-through.
class TIcon : public TGraphic {};

}  // namespace vcl

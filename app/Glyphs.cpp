// Small pixel drawings, 17 x 17 like the buttons that show them.
#include "app/Glyphs.h"

namespace {

constexpr int kSize = 17;

vcl::TBitmap Blank(int width) {
  vcl::TBitmap bitmap;
  bitmap.SetSize(width, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, vcl::clBtnFace);
  return bitmap;
}

void Fill(vcl::TBitmap& bitmap, int left, int top, int right, int bottom, vcl::TColor color) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) bitmap.SetPixel(x, y, color);
}

}  // namespace

vcl::TBitmap OptionsGlyph() {
  // Three slider knobs at different heights.
  vcl::TBitmap bitmap = Blank(kSize);
  for (int i = 0; i < 3; ++i) {
    const int x = 3 + i * 5;
    Fill(bitmap, x + 1, 3, x + 2, 14, vcl::clGray);
    const int knob = 5 + ((i * 4) % 7);
    Fill(bitmap, x, knob, x + 3, knob + 2, vcl::clBlack);
  }
  return bitmap;
}

vcl::TBitmap MinimizeGlyph() {
  vcl::TBitmap bitmap = Blank(2 * kSize);
  for (int glyph = 0; glyph < 2; ++glyph) {
    const int shift = glyph;  // the held-down picture sits one pixel lower and right
    Fill(bitmap, glyph * kSize + 4 + shift, 11 + shift, glyph * kSize + 12 + shift, 13 + shift,
         vcl::clBlack);
  }
  return bitmap;
}

vcl::TBitmap CloseGlyph() {
  vcl::TBitmap bitmap = Blank(kSize);
  for (int i = 0; i < 9; ++i) {
    Fill(bitmap, 4 + i, 4 + i, 6 + i, 5 + i, vcl::clBlack);
    Fill(bitmap, 11 - i, 4 + i, 13 - i, 5 + i, vcl::clBlack);
  }
  return bitmap;
}

vcl::TIcon ProgramIcon() {
  // Six level bars rising from left to right on a dark square.
  constexpr int kIcon = 32;
  vcl::TIcon icon;
  icon.SetSize(kIcon, kIcon);
  for (int y = 0; y < kIcon; ++y)
    for (int x = 0; x < kIcon; ++x) icon.SetPixel(x, y, vcl::RGBColor(32, 40, 56));
  for (int k = 0; k < 6; ++k) {
    const int left = 3 + k * 4 + k / 2, top = 24 - k * 3;
    for (int y = top; y < 28; ++y)
      for (int x = left; x < left + 3; ++x) icon.SetPixel(x, y, vcl::RGBColor(96, 200, 120));
  }
  return icon;
}

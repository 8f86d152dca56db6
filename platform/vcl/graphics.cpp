#include "platform/vcl/graphics.h"

#include <algorithm>

namespace vcl {

void TGraphic::SetSize(int AWidth, int AHeight) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  FPixels.assign(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight), clNone);
}

TColor TGraphic::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return clNone;
  return FPixels[static_cast<std::size_t>(Y * FWidth + X)];
}

void TGraphic::SetPixel(int X, int Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  FPixels[static_cast<std::size_t>(Y * FWidth + X)] = Color;
}

void TGraphic::LoadFromRows(const std::vector<std::string>& Rows,
                            const std::vector<std::pair<char, TColor>>& Palette) {
  std::size_t width = 0;
  for (const auto& row : Rows) width = std::max(width, row.size());
  SetSize(static_cast<int>(width), static_cast<int>(Rows.size()));
  for (std::size_t y = 0; y < Rows.size(); ++y) {
    for (std::size_t x = 0; x < Rows[y].size(); ++x) {
      const auto it = std::find_if(Palette.begin(), Palette.end(),
                                   [&](const auto& entry) { return entry.first == Rows[y][x]; });
      if (it != Palette.end()) SetPixel(static_cast<int>(x), static_cast<int>(y), it->second);
    }
  }
}

}  // namespace vcl

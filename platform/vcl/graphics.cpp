/*
 * Pictures are one row-major vector of TColor, replaced together with its width and height
 * whenever the size changes. File loading and Resize build the new pixels first and hand them over
 * through Assign. Text is rendered by Qt into a temporary image and copied through SetPixel, which
 * does the clipping.
 */
#include "platform/vcl/graphics.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "platform/vcl/bmp_file.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl {

void TGraphic::SetSize(int AWidth, int AHeight) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  FPixels.assign(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight), clNone);
}

// The index is Y * FWidth + X, so in a picture 4 wide (1, 2) is element 9. The X check matters as
// much as the Y check: X = 4 would otherwise read the start of the next row.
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
  // The longest row sets the width; shorter rows keep clNone on the right. Rows "ab" and "a" give
  // a 2 x 2 picture whose (1, 1) stays clNone. If Palette lists a character twice, the first entry
  // wins.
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

// Pixels must hold exactly AWidth * AHeight entries, since Pixel and SetPixel check only against
// the width and height.
void TGraphic::Assign(int AWidth, int AHeight, std::vector<TColor> Pixels) {
  FWidth = AWidth;
  FHeight = AHeight;
  FPixels = std::move(Pixels);
}

void TGraphic::Resize(int AWidth, int AHeight, TColor Fill) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  std::vector<TColor> pixels(static_cast<std::size_t>(AWidth) * static_cast<std::size_t>(AHeight),
                             Fill);
  // Rows are copied one by one because the row length may change. From 3 x 2 to 2 x 4, source rows
  // start at 0 and 3, target rows at 0 and 2, and rows 2 and 3 keep Fill.
  const int keepWidth = std::min(AWidth, FWidth);
  for (int y = 0; y < std::min(AHeight, FHeight); ++y)
    std::copy_n(FPixels.begin() + static_cast<std::ptrdiff_t>(y) * FWidth, keepWidth,
                pixels.begin() + static_cast<std::ptrdiff_t>(y) * AWidth);
  Assign(AWidth, AHeight, std::move(pixels));
}

// ---- TBitmap ----

TBitmap& TBitmap::operator=(const TBitmap& Other) {
  TGraphic::operator=(Other);  // the canvas stays this bitmap's
  return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& FileName) {
  // ReadFile finishes before Assign touches the bitmap, so an exception leaves the old picture in
  // place.
  bmp::Picture picture = bmp::ReadFile(FileName);
  Assign(picture.width, picture.height, std::move(picture.pixels));
}

TCanvas* TBitmap::Canvas() {
  // The bitmap owns the canvas, which refers to the bitmap rather than its pixels and so stays
  // usable after a resize or load.
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return FCanvas.get();
}

// ---- TCanvas ----

namespace {

// The default font, drawn without smoothing as the class library's screen font is: each
// pixel is text or background.
QFont CanvasFont() {
  QFont font = QApplication::font();
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

TSize TCanvas::TextExtent(const std::string& Text) const {
  const QFontMetrics metrics(CanvasFont());
  return {metrics.horizontalAdvance(QString::fromStdString(Text)), metrics.height()};
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  const TSize extent = TextExtent(Text);
  if (extent.cx <= 0 || extent.cy <= 0) return;
  QImage image(extent.cx, extent.cy, QImage::Format_RGB32);
  image.fill(detail::ToQColor(clWhite));
  {
    QPainter painter(&image);
    const QFont font = CanvasFont();
    painter.setFont(font);
    painter.setPen(detail::ToQColor(clWindowText));
    // drawText takes the baseline, so the ascent puts the top of the text at row 0.
    painter.drawText(0, QFontMetrics(font).ascent(), QString::fromStdString(Text));
  }
  // QRgb keeps red in the high colour byte and TColor in the low one, so the channels are
  // repacked: 0xFFFF0000 becomes 0x000000FF.
  for (int y = 0; y < extent.cy; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < extent.cx; ++x)
      FBitmap.SetPixel(X + x, Y + y, RGBColor(qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
  }
}

TColor TCanvas::Pixels(int X, int Y) const {
  return FBitmap.Pixel(X, Y);
}

}  // namespace vcl

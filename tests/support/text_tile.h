// A line of text drawn straight with Qt as the class library's canvas draws it: the
// application font without antialiasing, window text on white, the box from the font's
// metrics. Made without the canvas, so a test can check what the canvas put somewhere.
#pragma once

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <cstdint>
#include <string>

namespace test {

class TextTile {
 public:
  explicit TextTile(const std::string& text) {
    QFont font = QGuiApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const QString line = QString::fromStdString(text);
    image_ = QImage(metrics.horizontalAdvance(line), metrics.height(), QImage::Format_RGB32);
    image_.fill(Qt::white);
    QPainter painter(&image_);
    painter.setFont(font);
    painter.setPen(QGuiApplication::palette().color(QPalette::WindowText));
    painter.drawText(0, metrics.ascent(), line);
  }

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // 0x00BBGGRR, as the class library keeps colours.
  std::uint32_t Pixel(int x, int y) const {
    const QRgb c = image_.pixel(x, y);
    return std::uint32_t(qRed(c)) | std::uint32_t(qGreen(c)) << 8 | std::uint32_t(qBlue(c)) << 16;
  }
  // How many pixels the text's strokes cover.
  int Inked() const {
    int inked = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) inked += Pixel(x, y) != 0xFFFFFF;
    return inked;
  }

 private:
  QImage image_;
};

}  // namespace test

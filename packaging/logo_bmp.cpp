// Build-time helper for the banner picture Tarnwick ships.
//   logo_bmp PNG BMP      writes the picture in PNG as a BMP with a palette
//   logo_bmp --check BMP  reads BMP with the program's own reader, prints its size
#include <QImage>
#include <cstdio>
#include <exception>
#include <string_view>

#include "platform/vcl/bmp_file.h"

namespace {

int Check(const char* FileName) {
  try {
    const vcl::bmp::Picture picture = vcl::bmp::ReadFile(FileName);
    std::printf("%dx%d\n", picture.width, picture.height);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "logo_bmp: %s: %s\n", FileName, error.what());
    return 1;
  }
}

int Convert(const char* From, const char* To) {
  QImage image(QString::fromLocal8Bit(From));
  if (image.isNull()) {
    std::fprintf(stderr, "logo_bmp: cannot read %s\n", From);
    return 1;
  }
  // The icon has a handful of flat colours: a palette holds them exactly, in 8 bits a
  // pixel or fewer (Qt picks the fewest that hold them).
  image = image.convertToFormat(QImage::Format_RGB32)
              .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  if (!image.save(QString::fromLocal8Bit(To), "BMP")) {
    std::fprintf(stderr, "logo_bmp: cannot write %s\n", To);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--check") return Check(argv[2]);
  if (argc == 3 && argv[1][0] != '-') return Convert(argv[1], argv[2]);
  std::fprintf(stderr, "usage: logo_bmp PNG BMP | logo_bmp --check BMP\n");
  return 2;
}

// Bitmap files made by tests: a picture given as a colour per pixel, written in one of
// the common BMP layouts.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// 0x00BBGGRR, as the class library keeps colours.
inline std::int32_t ColorOf(Rgb c) {
  return c.r | c.g << 8 | c.b << 16;
}

class BmpBytes {
 public:
  std::vector<std::uint8_t> bytes;

  void U8(unsigned v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void U16(unsigned v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// A BITMAPINFOHEADER file. Bits 24 or 32 store Pixel directly; 8 stores palette
// indices, Pixel's red channel being the index into Palette. Height < 0 is top-down.
inline std::vector<std::uint8_t> MakeBmp(int Width, int Height, int Bits,
                                         const std::function<Rgb(int, int)>& Pixel,
                                         const std::vector<Rgb>& Palette = {}) {
  const int rows = Height < 0 ? -Height : Height;
  const std::uint32_t stride = ((Width * Bits + 31) / 32) * 4;
  const std::uint32_t paletteBytes = Bits <= 8 ? static_cast<std::uint32_t>(Palette.size()) * 4 : 0;
  const std::uint32_t offBits = 14 + 40 + paletteBytes;
  BmpBytes out;
  out.U8('B');
  out.U8('M');
  out.U32(offBits + stride * rows);
  out.U32(0);
  out.U32(offBits);
  out.U32(40);
  out.U32(static_cast<std::uint32_t>(Width));
  out.U32(static_cast<std::uint32_t>(Height));
  out.U16(1);
  out.U16(Bits);
  out.U32(0);  // no compression
  out.U32(stride * rows);
  out.U32(2835);
  out.U32(2835);
  out.U32(Bits <= 8 ? static_cast<std::uint32_t>(Palette.size()) : 0);
  out.U32(0);
  for (const Rgb& c : Palette) {
    out.U8(c.b);
    out.U8(c.g);
    out.U8(c.r);
    out.U8(0);
  }
  for (int row = 0; row < rows; ++row) {
    const int y = Height < 0 ? row : rows - 1 - row;
    const std::size_t start = out.bytes.size();
    for (int x = 0; x < Width; ++x) {
      const Rgb c = Pixel(x, y);
      if (Bits == 8) {
        out.U8(c.r);
        continue;
      }
      out.U8(c.b);
      out.U8(c.g);
      out.U8(c.r);
      if (Bits == 32) out.U8(0xFF);
    }
    while (out.bytes.size() - start < stride) out.U8(0);
  }
  return out.bytes;
}

inline void WriteFile(const std::string& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace test

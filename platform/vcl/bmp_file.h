// Reading Windows bitmap (BMP) files: 1, 4, 8 (plain or run-length encoded), 16, 24
// and 32 bits per pixel, bottom-up or top-down. The bytes come from outside, so every
// size and offset is checked before it is used.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"

namespace vcl::bmp {

// The most pixels a bitmap may have (4096 x 4096); larger ones are refused before
// anything is allocated for them.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<TColor> pixels;  // rows top to bottom
};

// Decodes a whole file's bytes. Throws EInvalidGraphic for anything that is not a
// bitmap this reader knows or that ends early, EOutOfResources for one too large.
Picture Decode(std::span<const std::uint8_t> Bytes);

// Reads and decodes a file. Throws EFOpenError ("Cannot open file %s") when it cannot
// be opened or is not a regular file, EReadError when reading fails, then as Decode.
Picture ReadFile(const std::string& FileName);

}  // namespace vcl::bmp

// The order in which the banner dissolves its logo in, cut down to the pixels that
// land on the screen.
#pragma once

#include <cstdint>
#include <vector>

// Part of a logo in its own pixels: columns X0..X1-1 of rows Y0..Y1-1.
struct LogoPart {
  std::int32_t X0 = 0;
  std::int32_t Y0 = 0;
  std::int32_t X1 = 0;
  std::int32_t Y1 = 0;
};

// Shuffles the numbers 0..w*h-1 (pixel (x, y) is y*w + x) as the banner does: each
// entry i in turn is exchanged with entry Random(w*h). Answers the numbers of the
// pixels inside Visible, in their shuffled order. Always draws w*h numbers from the
// generator, however little is visible, so every later draw stays where it was.
std::vector<std::int32_t> DissolveOrder(std::int32_t Width, std::int32_t Height,
                                        const LogoPart& Visible);

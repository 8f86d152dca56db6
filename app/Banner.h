// The upgrade banner: the logo dissolved in at the centre of the screen, the rest of
// the screen covered with the upgrade text.
#pragma once

#include "platform/vcl/graphics.h"

inline constexpr char kBannerText[] = "   It's time to upgrade from BETA   ";
inline constexpr char kBannerLogo[] = "logo.bmp";
// Each tick shows the banner when a draw of Random(kBannerOdds) gives kBannerHit.
inline constexpr int kBannerOdds = 36000;
inline constexpr int kBannerHit = 333;

// Draws the whole banner straight onto the screen; the logo is read from the current
// directory. A logo that cannot be read raises the class library's exception before
// anything is drawn.
void DrawBanner();

// The banner text once, on a bitmap as large as its extent.
void MakeBannerTile(vcl::TBitmap& Tile);

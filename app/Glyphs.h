// The program's own pictures: the title strip's button glyphs and the program icon.
#pragma once

#include "platform/vcl/graphics.h"

vcl::TBitmap OptionsGlyph();
// Two glyphs side by side: the button up, and held down.
vcl::TBitmap MinimizeGlyph();
vcl::TBitmap CloseGlyph();
vcl::TIcon ProgramIcon();

// Keeping the title strip within reach: a window stored on a monitor that is gone
// since has no other way back onto the screen.
#pragma once

#include "platform/desktop/multimon.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"

// The least move that puts the whole title strip (screen coordinates) on the monitor
// nearest to it, when no part of the strip is on any monitor; (0, 0) otherwise.
vcl::TPoint TitleStripShift(const RECT& Strip);

// Moves Form by that much for its title strip, a control across the top of its client
// area.
void KeepTitleStripReachable(vcl::TForm& Form, const vcl::TControl& TitleStrip);

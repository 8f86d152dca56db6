// Finding a control of the mixer component's tree by its line and type.
#pragma once

#include <gtest/gtest.h>

#include "mixer/AMixer.h"

namespace alsa_test {

// The identifier of the first control of this type on source line conn of destination
// dest (conn -1: the destination line itself).
inline DWORD ControlIdOf(const TAudioMixer& mixer, int dest, int conn, DWORD type) {
  const TMixerDestination* destination = mixer.Topology()->Items(dest);
  const TMixerControls& controls =
      conn < 0 ? destination->Controls() : destination->Connections().Items(conn)->Controls();
  for (int i = 0; i < controls.Count(); ++i)
    if (controls.Items(i)->dwControlType == type) return controls.Items(i)->dwControlID;
  ADD_FAILURE() << "no such control";
  return 0;
}

}  // namespace alsa_test

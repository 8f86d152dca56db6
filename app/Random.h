// The program's one random generator: a 32-bit linear congruential state that starts
// at 0 on every run, so the same draws come in the same order each time.
#pragma once

#include <cstdint>

// The generator's state; 0 when the program starts.
std::uint32_t RandomState();
void SetRandomState(std::uint32_t State);

// Advances the state, then answers a number in 0..Range-1 (the high half of
// state * Range). Range must be positive.
std::int32_t Random(std::int32_t Range);

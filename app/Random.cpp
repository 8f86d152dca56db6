/*
 * Draws repeatable numbers from one shared state.
 */
#include "app/Random.h"

namespace {

std::uint32_t state = 0;

}  // namespace

std::uint32_t RandomState() {
  return state;
}

void SetRandomState(std::uint32_t State) {
  state = State;
}

[[gnu::hot]] std::int32_t Random(std::int32_t Range) {
  state = state * 134775813u + 1u;  // wraps modulo 2^32
  // Widened to 64 bits before multiplying; state 1 gives 0 for any positive Range.
  return static_cast<std::int32_t>(
      (static_cast<std::uint64_t>(state) * static_cast<std::uint32_t>(Range)) >> 32);
}

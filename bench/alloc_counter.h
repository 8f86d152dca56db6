// Counts heap allocations made through operator new, so a benchmark can show how many
// allocations one call makes.
#pragma once

#include <cstddef>

namespace bench {
std::size_t AllocationCount();
}

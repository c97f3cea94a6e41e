// Numbers as the deck prints them: 32-bit signed values that wrap around, as
// the solver's own numbering does (an index of 2147483647 prints as asterisks).
#pragma once

#include <cstdint>

namespace mkdeck {

// a + b in 32-bit signed arithmetic, wrapping around.
inline int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The deck's number of a node stored with 0-based index `index`.
inline int32_t node_number(int32_t index) { return add_wrapping(index, 1); }

}  // namespace mkdeck

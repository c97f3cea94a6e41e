#include "deck/link_code.h"

namespace mkdeck {

// Unsigned arithmetic wraps where the signed sum would overflow.
int32_t pack_link_code(const int32_t dof[6]) {
  static constexpr uint32_t kPlace[6] = {100000u, 10000u, 1000u, 100u, 10u, 1u};
  uint32_t code = 0;
  for (int k = 0; k < 6; ++k) code += static_cast<uint32_t>(dof[k]) * kPlace[k];
  return static_cast<int32_t>(code);
}

}  // namespace mkdeck

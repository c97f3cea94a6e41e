// The six-digit code of a link, packed from its six dof flags.
#pragma once

#include <cstdint>

namespace mkdeck {

// f1*100000 + f2*10000 + f3*1000 + f4*100 + f5*10 + f6, in 32-bit signed
// arithmetic that wraps on overflow. Flags 0 or 1 give the flags as the code's
// six digits; other flags carry into their neighbours through the plain sum.
int32_t pack_link_code(const int32_t dof[6]);

}  // namespace mkdeck

// binp box N OUT [--v1]: a box model of any size (tools/box_model.h), written
// as `binp build` writes its file, to try the tools on.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mkdeck::binp {

// The largest N: 6 N^3 solids stay an int32 count.
inline constexpr int kLargestBox = 700;

// `operands`: what follows "box". The exit status.
int run_box(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

}  // namespace mkdeck::binp

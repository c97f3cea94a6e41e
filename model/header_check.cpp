#include "model/header_check.h"

#include <cstring>

namespace mkdeck {

bool has_magic_prefix(const void* bytes, size_t n) {
  return n >= layout::kMagicPrefixLength && std::memcmp(bytes, layout::kMagicPrefix, layout::kMagicPrefixLength) == 0;
}

HeaderCheck check_header(const void* bytes, size_t n) {
  HeaderCheck check;
  if (n < kMagicBytes || !has_magic_prefix(bytes, kMagicBytes)) return check;
  if (n < kHeaderCheckBytes) {
    check.result = HeaderCheck::kNoDialect;
    return check;
  }
  const auto* b = static_cast<const unsigned char*>(bytes) + layout::kSolverTypeOffset;
  const uint32_t bits = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  check.result = HeaderCheck::kReadable;
  check.solver_type = static_cast<int32_t>(bits);
  return check;
}

void set_default_magic(char (&magic)[8]) {
  std::memset(magic, 0, sizeof magic);
  std::memcpy(magic, layout::kMagicPrefix, layout::kMagicPrefixLength);
}

}  // namespace mkdeck

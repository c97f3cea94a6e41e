/*
 * Judges a buffer by its first bytes: the magic prefix first, then, if enough bytes follow, the
 * little-endian dialect word at its fixed offset.
 */
#include "model/header_check.h"

#include <cstring>

#include "base/packed.h"

namespace mkdeck {

bool has_magic_prefix(const void* bytes, size_t n) {
  return n >= layout::kMagicPrefixLength && std::memcmp(bytes, layout::kMagicPrefix, layout::kMagicPrefixLength) == 0;
}

HeaderCheck check_header(const void* bytes, size_t n) {
  HeaderCheck check;
  // Left as kNotModelFile, with solver_type 0.
  if (n < kMagicBytes || !has_magic_prefix(bytes, kMagicBytes)) return check;
  if (n < kHeaderCheckBytes) {
    check.result = HeaderCheck::kNoDialect;
    return check;
  }
  check.result = HeaderCheck::kReadable;
  check.solver_type = little_endian<int32_t>(static_cast<const std::byte*>(bytes) + layout::kSolverTypeOffset);
  return check;
}

void set_default_magic(char (&magic)[8]) {
  // Zeroed first, so every byte after the prefix is 0.
  std::memset(magic, 0, sizeof magic);
  std::memcpy(magic, layout::kMagicPrefix, layout::kMagicPrefixLength);
}

}  // namespace mkdeck

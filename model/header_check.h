// The check of a model file by its first bytes alone, as the driver makes it
// before it dispatches: the magic that opens the file, then the dialect word
// after it (model/layout.h places both). It reads from bytes in hand, so the
// driver, binp check and the loader decide alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/layout.h"

namespace mkdeck {

// Bytes the check reads: the magic and solver_type.
inline constexpr size_t kMagicBytes = 8;
inline constexpr size_t kHeaderCheckBytes = static_cast<size_t>(layout::kSolverTypeOffset) + 4;

struct HeaderCheck {
  enum Result {
    kNotModelFile,  // fewer bytes than the magic, or a magic that is not the model file's
    kNoDialect,     // the magic, but not the 4 bytes of solver_type after it
    kReadable,      // solver_type read, whatever its value (the caller decides on it)
  } result = kNotModelFile;
  int32_t solver_type = 0;
};

// The check of the first `n` bytes of a file (fewer than kHeaderCheckBytes
// when the file is that short).
HeaderCheck check_header(const void* bytes, size_t n);

// Whether the n bytes at `bytes` (the magic) start as a model file does.
bool has_magic_prefix(const void* bytes, size_t n);

// The magic of a model made in memory: the prefix, then zero bytes.
void set_default_magic(char (&magic)[8]);

}  // namespace mkdeck

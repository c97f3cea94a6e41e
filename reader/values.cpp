/*
 * Asks for huge pages behind a block, where MADV_HUGEPAGE exists, covering only the whole huge
 * pages inside it; elsewhere this does nothing.
 */
#include "reader/values.h"

#include <sys/mman.h>

#include <cstdint>

namespace mkdeck::reader::values_detail {

void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  // The whole huge pages within the block.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  // A block holding no whole huge page is left alone.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace mkdeck::reader::values_detail

#include "convert/pipelines.h"

namespace mkdeck {

int write_solv2(const char*, const char*, const char*) { return -1; }

}  // namespace mkdeck

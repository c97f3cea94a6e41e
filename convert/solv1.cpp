#include "convert/pipelines.h"

namespace mkdeck {

int write_solv1(const char*, const char*, const char*) { return -1; }

}  // namespace mkdeck

/*
 * Flushes a command's output; a failed write is reported on err and yields kExitFailure.
 */
#include "tools/binp/exit_status.h"

namespace mkdeck::binp {

int finish_output(int status, std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return status;
  err << "binp: cannot write to standard output\n";
  err.flush();
  return kExitFailure;
}

}  // namespace mkdeck::binp

/*
 * Rations the caller's check by the monotonic clock: the first ask calls it, later ones wait an
 * interval, and a stop answer sticks.
 */
#include "base/interruption.h"

#include <time.h>

namespace mkdeck {

bool Interruption::requested() {
  if (stopped_) return true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  if (ns < next_ns_) return false;
  next_ns_ = ns + interval_ns_;
  stopped_ = check_(context_);
  return stopped_;
}

}  // namespace mkdeck

// A caller's request that a run stop before its end: a Python caller's pending
// signal (Ctrl-C). The command line never makes one. A run asks at its
// cancellation points, always on its calling thread: each block of the deck
// that goes to the file (a chunk of cards handed over included), between the
// stages of a conversion, and between the slices of the longer steps done on
// the calling thread. The caller's check is called at most once per interval
// (20 ms), however often the run asks; once it has said stop, every later
// question has that answer without it.
//
// A run that stops ends as a killed run would, but closed cleanly: the deck
// holds whole cards and no END card, and no message follows (the caller knows
// why it stopped).
#pragma once

#include <cstdint>

namespace mkdeck {

class Interruption {
 public:
  // `check(context)` says whether to stop; it runs on the run's calling
  // thread, at most once per `interval_ns` (a test may ask at every point).
  using Check = bool (*)(void* context);
  static constexpr int64_t kIntervalNs = 20'000'000;  // 20 ms

  Interruption(Check check, void* context, int64_t interval_ns = kIntervalNs)
      : check_(check), context_(context), interval_ns_(interval_ns) {}

  // Whether the run is to stop now.
  bool requested();
  // Whether it has been told to stop.
  bool happened() const { return stopped_; }

 private:
  Check check_;
  void* context_;
  int64_t interval_ns_;
  int64_t next_ns_ = 0;  // when the check is called next
  bool stopped_ = false;
};

// Whether the run of `interruption` (none: never) is to stop now.
inline bool stop_requested(Interruption* interruption) {
  return interruption != nullptr && interruption->requested();
}

}  // namespace mkdeck

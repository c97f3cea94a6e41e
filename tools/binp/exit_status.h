// binp's exit statuses, which every command answers with, and the end of a
// command's output. binp check's report (check.h: write_check), which the
// Python module gives as data too, answers with them as well.
//
// Exit status: 0 done; 1 done with warnings (or, for diff, decks that
// differ); 2 a usage error, an input that cannot be used, or any other
// failure.
#pragma once

#include <ostream>

namespace mkdeck::binp {

inline constexpr int kExitOk = 0;
inline constexpr int kExitWarnings = 1;
inline constexpr int kExitFailure = 2;

// The end of a command that wrote to `out`: `status` when every write and the
// final flush went through, otherwise kExitFailure after saying so on `err`.
int finish_output(int status, std::ostream& out, std::ostream& err);

}  // namespace mkdeck::binp

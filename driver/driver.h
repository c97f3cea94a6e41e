// The driver: chooses the names, starts the log, checks the model file's header,
// dispatches to the pipeline of the dialect and turns the outcome into the
// process exit status (0 or -1).
#pragma once

#include <string>

#include "convert/pipeline_common.h"

namespace mkdeck {

// The program: argv as the command line gives it; the run's options from the
// environment (MKDECK_THREADS), its messages to the log file or the standard
// error stream.
int run_mkdeck(int argc, const char* const* argv);

// The same with the run's options given, and, with `collected`, the text
// meant for the standard error stream appended to it instead (a conversion
// inside a library caller, side by side with others). `into_log_file`, when
// given, tells whether the run's messages all went into its log file (a
// file's name, not another run's, and no message lost); otherwise they, or
// what tells of them, are in `collected`.
int run_mkdeck(int argc, const char* const* argv, const RunOptions& options, std::string* collected,
               bool* into_log_file = nullptr);

// The options the program takes from its environment: the threads
// MKDECK_THREADS holds (environment_threads(), base/workers.h: a positive
// count, at most kMaxThreads; 0, the default, for anything else).
RunOptions options_from_environment();

}  // namespace mkdeck

// The driver: chooses the names, starts the log, checks the model file's header,
// dispatches to the pipeline of the dialect and turns the outcome into the
// process exit status (0 or -1).
#pragma once

namespace mkdeck {

int run_mkdeck(int argc, const char* const* argv);

}  // namespace mkdeck

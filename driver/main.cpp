// mkdeck's entry point. Two single arguments are answered here, before the
// driver runs: "--help" and "--version" print to standard output and exit 0.
// Every other command line (any other single argument too) goes to the driver
// unchanged, so its usage error, messages and exit statuses stay its own.

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "mkdeck_version.h"

namespace {

constexpr const char* kHelp =
    "mkdeck: converts a model file (.BINP) into the solver's input deck\n"
    "\n"
    "usage: mkdeck                            EXEC.BINP -> EXEC.INP, messages in mkdeck.log\n"
    "       mkdeck IN-FILE OUT-FILE           messages on standard error\n"
    "       mkdeck IN-FILE OUT-FILE LOG-FILE  messages in LOG-FILE (a name of 2 or more characters)\n"
    "       mkdeck --help | --version\n"
    "\n"
    "The deck's dialect (V1 or V2) is the one the model file's header names.\n"
    "\n"
    "Environment:\n"
    "  MKDECK_THREADS  the threads a run renders cards on: digits only, 1 or more\n"
    "                  (1: no thread is started; above 16: 16). Unset, or any\n"
    "                  other value (empty, 0, a sign, a blank, a number above\n"
    "                  9223372036854775807): the CPUs the process may run on, at\n"
    "                  most 16. The deck, log and exit status are the same for any.\n"
    "\n"
    "Exit status: 0 when the deck was written completely (its last card is END),\n"
    "255 after any failure, whose reason the messages give. For a model file\n"
    "that mkdeck rejects, `binp check FILE` names the exact field at fault.\n"
    "See mkdeck(1) and binp(1).\n";

// Prints `text` on standard output: 0, or -1 (the program's failure status)
// when it cannot be written.
int print(const char* text) {
  const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (written) return 0;
  std::fputs("mkdeck: cannot write to standard output\n", stderr);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return print(kHelp);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return print("mkdeck " MKDECK_VERSION "\n");
  return mkdeck::run_mkdeck(argc, argv);
}

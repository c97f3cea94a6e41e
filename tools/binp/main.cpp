// binp: the companion tool for model files (see binp.h).

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "tools/binp/binp.h"
#include "tools/binp/output_file.h"

int main(int argc, char** argv) {
  // A write beyond the file-size limit fails like a full disk (EFBIG) and is
  // reported, instead of the signal ending the program with a partial file.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupt (Ctrl-C, kill, a closed terminal) leaves no temporary file.
  mkdeck::binp::remove_temporary_file_on_interrupt();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mkdeck::binp::run_binp(args, std::cout, std::cerr);
}

// binp: the companion tool for model files (see binp.h).

#include <iostream>
#include <string>
#include <vector>

#include "tools/binp/binp.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return mkdeck::binp::run_binp(args, std::cout, std::cerr);
}

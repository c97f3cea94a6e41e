// Writes binp(1) on standard output: build/tools/binp/binp_man_page > docs/man/binp.1

#include <iostream>

#include "tools/binp/binp.h"

int main() {
  mkdeck::binp::write_man_page(std::cout);
  std::cout.flush();
  return std::cout ? 0 : 1;
}

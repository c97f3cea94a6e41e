// Writes the bundled example models: examples/EXEC.BINP (V2) and
// examples/v1/EXEC.BINP (V1), small boxes that use every card family.
#include <cstdio>
#include <string>

#include "base/codes.h"
#include "model/model_file_writer.h"
#include "tools/box_model.h"

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "examples";
  struct Example {
    mkdeck::SolverType solver_type;
    std::string path;
  };
  for (const Example& e : {Example{mkdeck::SolverType::kV2, root + "/EXEC.BINP"},
                           Example{mkdeck::SolverType::kV1, root + "/v1/EXEC.BINP"}}) {
    mkdeck::Model model;
    if (mkdeck::make_box_model(2, mkdeck::code(e.solver_type), model) != 1 ||
        mkdeck::save_model(model, e.path.c_str()) != 1) {
      std::fprintf(stderr, "cannot write %s\n", e.path.c_str());
      return 1;
    }
    std::printf("%s\n", e.path.c_str());
  }
  return 0;
}

// Writes the seed corpora of the fuzz targets: model files of both dialects made
// by the model-file writer, from the test fixtures and small box models, with
// every card family present, and a few variants that reach other paths (no body
// block, no bodies, all solids rubber, long load tables, all eleven KUKAN slots,
// a pressure step without items).
//
//   seed_writer DIR   writes DIR/v1/*.binp and DIR/v2/*.binp
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/codes.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "tools/box_model.h"

namespace {

using mkdeck::Model;

struct Seed {
  std::string name;
  Model model;
};

Model box(int32_t n, int32_t solver_type) {
  Model m;
  mkdeck::init_model(m);
  if (mkdeck::make_box_model(n, solver_type, m) != 1) std::fprintf(stderr, "box %d failed\n", n);
  return m;
}

std::vector<Seed> seeds_of(int32_t solver_type) {
  using namespace mkdeck::test;
  std::vector<Seed> seeds;
  const Model sample = solver_type == mkdeck::code(mkdeck::SolverType::kV1) ? sample_v1_model() : sample_v2_model();
  seeds.push_back({"minimal", minimal_model(solver_type)});
  seeds.push_back({"sample", sample});
  seeds.push_back({"box1", box(1, solver_type)});
  seeds.push_back({"box2", box(2, solver_type)});

  Model no_bodies = sample;
  no_bodies.body_flag = 0;
  seeds.push_back({"sample-no-body-block", no_bodies});

  Model empty_body_block = sample;
  empty_body_block.nBody = 0;
  empty_body_block.bodies.clear();
  seeds.push_back({"sample-body-block-without-bodies", empty_body_block});

  Model rubber = sample;
  rubber.nRubb = rubber.nSolid;
  seeds.push_back({"sample-all-rubber", rubber});

  Model long_table = sample;
  std::vector<Point> points;
  for (int i = 0; i < 15; ++i) points.push_back({0.5 * i, 2.0 * i});
  add_load_step(long_table, make_load_step(mkdeck::code(mkdeck::LoadStepKind::kForce), points, {0, 1}));
  seeds.push_back({"sample-long-table", long_table});

  Model kukan = sample;
  while (kukan.nKukan < mkdeck::kKukanSlots) add_kukan(kukan, 0.25 * kukan.nKukan, kukan.nKukan + 1);
  seeds.push_back({"sample-eleven-kukan", kukan});

  Model empty_pressure = sample;
  add_load_step(empty_pressure, make_load_step(2, {{0.0, 1.0}}, {}));
  seeds.push_back({"sample-pressure-without-items", empty_pressure});
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_writer DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  int written = 0;
  for (const mkdeck::SolverType dialect : {mkdeck::SolverType::kV1, mkdeck::SolverType::kV2}) {
    const int32_t solver_type = mkdeck::code(dialect);
    const std::string sub = dir + (dialect == mkdeck::SolverType::kV1 ? "/v1" : "/v2");
    mkdir(sub.c_str(), 0755);
    for (const Seed& seed : seeds_of(solver_type)) {
      const std::string path = sub + "/" + seed.name + ".binp";
      if (mkdeck::save_model(seed.model, path.c_str()) != 1) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
    }
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}

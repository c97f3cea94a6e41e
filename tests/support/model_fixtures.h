// Readable builders of Models for tests, and a field-by-field comparison.
//
// The samples keep their values simple but different from column to column, so
// that a value printed in the wrong field shows. Write one to a file with
// save_model (model/model_file_writer.h) or take its bytes with model_file_bytes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/model.h"

namespace mkdeck::test {

using Point = std::pair<double, double>;  // (a, b) of a load-step or truss table
using Face = std::array<int32_t, 3>;      // three node indices

// All counts 0, control values 0, body_flag 0: the 280-byte file, with the
// default magic (model/header_check.h). Nothing given, made whole
// (empty_model, model/completion.h).
Model minimal_model(int32_t solver_type);

// V1 (solver_type 0). 8 nodes, the corners of a brick: node i + 2 (j + 2 k) at
// (10 + i, 20 + 2 j, 30 + 4 k), i, j, k in 0..1; 3 positively oriented solids
// (tetrahedra of the brick) of which the last 1 is rubber, 2 shells, 2 two-node gaps, no six-node gaps or trusses;
// every control value set (restart_flag 0, so CNTRL INIT); reserved_real 12.5;
// 4 KUKAN pairs; load steps of kinds 0, 1, 2, 3 and -1, each with points;
// 2 links; body_flag 1 with 2 node pairs, 2 bodies (the second with 0 faces)
// and 1 body pair.
Model sample_v1_model();

// V2 (solver_type 1). A box of 2 x 1 x 1 bricks: 12 nodes, each brick split into
// 6 tetrahedra numbered so that (b - a) x (c - a) . (d - a) > 0 (12 solids, the
// last 2 rubber); 2 shells, no two-node gaps, 2 six-node gaps, 2 trusses with 2
// truss tables (2 and 3 points); every control value set (restart_flag 1,
// cntr2_i5 1); 3 KUKAN pairs; 3 element groups with overlapping members (the
// second without shells); load steps of kinds 0, 1, 2 (pressure 4.5 on the 4
// nodes of the box's side x = 12) and 3; 2 links; body_flag 1 with 1 node pair,
// 2 bodies of 2 faces each and 1 body pair.
// Node n = i + 3 * (j + 2 * k) sits at (10 + i, 20 + 2 j, 30 + 4 k),
// i in 0..2, j and k in 0..1.
Model sample_v2_model();

// Records with their counts taken from what is given. make_load_step sizes the
// value arrays its kind holds in the file (six of nItem for kinds 0 and 1, one
// pressure value in item_val1 for kind 2, nItem of item_val1 for kind 3) with
// zeros; fill them afterwards.
LoadStep make_load_step(int32_t kind, const std::vector<Point>& points,
                        const std::vector<int32_t>& nodes);
Link make_link(const std::vector<int32_t>& nodes, const std::array<int32_t, 6>& dof);
ElementGroup make_group(int32_t tag, const std::vector<int32_t>& solids,
                        const std::vector<int32_t>& shells, const std::array<float, 3>& vel);

// Appends to a Model and keeps its counts in step (nLoadStep, nLink, nGroup,
// nTrussTable, nKukan, nNodePair, nBody, nBodyPair). Adding to the body block
// sets body_flag to 1 when it was 0.
void add_load_step(Model& m, LoadStep step);
void add_link(Model& m, Link link);
void add_group(Model& m, ElementGroup group);
void add_truss_table(Model& m, const std::vector<Point>& points);
void add_kukan(Model& m, double value, int32_t step);  // at most 11
void add_node_pair(Model& m, int32_t first, int32_t second);
void add_body(Model& m, int32_t id, const std::vector<Face>& faces);
void add_body_pair(Model& m, int32_t first, int32_t second, float r1, float r2);

// Sizes every array and list to what the Model's counts ask for in the file
// layout (arrays of absent blocks and of counts below 1 become empty), keeping
// the values held and filling new entries with 0. Records are sized by their
// own counts.
void size_arrays(Model& m);

// The file image of `m` (encode_model); an empty vector, and a test failure,
// when it cannot be encoded.
std::vector<uint8_t> model_file_bytes(const Model& m);

// Every field that the file images of the two Models hold, in file order (as
// the file layout lists them), compared byte for byte, so reals bit for bit.
// On a difference the failure names each differing value
// ("load_steps[2].item_val1[0]", ...), or the first field where the two
// layouts part (a count that differs).
::testing::AssertionResult same_model(const Model& expected, const Model& actual);

}  // namespace mkdeck::test

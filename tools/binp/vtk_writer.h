// The mesh of a Model, its boundary triangles and its loads as a VTK XML
// UnstructuredGrid file (.vtu), for viewing in ParaView.
//
// Points are the nodes (node_xyz, Float32). Cells, in this order: solids
// (VTK_TETRA), shells (VTK_TRIANGLE), two-node gaps (VTK_LINE), six-node gaps
// (VTK_WEDGE), trusses (VTK_LINE), then the boundary triangles that
// extract_surface finds over all solids (VTK_TRIANGLE). The cell data and the
// load steps' arrays are those every VTU file of binp has (tools/binp/vtu_file.h),
// from the model:
//   element_kind      rubber for the last nRubb solids (in either dialect)
//   element_number    the element's number as the deck numbers it
//   group             the last element group that lists the solid or shell
//   propt_code1/2     solid_code1/2, shell_code1/2; truss_code as code1
//   pressure_step_N   for each load step N (1-based, file order) that is a
//                     pressure: 1 on the boundary triangles it selects
// Point data: "node_number", the node's 1-based number as the deck prints it,
// then the arrays of each load step N (1-based, file order), from its items
// and its value arrays as the file holds them for its kind; a step of another
// kind (negative) has its node counts only. Items naming a node outside the
// node range are left out.
//
// A cell with a node index outside 0..nNodes-1 is left out (and counted).
// The data is appended raw (header_type UInt64, little-endian).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "model/model.h"
#include "tools/binp/output_file.h"

namespace mkdeck::binp {

struct VtuSummary {
  int64_t points = 0;
  int64_t cells = 0;           // written, boundary triangles included
  int64_t faces = 0;           // boundary triangles written
  int64_t skipped_cells = 0;   // left out for node indices out of range
  int64_t boundary_faces = 0;  // found by extract_surface (written or not)
  int64_t pressure_steps = 0;
  bool to_standard_output = false;  // the file is where standard output goes
};

// 1 written; -1 with `error` set when `path` is the same file as one of
// `inputs` (nothing written), or when the surface extraction or the file
// failed.
int write_model_vtu(const Model& m, const std::string& path, std::span<const InputFile> inputs, VtuSummary& summary,
                    std::string& error);

}  // namespace mkdeck::binp

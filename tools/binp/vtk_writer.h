// The mesh of a Model, its boundary triangles and its pressure loads as a VTK
// XML UnstructuredGrid file (.vtu), for viewing in ParaView.
//
// Points are the nodes (node_xyz, Float32). Cells, in this order: solids
// (VTK_TETRA), shells (VTK_TRIANGLE), two-node gaps (VTK_LINE), six-node gaps
// (VTK_WEDGE), trusses (VTK_LINE), then the boundary triangles that
// extract_surface finds over all solids (VTK_TRIANGLE). Cell data, Int32 each:
//   element_kind    0 solid, 1 shell, 2 two-node gap, 3 six-node gap, 4 truss,
//                   5 boundary triangle
//   element_number  1-based number of the element within its kind, as the
//                   deck numbers it; for a boundary triangle, its solid's
//   rubber          1 for the last nRubb solids (nRubb held to 0..nSolid)
//   group           1-based number of the last element group that lists the
//                   solid or shell, 0 for none
//   propt_kind      the PROPT kind digit: 1 shell, 2 solid, 3 gap, 4 rubber
//                   solid, 5 truss; 0 for six-node gaps
//   propt_code1     solid_code1, shell_code1 or truss_code; 0 for gaps
//   propt_code2     solid_code2 or shell_code2; 0 otherwise
//   pressure_step_N for each load step N (1-based, file order) of kind 2: 1 on
//                   the boundary triangles it selects, 0 on every other cell
// Boundary triangles carry the values of the solid they belong to.
//
// Point data: "node_number", the node's 1-based number as the deck prints it;
// for each load step N (1-based, file order) "nodes_step_N", how many of its
// items name the node, and by the step's kind "force_step_N" and
// "force_step_N_values_4_6" (kind 0: values 1 to 3 and 4 to 6, summed over the
// items of a node), "displacement_step_N" (kind 1: values 1 to 3, the node's
// last item), "dirfc_step_N" (kind 3: the magnitudes, summed; the step's dir
// pair is the field data "dir_step_N"). Pressure steps show as the cell data
// above. Items naming a node outside the node range are left out.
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

// 1 written; 0 with `error` set when `path` is the same file as one of
// `inputs` (nothing written); -1 with `error` set when the surface extraction
// or the file failed.
int write_model_vtu(const Model& m, const std::string& path, std::span<const InputFile> inputs, VtuSummary& summary,
                    std::string& error);

}  // namespace mkdeck::binp

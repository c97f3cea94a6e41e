// The V2 conversion: rubber solids, element groups, six-node gaps, trusses with
// their tables, pressure loads on the surface of the solid mesh, directional
// forces and VEL cards.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/codes.h"
#include "base/run_log.h"
#include "base/storage.h"
#include "convert/conversion_check.h"
#include "convert/face_index.h"
#include "convert/pipeline_common.h"
#include "convert/solv2.h"
#include "convert/surface.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "model/model.h"

namespace mkdeck {
namespace {


// Per-element data that several card sections share, derived before batch 1.
struct ElementData {
  ElementValues solid_flags;      // 0 ordinary, 1 rubber (the last nRubb solids)
  ElementValues solid_group_map;  // 1-based position of the last group listing the solid
  ElementValues shell_group_map;  // the same for shells, when nShell >= 1

  void release() {
    solid_flags.release();
    solid_group_map.release();
    shell_group_map.release();
  }
};

// Marks each element that a group lists with the group's number (1-based), the
// last group that lists it winning; an index outside the element range names
// no element and changes nothing. With workers, the elements are split into
// ranges, one per worker, and each walks every group's list in order for the
// elements of its own range: the map is the same on any number of threads.
void map_groups(ElementValues& map, const RecordList<ElementGroup>& groups,
                const Array<int32_t> ElementGroup::*members, Workers* workers) {
  int64_t listed = 0;
  for (const ElementGroup& group : groups) listed += static_cast<int64_t>((group.*members).size());
  constexpr int64_t kSharedFrom = int64_t{1} << 18;  // listed elements worth the threads
  const int64_t ranges = workers != nullptr && workers->parallel() && listed >= kSharedFrom ? workers->size() : 1;
  const auto count = static_cast<int64_t>(map.size());
  parallel_for(ranges > 1 ? workers : nullptr, ranges, 1, [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      const int64_t low = count * r / ranges;
      const int64_t high = count * (r + 1) / ranges;
      int32_t number = 0;
      for (const ElementGroup& group : groups) {
        ++number;
        for (int32_t index : group.*members) {
          if (index >= low && index < high) map[static_cast<size_t>(index)] = number;
        }
      }
    }
  });
}

// False when storage is short, or when the caller stops the run (asked
// between the steps).
bool derive_element_data(const Model& m, ElementData& d, Workers* workers, Interruption* interruption) {
  const size_t solids = static_cast<size_t>(m.nSolid);
  const bool derived = d.solid_flags.obtain(solids, 0, workers) && !stop_requested(interruption) &&
                       d.solid_group_map.obtain(solids, 0, workers) && !stop_requested(interruption) &&
                       (m.nShell < 1 || d.shell_group_map.obtain(static_cast<size_t>(m.nShell), 0, workers));
  if (!derived) {
    d.release();
    return false;
  }
  for (int32_t i = m.nSolid - m.nRubb; i < m.nSolid; ++i) d.solid_flags[static_cast<size_t>(i)] = 1;
  map_groups(d.solid_group_map, m.groups, &ElementGroup::group_solids, workers);
  if (stop_requested(interruption)) return false;
  if (m.nShell >= 1) map_groups(d.shell_group_map, m.groups, &ElementGroup::group_shells, workers);
  return true;
}

// TITLE to the element cards.
void write_elements(DeckOutput& deck, Workers& workers, const Model& m, const ElementData& d, FailureCount& count) {
  int32_t s = 0;
  write_title_v2(deck, s), count.add(s);
  write_node(deck, m.nNodes, m.node_xyz.data(), s), count.add(s);
  write_cntel_v2(deck, m.nSolid - m.nRubb, m.nShell, m.nGap6, m.nRubb, m.nTruss, s), count.add(s);
  write_solid(deck, m.nSolid, d.solid_flags.data(), m.solid_nodes.data(), &workers, s), count.add(s);
  if (m.nShell > 0) write_shell(deck, m.nShell, m.shell_nodes.data(), m.shell_param.data(), s), count.add(s);
  if (m.nGap6 > 0) write_gap_v2(deck, m.nGap6, m.gap6_nodes.data(), s), count.add(s);
  if (m.nTruss > 0) write_truss(deck, 0, m.nTruss, m.truss_nodes.data(), s), count.add(s);
}

// CNTRL, CNTR2, CNTR3, PRPLT, PRPL2, CNTLP, CNTPR.
void write_controls(DeckOutput& deck, Model& m, FailureCount& count) {
  int32_t s = 0;
  if (m.cntr2_i5 == 1) m.cntr2_i5 = 3;
  write_cntrl_v2(deck,
                 {.restart_flag = m.restart_flag,
                  .cntrl_digits = m.cntrl_digits,
                  .cntrl_i3 = m.cntrl_i3,
                  .cntrl_e = to_real32(m.cntrl_e),
                  .cntrl_i10 = m.cntrl_i10,
                  .cntrl_i8 = m.cntrl_i8,
                  .cntrl_d2 = m.cntrl_d2,
                  .cntrl_fa = to_real32(m.cntrl_fa),
                  .cntrl_fc = m.cntrl_fc,
                  .cntr2_r = m.cntr2_r,
                  .cntr2_i1 = m.cntr2_i1,
                  .cntr2_i2 = m.cntr2_i2,
                  .cntr2_i3 = m.cntr2_i3,
                  .cntr2_i4 = m.cntr2_i4,
                  .cntr2_i5 = m.cntr2_i5,
                  .cntr3_values = m.cntr3_values,
                  .cntr3_i7 = m.cntr3_i7,
                  .cntr3_i8 = m.cntr3_i8},
                 s),
      count.add(s);
  write_prpl(deck, m.prplt_d1, m.prplt_d2, m.prplt_i, m.prplt_r, m.prpl2_digits, m.prpl2_i, s), count.add(s);
  write_cntlp(deck, m.cntlp_i1, m.cntlp_i2, s), count.add(s);
  const float zeros[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  write_cntpr(deck, 0, 2, zeros, s), count.add(s);
}

// The PROPT cards of every element kind, then the truss tables.
void write_properties(DeckOutput& deck, const Model& m, const ElementData& d, FailureCount& count) {
  int32_t s = 0;
  const int32_t ordinary = m.nSolid - m.nRubb;
  if (ordinary > 0) {
    write_propt_solid_v2(deck,
                         {.count = ordinary,
                          .code1 = m.solid_code1.data(),
                          .group = d.solid_group_map.data(),
                          .code2 = m.solid_code2.data(),
                          .prop01 = m.solid_prop01.data(),
                          .prop02 = m.solid_prop02.data(),
                          .prop03 = m.solid_prop03.data(),
                          .prop04 = m.solid_prop04.data(),
                          .prop05 = m.solid_prop05.data(),
                          .prop06 = m.solid_prop06.data(),
                          .prop07 = m.solid_prop07.data(),
                          .prop11 = m.solid_prop11.data(),
                          .prop12 = m.solid_prop12.data(),
                          .prop10 = m.solid_prop10.data()},
                         s),
        count.add(s);
  }
  if (m.nShell > 0) {
    write_propt_shell_v2(deck,
                         {.count = m.nShell,
                          .code1 = m.shell_code1.data(),
                          .group = d.shell_group_map.data(),
                          .code2 = m.shell_code2.data(),
                          .prop01 = m.shell_prop01.data(),
                          .prop02 = m.shell_prop02.data(),
                          .prop03 = m.shell_prop03.data(),
                          .prop04 = m.shell_prop04.data(),
                          .prop05 = m.shell_prop05.data(),
                          .prop06 = m.shell_prop06.data(),
                          .prop07 = m.shell_prop07.data(),
                          .prop11 = m.shell_prop11.data(),
                          .prop12 = m.shell_prop12.data(),
                          .prop10 = m.shell_prop10.data()},
                         s),
        count.add(s);
  }
  if (m.nRubb > 0) {
    const size_t r = static_cast<size_t>(ordinary);  // the first rubber solid
    write_propt_rubber(deck,
                       {.count = m.nRubb,
                        .code1 = m.solid_code1.data() + r,
                        .group = d.solid_group_map.data() + r,
                        .prop01 = m.solid_prop01.data() + r,
                        .prop03 = m.solid_prop03.data() + r,
                        .prop04 = m.solid_prop04.data() + r,
                        .prop06 = m.solid_prop06.data() + r,
                        .prop11 = m.solid_prop11.data() + r,
                        .prop12 = m.solid_prop12.data() + r},
                       s),
        count.add(s);
  }
  if (m.nTruss > 0) {
    write_propt_truss(deck, {.count = m.nTruss, .codes = m.truss_code.data()}, s), count.add(s);
    if (s == 0) {
      // A table writes its TRSTB card and one card per point.
      write_records(deck, m.truss_tables,
                    [](const TrussTable& table) { return int64_t{1} + std::max<int64_t>(table.nPoint, 0); },
                    [&](DeckOutput& out, const TrussTable& table, int64_t i, int32_t& s) {
                      write_trstb(out, static_cast<int32_t>(i + 1), table.nPoint,
                                  Real64Values(table.table_points.bytes()), s);
                    }, s);
      count.add(s);
    }
  }
}

// The boundary triangles of all solids, the index from their nodes to them
// (only when the model has a pressure step) and, per pressure step, those
// selected.
struct Surface {
  int32_t face_count = 0;
  std::vector<int32_t> owners;
  std::vector<int32_t> nodes;  // 3 per face, in face order
  PressureFaceIndex index;
  bool indexed = false;  // pressure faces are chosen through the index
  std::vector<int32_t> selection;

  void release() {
    free_ref(owners);
    free_ref(nodes);
    release_pressure_face_index(index);
    free_ref(selection);
  }
};

// The index from node values to the surface faces that touch them makes each
// pressure step cost its own items and faces instead of a scan of every
// surface face, but takes up to kIndexBytesPerFace bytes per surface face
// (convert/face_index.h). It is built only when that fits in what a run may
// take besides its model file, half the file's size and 16 MiB, after the
// surface lists and the selection (16 and 4 bytes per face); otherwise each
// pressure step scans the surface faces. The faces chosen and their order are
// the same either way.
constexpr uint64_t kIndexBytesPerFace = 59;
constexpr uint64_t kIndexBytesFixed = 4 * 65537;
constexpr uint64_t kSurfaceBytesPerFace = 16 + 4;

bool face_index_fits(const Model& m, int32_t face_count) {
  const ModelFileImage* file = m.file.get();
  if (file == nullptr || face_count <= 0) return true;
  const uint64_t budget = file->size() / 2 + (uint64_t{16} << 20);
  const uint64_t faces = static_cast<uint64_t>(face_count);
  return kSurfaceBytesPerFace * faces + kIndexBytesPerFace * faces + kIndexBytesFixed <= budget;
}

bool has_pressure_step(const Model& m) {
  for (const LoadStep& step : m.load_steps) {
    if (step.kind == code(LoadStepKind::kPressure)) return true;
  }
  return false;
}

// One load-step block by kind; false when storage for the face selection ran out.
bool write_load_step(DeckOutput& deck, const LoadStep& step, int32_t& number, Surface& surface,
                     StepTables& tables, FailureCount& count) {
  if (!v2_converts_load_step(step.kind)) {  // no block; the step counts as a failure
    count.failures += 1;
    return true;
  }
  int32_t s = 0;
  if (step.kind == code(LoadStepKind::kPressure)) {
    ++number;
    const int selected_ok =
        surface.indexed
            ? select_pressure_faces(surface.index, step.nItem, step.item_node.data(), surface.selection)
            : select_pressure_faces(step.nItem, step.item_node.data(), surface.face_count, surface.nodes.data(),
                                    surface.selection);
    if (selected_ok != 1) return false;
    const int32_t selected = static_cast<int32_t>(surface.selection.size());
    write_nload(deck, number, step.nPoint, selected, s), count.add(s);
    write_table(deck, step, tables, count);
    const float pressure = item_value(step, 1, 0);
    write_each(deck, selected, [&](DeckOutput& out, int64_t k, int32_t& s) {
      const size_t position = static_cast<size_t>(surface.selection[static_cast<size_t>(k)]);
      write_press(out, surface.nodes.data() + 3 * position, pressure, s);
    }, s);
    count.add(s);
    return true;
  }
  // A force, a displacement or a directional force: one card per item.
  write_nload(deck, ++number, step.nPoint, step.nItem, s), count.add(s);
  write_table(deck, step, tables, count);
  const ItemCard card = step.kind == code(LoadStepKind::kForce)          ? ItemCard::kForce
                        : step.kind == code(LoadStepKind::kDisplacement) ? ItemCard::kDisp
                                                                         : ItemCard::kDirfc;
  write_step_items(deck, step, card, count);
  return true;
}

}  // namespace

int write_solv2(const char* in_name, const char* out_name, const char* log_name) {
  return with_log_named(log_name, [&](RunLog& log) { return write_solv2(in_name, out_name, log, RunOptions{}); });
}

int write_solv2(const char* in_name, const char* out_name, RunLog& log, const RunOptions& options,
                ModelFromStream* stream) {
  Run run(in_name, out_name, log, options, stream);
  if (!run.load()) return -1;
  Model& m = run.model();
  DeckUnit& deck = run.deck();
  // The rubber solids must be a tail of the solids; a file that says otherwise
  // breaks its own layout.
  if (!rubber_solids_fit(m)) return run.reject_model();
  run.report_counts();
  if (!run.open_deck()) return -1;

  ElementData elements;
  if (!derive_element_data(m, elements, &run.workers(), run.interruption())) {
    return run.fail(message::kFlagMemoryFailure);
  }
  if (run.interrupted()) return run.stop();
  run.log().write(message::kSolidFlagsSet);

  FailureCount count;
  write_elements(deck, run.workers(), m, elements, count);
  run.log().write(message::kWriteComplete[0]);
  write_controls(deck, m, count);
  run.log().write(message::kWriteComplete[1]);
  write_properties(deck, m, elements, count);
  elements.release();
  if (!run.checkpoint(count)) return -1;
  run.log().write(message::kWriteComplete[2]);

  Surface surface;
  if (extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, surface.face_count,
                      surface.owners, surface.nodes, &run.workers(), run.interruption()) != 1) {
    return run.fail(message::kExtractSurfaceError);
  }
  if (run.interrupted()) return run.stop();
  StepTables tables;
  if (!obtained([&] { surface.selection.reserve(static_cast<size_t>(surface.face_count)); })) {
    return run.fail(message::kSelectionMemoryFailure);
  }
  surface.indexed = has_pressure_step(m) && (options.face_index_always || face_index_fits(m, surface.face_count));
  if (surface.indexed && build_pressure_face_index(surface.face_count, surface.nodes.data(), surface.index) != 1) {
    return run.fail(message::kSelectionMemoryFailure);
  }
  if (run.interrupted()) return run.stop();
  if (!tables.reserve_for(m)) return run.fail(message::kSelectionMemoryFailure);

  int32_t s = 0;
  float kukan[kKukanSlots];
  kukan_values(m, kukan);
  write_kukan(deck, m.nKukan, kukan, m.kukan_step, s), count.add(s);
  write_ngld(deck, m.nLoadStep, s), count.add(s);
  int32_t number = 0;
  for (const LoadStep& step : m.load_steps) {
    if (!write_load_step(deck, step, number, surface, tables, count)) return run.fail(message::kSelectionMemoryFailure);
  }
  surface.release();
  run.log().write(message::kWriteComplete[3]);

  write_links(deck, m, count);
  write_records(deck, m.groups, [](const ElementGroup&) { return int64_t{1}; },
                [](DeckOutput& out, const ElementGroup& group, int64_t i, int32_t& s) {
                  write_vel(out, static_cast<int32_t>(i + 1), group.vel, s);
                }, s);
  count.add(s);
  if (!run.checkpoint(count)) return -1;

  if (m.body_flag != 0) write_body_section(deck, m, /*v2=*/true, count);
  if (!run.checkpoint(count)) return -1;

  if (!run.finish_deck()) return -1;
  run.log().write(message::kWriteComplete[4]);
  run.release_model();
  run.log().write(message::kConverterComplete);
  return 1;
}

}  // namespace mkdeck

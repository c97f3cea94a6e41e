// The V1 conversion: every solid is an ordinary SOLID, load steps are FORCE or
// DISP steps, no groups, no surface and no VEL cards.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "convert/pipeline_common.h"
#include "convert/pipelines.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "deck/numbering.h"
#include "driver/run_log.h"
#include "model/model.h"

namespace mkdeck {
namespace {

// TITLE to the PROPT cards.
void write_batch1(const Model& m, const ElementValues& solid_flags, FailureCount& count) {
  int32_t s = 0;
  write_title(s), count.add(s);
  write_node(m.nNodes, m.node_xyz.data(), s), count.add(s);
  write_cntel(m.nSolid, m.nShell, m.nGap, s), count.add(s);
  write_solid(m.nSolid, solid_flags.data(), m.solid_nodes.data(), s), count.add(s);
  if (m.nShell > 0) write_shell(m.nShell, m.shell_nodes.data(), m.shell_param.data(), s), count.add(s);
  if (m.nGap > 0) {
    write_gap(0, m.nGap, m.gap_nodes.data(), m.gap_param.data(), m.gap_vec.data(), s), count.add(s);
  }
  write_cntrl(m.restart_flag, m.cntrl_i3, add_wrapping(m.cntrl_i2, 1), to_real32(m.cntrl_e), m.cntrl_e3, m.cntrl_i10,
              m.cntrl_i8, m.cntrl_d1, m.cntrl_d2, to_real32(m.cntrl_fa), to_real32(m.cntrl_fb),
              m.cntrl_fc, m.cntr2_r, m.cntr2_i1, m.cntr2_i2, m.cntr2_i3, m.cntr2_i4,
              m.cntr3_values + 3, m.cntr3_values, m.cntr3_i7, m.cntr3_i8, s), count.add(s);
  write_prpl(m.prplt_d1, m.prplt_d2, m.prplt_i, m.prplt_r, m.prpl2_digits, m.prpl2_i, s), count.add(s);
  write_cntlp(m.cntlp_i1, m.cntlp_i2, s), count.add(s);
  const float zeros[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  write_cntpr(0, 2, zeros, s), count.add(s);
  write_propt_solid(m.nSolid, m.solid_code1.data(), m.solid_code2.data(), m.solid_prop01.data(),
                    m.solid_prop02.data(), m.solid_prop03.data(), m.solid_prop04.data(),
                    m.solid_prop05.data(), m.solid_prop06.data(), m.solid_prop07.data(),
                    m.solid_prop08.data(), m.solid_prop09.data(), m.solid_prop10.data(), s),
      count.add(s);
  if (m.nShell > 0) {
    write_propt_shell(m.nShell, m.shell_code1.data(), m.shell_code2.data(), m.shell_prop01.data(),
                      m.shell_prop02.data(), m.shell_prop03.data(), m.shell_prop04.data(),
                      m.shell_prop05.data(), m.shell_prop06.data(), m.shell_prop07.data(),
                      m.shell_prop08.data(), m.shell_prop09.data(), m.shell_prop10.data(), s),
        count.add(s);
  }
  if (m.nGap > 0) write_propt_gap(m.nGap, m.gap_props.data(), m.gap_prop4.data(), s), count.add(s);
}

// One block per load step: NLOAD, TBLLD, then FORCE (kind 0) or DISP (any other kind).
void write_load_step(const LoadStep& step, int32_t number, StepTables& tables, FailureCount& count) {
  int32_t s = 0;
  write_nload(number, step.nPoint, step.nItem, s), count.add(s);
  tables.fill(step.nPoint, step.point_a, step.point_b);
  write_tblld(step.nPoint, tables.t1.data(), tables.t2.data(), s), count.add(s);
  for (int32_t i = 0; i < step.nItem; ++i) {
    const size_t k = static_cast<size_t>(i);
    const float first[3] = {item_value(step, 1, k), item_value(step, 2, k), item_value(step, 3, k)};
    if (step.kind == 0) {
      const float second[3] = {item_value(step, 4, k), item_value(step, 5, k), item_value(step, 6, k)};
      write_force(step.item_node[k], first, second, s), count.add(s);
    } else {
      write_disp(step.item_node[k], first, s), count.add(s);
    }
  }
}

// KUKAN, NGLD, the load-step blocks and the links.
void write_batch2(const Model& m, StepTables& tables, FailureCount& count) {
  int32_t s = 0;
  float kukan[kKukanSlots];
  kukan_values(m, kukan);
  write_kukan(m.nKukan, kukan, m.kukan_step, s), count.add(s);
  write_ngld(m.nLoadStep, s), count.add(s);
  int32_t number = 0;
  for (const LoadStep& step : m.load_steps) write_load_step(step, ++number, tables, count);
  write_links(m, count);
}

}  // namespace

int write_solv1(const char* in_name, const char* out_name, const char* log_name) {
  Run run(in_name, out_name, log_name);
  if (!run.load()) return -1;
  const Model& m = run.model();
  run.report_counts();
  if (!run.open_deck()) return -1;

  ElementValues solid_flags;
  StepTables tables;
  if (!solid_flags.obtain(static_cast<size_t>(m.nSolid), 0)) return run.fail(kFlagMemoryFailure);

  FailureCount count;
  write_batch1(m, solid_flags, count);
  solid_flags.release();
  if (!run.checkpoint(count)) return -1;

  if (!tables.reserve_for(m)) return run.fail(kFlagMemoryFailure);
  write_batch2(m, tables, count);
  if (!run.checkpoint(count)) return -1;

  if (m.body_flag != 0) write_body_section(m, /*v2=*/false, count);
  if (!run.checkpoint(count)) return -1;

  if (!run.finish_deck()) return -1;
  run.release_model();
  RunLog::write(run.log(), kConverterComplete);
  return 1;
}

}  // namespace mkdeck

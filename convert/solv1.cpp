// The V1 conversion: every solid is an ordinary SOLID, load steps are FORCE or
// DISP steps, no groups, no surface and no VEL cards.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "base/codes.h"
#include "base/run_log.h"
#include "base/storage.h"
#include "convert/pipeline_common.h"
#include "convert/solv1.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "deck/numbering.h"
#include "model/model.h"

namespace mkdeck {
namespace {

// TITLE to the PROPT cards.
void write_batch1(DeckOutput& deck, Workers& workers, const Model& m, const ElementValues& solid_flags,
                  FailureCount& count) {
  // s is reused by every writer; each nonzero status adds one failure, so one batch can count
  // several.
  int32_t s = 0;
  write_title(deck, s), count.add(s);
  write_node(deck, m.nNodes, m.node_xyz.data(), s), count.add(s);
  write_cntel(deck, m.nSolid, m.nShell, m.nGap, s), count.add(s);
  // The flags were all filled with 0, so every V1 solid goes out as an ordinary SOLID; the card is
  // rendered on the run's workers.
  write_solid(deck, m.nSolid, solid_flags.data(), m.solid_nodes.data(), &workers, s), count.add(s);
  if (m.nShell > 0) write_shell(deck, m.nShell, m.shell_nodes.data(), m.shell_param.data(), s), count.add(s);
  if (m.nGap > 0) {
    write_gap(deck, 0, m.nGap, m.gap_nodes.data(), m.gap_param.data(), m.gap_vec.data(), s), count.add(s);
  }
  write_cntrl(deck,
              {.restart_flag = m.restart_flag,
               .cntrl_i3 = m.cntrl_i3,
               .cntrl_i2_plus_1 = add_wrapping(m.cntrl_i2, 1),
               .cntrl_e = to_real32(m.cntrl_e),
               .cntrl_e3 = m.cntrl_e3,
               .cntrl_i10 = m.cntrl_i10,
               .cntrl_i8 = m.cntrl_i8,
               .cntrl_d1 = m.cntrl_d1,
               .cntrl_d2 = m.cntrl_d2,
               .cntrl_fa = to_real32(m.cntrl_fa),
               .cntrl_fb = to_real32(m.cntrl_fb),
               .cntrl_fc = m.cntrl_fc,
               .cntr2_r = m.cntr2_r,
               .cntr2_i1 = m.cntr2_i1,
               .cntr2_i2 = m.cntr2_i2,
               .cntr2_i3 = m.cntr2_i3,
               .cntr2_i4 = m.cntr2_i4,
               .cntr3_values = m.cntr3_values,
               .cntr3_i7 = m.cntr3_i7,
               .cntr3_i8 = m.cntr3_i8},
              s),
      count.add(s);
  write_prpl(deck, m.prplt_d1, m.prplt_d2, m.prplt_i, m.prplt_r, m.prpl2_digits, m.prpl2_i, s), count.add(s);
  write_cntlp(deck, m.cntlp_i1, m.cntlp_i2, s), count.add(s);
  const float zeros[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // CNTPR is the same for every model: 0, 2 and six zero reals.
  write_cntpr(deck, 0, 2, zeros, s), count.add(s);
  // All nSolid solids take one PROPT block with properties 01 to 10.
  write_propt_solid(deck,
                    {.count = m.nSolid,
                     .code1 = m.solid_code1.data(),
                     .code2 = m.solid_code2.data(),
                     .prop01 = m.solid_prop01.data(),
                     .prop02 = m.solid_prop02.data(),
                     .prop03 = m.solid_prop03.data(),
                     .prop04 = m.solid_prop04.data(),
                     .prop05 = m.solid_prop05.data(),
                     .prop06 = m.solid_prop06.data(),
                     .prop07 = m.solid_prop07.data(),
                     .prop08 = m.solid_prop08.data(),
                     .prop09 = m.solid_prop09.data(),
                     .prop10 = m.solid_prop10.data()},
                    s),
      count.add(s);
  if (m.nShell > 0) {
    write_propt_shell(deck,
                      {.count = m.nShell,
                       .code1 = m.shell_code1.data(),
                       .code2 = m.shell_code2.data(),
                       .prop01 = m.shell_prop01.data(),
                       .prop02 = m.shell_prop02.data(),
                       .prop03 = m.shell_prop03.data(),
                       .prop04 = m.shell_prop04.data(),
                       .prop05 = m.shell_prop05.data(),
                       .prop06 = m.shell_prop06.data(),
                       .prop07 = m.shell_prop07.data(),
                       .prop08 = m.shell_prop08.data(),
                       .prop09 = m.shell_prop09.data(),
                       .prop10 = m.shell_prop10.data()},
                      s),
        count.add(s);
  }
  if (m.nGap > 0) {
    write_propt_gap(deck, {.count = m.nGap, .gap_values = m.gap_props.data(), .gap_value4 = m.gap_prop4.data()}, s),
        count.add(s);
  }
}

// One block per load step: NLOAD, TBLLD, then FORCE (a force) or DISP (any other kind).
void write_load_step(DeckOutput& deck, const LoadStep& step, int32_t number, StepTables& tables,
                     FailureCount& count) {
  int32_t s = 0;
  // number is the 1-based position of the step in the model's list.
  write_nload(deck, number, step.nPoint, step.nItem, s), count.add(s);
  write_table(deck, step, tables, count);
  // Every kind other than a force, a pressure step included, is written as DISP.
  write_step_items(deck, step, step.kind == code(LoadStepKind::kForce) ? ItemCard::kForce : ItemCard::kDisp, count);
}

// KUKAN, NGLD, the load-step blocks and the links.
void write_batch2(DeckOutput& deck, const Model& m, StepTables& tables, FailureCount& count) {
  int32_t s = 0;
  float kukan[kKukanSlots];
  kukan_values(m, kukan);
  write_kukan(deck, m.nKukan, kukan, m.kukan_step, s), count.add(s);
  write_ngld(deck, m.nLoadStep, s), count.add(s);
  int32_t number = 0;
  // Pre-incrementing numbers the first step 1.
  for (const LoadStep& step : m.load_steps) write_load_step(deck, step, ++number, tables, count);
  write_links(deck, m, count);
}

}  // namespace

int write_solv1(const char* in_name, const char* out_name, const char* log_name) {
  // Returns -1 without any message when even the log name cannot be stored.
  return with_log_named(log_name, [&](RunLog& log) { return write_solv1(in_name, out_name, log, RunOptions{}); });
}

int write_solv1(const char* in_name, const char* out_name, RunLog& log, const RunOptions& options,
                ModelFromStream* stream) {
  // Every early return below leaves through Run's destructor, which closes the deck if it is still
  // open and releases the Model.
  Run run(in_name, out_name, log, options, stream);
  if (!run.load()) return -1;
  const Model& m = run.model();
  run.report_counts();
  if (!run.open_deck()) return -1;

  ElementValues solid_flags;
  StepTables tables;
  // A failure here ends the run with the deck closed and no END card.
  if (!solid_flags.obtain(static_cast<size_t>(m.nSolid), 0, &run.workers())) return run.fail(message::kFlagMemoryFailure);

  FailureCount count;
  write_batch1(run.deck(), run.workers(), m, solid_flags, count);
  // The flags are no longer needed after batch 1; freeing them before batch 2 lowers peak memory.
  solid_flags.release();
  // count carries on between batches; since any failure ends the run, each later batch starts from
  // 0.
  if (!run.checkpoint(count)) return -1;

  // reserve_for must come before batch 2, whose tables it sizes.
  if (!tables.reserve_for(m)) return run.fail(message::kFlagMemoryFailure);
  write_batch2(run.deck(), m, tables, count);
  if (!run.checkpoint(count)) return -1;

  // The checkpoint after this runs even without a body section, flushing the deck and checking the
  // model file once more.
  if (m.body_flag != 0) write_body_section(run.deck(), m, /*v2=*/false, count);
  if (!run.checkpoint(count)) return -1;

  // The completion message comes only after END is written and the deck is closed, and after the
  // Model is released.
  if (!run.finish_deck()) return -1;
  run.release_model();
  run.log().write(message::kConverterComplete);
  return 1;
}

}  // namespace mkdeck

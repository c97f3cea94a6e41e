#include "convert/pipeline_common.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstring>
#include <new>

#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "deck/link_code.h"
#include "driver/run_log.h"

namespace mkdeck {

bool begin_run(const char* in_name, const char* log_name, std::string& log, Model& model) {
  try {
    log = log_name;
  } catch (const std::bad_alloc&) {
    return false;  // no storage even for the log's name: nothing can be reported
  }
  init_model(model);
  RunLog::write(log, kConverterStart);
  if (load_model(in_name, model) == 1) return true;
  RunLog::write(log, compose(kNotBinpFormat, in_name));
  return false;
}

float to_real32(double x) {
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  // Magnitudes from FLT_MAX + half an ulp (2^128 - 2^103) on round to infinity;
  // those just above FLT_MAX round down to it.
  const double overflow = 0x1.ffffffp127;
  double mag = std::fabs(x);
  if (mag >= overflow) return x < 0 ? -HUGE_VALF : HUGE_VALF;
  if (mag > FLT_MAX) return x < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(x);
}

float to_real32(int32_t v) { return static_cast<float>(v); }

bool FailureCount::passed() {
  int32_t status = 0;
  flush_deck(status);
  add(status);
  return failures == 0;
}

// The count lines are composed in a buffer of their own, so that they are
// written even when no storage can be had.
void report_counts(const std::string& log_name, const Model& model) {
  char line[64];
  std::snprintf(line, sizeof line, "   nNodes = %d\n", static_cast<int>(model.nNodes));
  RunLog::write(log_name, line);
  std::snprintf(line, sizeof line, "   nSolid(nRubb) = %d(%d)\n", static_cast<int>(model.nSolid),
                static_cast<int>(model.nRubb));
  RunLog::write(log_name, line);
  std::snprintf(line, sizeof line, "   nShell = %d\n", static_cast<int>(model.nShell));
  RunLog::write(log_name, line);
}

bool StepTables::reserve_for(const Model& model) {
  size_t longest = 12;
  for (int32_t s = 0; s < model.nLoadStep; ++s) {
    int32_t n = model.load_steps[static_cast<size_t>(s)].nPoint;
    if (n > 0 && static_cast<size_t>(n) > longest) longest = static_cast<size_t>(n);
  }
  try {
    t1.assign(longest, 0.0f);
    t2.assign(longest, 0.0f);
  } catch (const std::bad_alloc&) {
    free_ref(t1);
    free_ref(t2);
    return false;
  }
  return true;
}

void StepTables::fill(int32_t count, const double* a, const double* b) {
  for (int32_t i = 0; i < count; ++i) {
    t1[static_cast<size_t>(i)] = to_real32(a[i]);
    t2[static_cast<size_t>(i)] = to_real32(b[i]);
  }
}

void kukan_values(const Model& model, float* values) {
  for (int k = 0; k < kKukanSlots; ++k) values[k] = 0.0f;
  for (int k = 0; k < model.nKukan && k < kKukanSlots; ++k) values[k] = to_real32(model.kukan_value[k]);
}

void write_links(const Model& m, FailureCount& count) {
  int32_t s = 0;
  write_nglk(m.nLink, s), count.add(s);
  int32_t number = 0;
  for (const Link& link : m.links) {
    write_plnk(++number, link.nNode, link.link_nodes.data(), pack_link_code(link.dof), s), count.add(s);
  }
}

void write_body_section(const Model& m, bool v2, FailureCount& count) {
  int32_t s = 0;
  if (m.nNodePair > 0) write_splnk(m.nNodePair, m.node_pairs.data(), s), count.add(s);
  if (m.nBody <= 0) return;  // no bodies: no body pairs either
  write_nbody(m.nBody, s), count.add(s);
  for (size_t b = 0; b < static_cast<size_t>(m.nBody); ++b) {
    write_body(m.body_id[b], m.body_nface[b], m.body_faces[b].data(), s), count.add(s);
  }
  for (size_t k = 0; k < static_cast<size_t>(m.nBodyPair); ++k) {
    if (v2) {
      write_cbody_v2(m.body_pairs[2 * k], m.body_pairs[2 * k + 1], m.body_pair_r1[k], m.body_pair_r2[k], s);
    } else {
      write_cbody(m.body_pairs[2 * k], m.body_pairs[2 * k + 1], s);
    }
    count.add(s);
  }
}

int end_failed_run(const std::string& log_name, const char* message, Model& model) {
  int32_t s = 0;
  close_deck(s);
  RunLog::write(log_name, message);
  release_model(model);
  return -1;
}

bool open_output(const char* out_name, const std::string& log_name) {
  int32_t status = 0;
  size_t length = std::strlen(out_name);
  open_deck(out_name, length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length), status);
  if (status == 0) return true;
  RunLog::write(log_name, compose(kOpenError, out_name));
  return false;
}

bool finish_output(const std::string& log_name) {
  int32_t end_status = 0, close_status = 0;
  write_end(end_status);
  finish_deck(close_status);
  if (end_status == 0 && close_status == 0) return true;
  RunLog::write(log_name, kWriteError);
  return false;
}

}  // namespace mkdeck

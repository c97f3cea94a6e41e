/*
 * Implements the run that both conversion pipelines share, plus the card-writing helpers they
 * call. A pipeline calls load, report_counts and open_deck on one Run, then writes card batches
 * with a checkpoint after each, then calls finish_deck. fail, stop and reject_model end a run
 * early: they close the deck without its END card and release the Model, and the destructor closes
 * whatever is still open. Each writer call leaves a status that a FailureCount tallies, and
 * checkpoint turns any tally into the Write-Error ending. Doubles are clamped into the real32
 * range before they reach a card.
 */
#include "convert/pipeline_common.h"

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "base/run_log.h"
#include "base/storage.h"
#include "convert/work_buffer.h"
#include "deck/cards.h"
#include "deck/deck_unit.h"
#include "deck/link_code.h"
#include "model/loader.h"

namespace mkdeck {

// deck_ is handed &workers_, so workers_ must be constructed first; the member order in the class
// keeps that, and reordering the members would hand the deck an unbuilt pool.
Run::Run(const char* in_name, const char* out_name, RunLog& log, const RunOptions& options,
         ModelFromStream* stream)
    : in_name_(in_name),
      out_name_(out_name),
      log_(log),
      interruption_(options.interruption),
      load_seams_(options.load),
      stream_(stream),
      workers_(thread_count(options.threads)),
      deck_(&workers_) {
  // The seams and the stop request are set before any deck call, so every write and flush sees
  // them.
  deck_.set_seams(options.deck);
  deck_.set_interruption(interruption_);
  init_model(model_);
}

Run::~Run() {
  // deck_open_ is cleared by each path that closes the deck, so the deck is closed at most once.
  if (deck_open_) deck_.close();
  mkdeck::release_model(model_);
}

bool Run::load() {
  log_.write(message::kConverterStart);
  // loaded stays -1 when a stream was given but its image is null, so that case ends with the
  // not-BINP message.
  int loaded = -1;
  if (stream_ == nullptr) {
    loaded = load_model(in_name_, model_, load_seams_);
  } else if (stream_->image != nullptr) {
    loaded = load_model_image(std::move(stream_->image), model_, nullptr);
  }
  // Only 1 counts as a loaded model.
  if (loaded == 1) {
    loaded_ = true;
    // A model loaded after the caller asked to stop is released through stop(), which logs
    // nothing.
    if (!interrupted()) return true;
    stop();
    return false;
  }
  // A failed load with a stop pending also logs nothing.
  if (interrupted()) return false;
  log_.note_model_rejected();
  log_.write_failure(compose(message::kNotBinpFormat, in_name_));
  return false;
}

// The count lines are composed in a buffer of their own, so that they are
// written even when no storage can be had.
void Run::report_counts() {
  // snprintf truncates at 64 bytes, which holds the three lines for any int value.
  char line[64];
  std::snprintf(line, sizeof line, "   nNodes = %d\n", static_cast<int>(model_.nNodes));
  log_.write(line);
  std::snprintf(line, sizeof line, "   nSolid(nRubb) = %d(%d)\n", static_cast<int>(model_.nSolid),
                static_cast<int>(model_.nRubb));
  log_.write(line);
  std::snprintf(line, sizeof line, "   nShell = %d\n", static_cast<int>(model_.nShell));
  log_.write(line);
}

bool Run::open_deck() {
  // The deck is never the model file or the log file, whatever the names lead
  // to by now: the model file as it was loaded, the log as it is.
  FileIdentity kept[2];
  int count = 0;
  // Only an image that carries a device and inode can be kept off, so a stream image without them
  // adds nothing.
  if (const ModelFileImage* image = model_.file.get(); image != nullptr && image->identified()) {
    kept[count++] = {image->device(), image->inode()};
  }
  struct stat st {};
  // The log is kept off only when it names an existing regular file at this moment.
  if (log_.to_file() && ::stat(log_.name().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    kept[count++] = identity_of(st);
  }
  deck_.keep_off(kept, count);
  int32_t status = 0;
  const size_t length = std::strlen(out_name_);
  // The name length is clamped to the int32 the writer takes; a name longer than 2^31-1 bytes
  // passes INT32_MAX.
  mkdeck::open_deck(deck_, out_name_, length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length), status);
  if (status == 0) {
    deck_open_ = true;
    // No message goes into the deck, now or once it is closed.
    if (const FileIdentity* file = deck_.regular_file(); file != nullptr) log_.keep_off(*file);
    return true;
  }
  fail(compose(message::kOpenError, out_name_));
  return false;
}

bool Run::checkpoint(FailureCount& count) {
  int32_t status = 0;
  // The flush status is counted before anything else, so a failed flush makes this batch fail.
  flush_deck(deck_, status);
  count.add(status);
  // The order is stop, then model file check, then failures: a stop pending hides write errors,
  // and a changed model file wins over Write-Error.
  if (interrupted()) {
    stop();
    return false;
  }
  if (!model_file_intact(model_)) {
    reject_model();
    return false;
  }
  if (count.failures == 0) return true;
  fail(message::kWriteError);
  return false;
}

int Run::fail(std::string_view message) {
  // With a stop pending, no message is logged and the run ends as stopped.
  if (interruption_ != nullptr && interruption_->happened()) return stop();
  if (deck_open_) {
    deck_.close();
    deck_open_ = false;
  }
  log_.write_failure(message);
  release_model();
  return -1;
}

int Run::stop() {
  if (deck_open_) {
    deck_.close();
    deck_open_ = false;
  }
  release_model();
  return -1;
}

bool Run::finish_deck() {
  // A model file changed under the run may have given values it never held:
  // the deck must not be completed with them.
  if (!model_file_intact(model_)) {
    reject_model();
    return false;
  }
  int32_t end_status = 0, close_status = 0;
  // END is written and the deck finished even when END failed; both statuses are judged together
  // afterwards.
  write_end(deck_, end_status);
  mkdeck::finish_deck(deck_, close_status);
  // Cleared before fail() so that fail does not close the finished deck a second time.
  deck_open_ = false;
  if (end_status == 0 && close_status == 0) return true;
  fail(message::kWriteError);
  return false;
}

int Run::reject_model() {
  log_.note_model_rejected();
  return fail(compose(message::kNotBinpFormat, in_name_));
}

void Run::release_model() { mkdeck::release_model(model_); }

bool ElementValues::obtain(size_t n, int32_t fill, Workers* workers) {
  // Releasing first means a failed obtain leaves no buffer and a size of 0.
  release();
  if (!obtained([&] { values_ = make_work_buffer<int32_t>(n); })) return false;
  size_ = n;
  int32_t* const values = values_.get();
  // Filled in chunks of 2^20 values across the workers; with no workers the call runs on this
  // thread.
  parallel_for(workers, static_cast<int64_t>(n), int64_t{1} << 20, [&](int64_t first, int64_t last) {
    std::fill(values + first, values + last, fill);
  });
  return true;
}

float to_real32(double x) {
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  // Magnitudes from FLT_MAX + half an ulp (2^128 - 2^103) on round to infinity;
  // those just above FLT_MAX round down to it.
  const double overflow = 0x1.ffffffp127;
  double mag = std::fabs(x);
  if (mag >= overflow) return x < 0 ? -HUGE_VALF : HUGE_VALF;
  // Values between FLT_MAX and the overflow bound return FLT_MAX directly, so static_cast only
  // sees in-range magnitudes, where the conversion is defined.
  if (mag > FLT_MAX) return x < 0 ? -FLT_MAX : FLT_MAX;
  return static_cast<float>(x);
}

// Rounds to nearest above 2^24: 16777217 becomes 16777216.0f.
float to_real32(int32_t v) { return static_cast<float>(v); }

bool StepTables::reserve_for(const Model& model) {
  // The tables hold at least 12 entries even when every step is shorter; a zero or negative nPoint
  // is ignored.
  size_t longest = 12;
  for (const LoadStep& step : model.load_steps) {
    if (step.nPoint > 0 && static_cast<size_t>(step.nPoint) > longest) {
      longest = static_cast<size_t>(step.nPoint);
    }
  }
  if (!obtained([&] {
        t1.assign(longest, 0.0f);
        t2.assign(longest, 0.0f);
      })) {
    // Both tables are freed on failure, so neither is left half-grown.
    free_ref(t1);
    free_ref(t2);
    return false;
  }
  return true;
}

// The caller must have run reserve_for on the model that holds this step, so count does not exceed
// t1 and t2.
void StepTables::fill(int32_t count, const Array<double>& a, const Array<double>& b) {
  const Packed<double> pa = a.packed(), pb = b.packed();
  for (int32_t i = 0; i < count; ++i) {
    t1[static_cast<size_t>(i)] = to_real32(pa[static_cast<size_t>(i)]);
    t2[static_cast<size_t>(i)] = to_real32(pb[static_cast<size_t>(i)]);
  }
}

void kukan_values(const Model& model, float* values) {
  // Every slot is zeroed first, so the slots past nKukan go out as 0; at most kKukanSlots values
  // are copied.
  for (int k = 0; k < kKukanSlots; ++k) values[k] = 0.0f;
  for (int k = 0; k < model.nKukan && k < kKukanSlots; ++k) values[k] = to_real32(model.kukan_value[k]);
}

void write_links(DeckOutput& deck, const Model& m, FailureCount& count) {
  int32_t s = 0;
  write_nglk(deck, m.nLink, s), count.add(s);
  // A link writes its NPLNK card and one card per node.
  write_records(deck, m.links, [](const Link& link) { return int64_t{1} + std::max<int64_t>(link.nNode, 0); },
                [&](DeckOutput& out, const Link& link, int64_t i, int32_t& s) {
                  // PLNK numbers links from 1; i is the 0-based record index.
                  write_plnk(out, static_cast<int32_t>(i + 1), link.nNode, link.link_nodes.data(),
                             pack_link_code(link.dof), s);
                }, s);
  count.add(s);
}

void write_table(DeckOutput& deck, const LoadStep& step, StepTables& tables, FailureCount& count) {
  int32_t s = 0;
  // The tables are overwritten for each step, so only this step's points reach TBLLD.
  tables.fill(step.nPoint, step.point_a, step.point_b);
  write_tblld(deck, step.nPoint, tables.t1.data(), tables.t2.data(), s), count.add(s);
}

void write_step_items(DeckOutput& deck, const LoadStep& step, ItemCard card, FailureCount& count) {
  int32_t s = 0;
  write_each(deck, step.nItem, [&](DeckOutput& out, int64_t item, int32_t& s) {
    const size_t i = static_cast<size_t>(item);
    const float first[3] = {item_value(step, 1, i), item_value(step, 2, i), item_value(step, 3, i)};
    if (card == ItemCard::kForce) {
      const float second[3] = {item_value(step, 4, i), item_value(step, 5, i), item_value(step, 6, i)};
      write_force(out, step.item_node[i], first, second, s);
    } else if (card == ItemCard::kDirfc) {
      // DIRFC takes the step's direction and only the item's first value.
      write_dirfc(out, step.item_node[i], step.dir, first[0], s);
    } else {
      write_disp(out, step.item_node[i], first, s);
    }
  }, s);
  count.add(s);
}

void write_body_section(DeckOutput& deck, const Model& m, bool v2, FailureCount& count) {
  int32_t s = 0;
  if (m.nNodePair > 0) write_splnk(deck, m.nNodePair, m.node_pairs.data(), s), count.add(s);
  // With no bodies, any body pairs in the model are not written at all.
  if (m.nBody <= 0) return;  // no bodies: no body pairs either
  write_nbody(deck, m.nBody, s), count.add(s);
  for (const Body& body : m.bodies) {
    write_body(deck, body.body_id, body.body_nface, body.body_faces.data(), s), count.add(s);
  }
  write_each(deck, m.nBodyPair, [&](DeckOutput& out, int64_t i, int32_t& s) {
    const size_t k = static_cast<size_t>(i);
    if (v2) {
      // body_pairs holds two ids per pair, at 2k and 2k+1, while r1 and r2 hold one value per
      // pair.
      write_cbody_v2(out, m.body_pairs[2 * k], m.body_pairs[2 * k + 1], m.body_pair_r1[k], m.body_pair_r2[k], s);
    } else {
      write_cbody(out, m.body_pairs[2 * k], m.body_pairs[2 * k + 1], s);
    }
  }, s);
  count.add(s);
}

}  // namespace mkdeck

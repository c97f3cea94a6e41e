#include "tools/binp/diff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iomanip>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/storage.h"
#include "base/workers.h"
#include "reader/deck_parser.h"
#include "reader/record_source.h"
#include "tools/binp/binp.h"
#include "tools/binp/deck_text.h"

namespace mkdeck::binp {
namespace {

using reader::Family;
using reader::Rows;

// The families compared while the decks are read: long runs of cards that
// belong to no other card.
constexpr std::array<Family, 11> kStreamed = {
    Family::kNodes,      Family::kSolids,     Family::kRubbers,     Family::kShells,      Family::kGaps,
    Family::kTrusses,    Family::kSolidPropt, Family::kShellPropt,  Family::kGapPropt,    Family::kRubberPropt,
    Family::kTrussPropt};

bool streamed(Family f) { return std::find(kStreamed.begin(), kStreamed.end(), f) != kStreamed.end(); }

constexpr int64_t kBatchRows = 32768;

// ---------------------------------------------------------------------------
// Reading a deck on a worker of its own

// Rows of one streamed family handed from a reading thread to the comparer;
// or, with `done`, the end of that deck.
struct Batch {
  Family family = Family::kCntnd;
  Rows rows;
  int64_t first_row = 0;
  bool done = false;
};

// Asks DiffOptions::keep_going, on the calling thread, once 50 ms have passed
// since it last did; once told to stop, it stays stopped.
class Poll {
 public:
  explicit Poll(const std::function<bool()>& keep_going) : keep_going_(keep_going) {}
  bool stopped() {
    if (stopped_ || !keep_going_) return stopped_;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(50)) return false;
    last_ = now;
    stopped_ = !keep_going_();
    return stopped_;
  }
  bool was_stopped() const { return stopped_; }

 private:
  const std::function<bool()>& keep_going_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  bool stopped_ = false;
};

class BatchQueue {
 public:
  // Without a bound: for a deck read whole before the comparison starts.
  void unbounded() { bounded_ = false; }
  // False when the comparison was called off.
  bool push(Batch batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return cancelled_ || !bounded_ || items_.size() < kCapacity; });
    if (cancelled_) return false;
    items_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  // The next batch; with `poll`, none once it says to stop (it is asked
  // while the queue waits, without the queue's lock).
  std::optional<Batch> pop(Poll* poll) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (poll != nullptr) {
        lock.unlock();
        const bool stop = poll->stopped();
        lock.lock();
        if (stop) return std::nullopt;
      }
      if (poll == nullptr) {
        ready_.wait(lock, [&] { return !items_.empty(); });
      } else {
        ready_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !items_.empty(); });
      }
      if (!items_.empty()) break;
    }
    Batch batch = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return batch;
  }
  // The end marker goes in whatever the room and even when called off, so
  // that the comparer always sees a deck's end.
  void finish(Batch batch) {
    const std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(batch));
    ready_.notify_one();
  }
  void cancel() {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    room_.notify_all();
  }

 private:
  static constexpr size_t kCapacity = 3;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Batch> items_;
  bool cancelled_ = false;
  bool bounded_ = true;
};

// One deck being read: the streamed families go to the queue in batches, the
// others stay in `stored` for the comparison at the end.
class DiffSink final : public reader::RowSink {
 public:
  DiffSink(BatchQueue& queue, reader::Deck& stored) : queue_(queue), stored_(stored) {}

  void start(reader::Dialect dialect) override {
    stored_.families.clear();
    for (int f = 0; f < reader::kFamilyCount; ++f) {
      stored_.families.push_back(reader::make_rows(reader::family_schema(dialect, static_cast<Family>(f))));
    }
  }
  Rows& rows(Family f) override { return stored_.rows(f); }
  void expect(Family f, int64_t more, Workers*) override {
    if (streamed(f)) return;
    Rows& rows = stored_.rows(f);
    for (size_t c = 0; c < rows.columns.size(); ++c) {
      const size_t values = static_cast<size_t>(rows.count + std::max<int64_t>(more, 0)) * rows.schema->columns[c].components;
      if (rows.schema->columns[c].type == reader::ValueType::kInt32) {
        reader::reserve_values(rows.columns[c].ints, values);
      } else {
        reader::reserve_values(rows.columns[c].reals, values);
      }
    }
  }
  bool flush(Family f, bool) override {
    if (!streamed(f)) return true;
    Rows& rows = stored_.rows(f);
    if (rows.count == 0) return true;
    Batch batch{f, std::move(rows), first_row_[static_cast<size_t>(f)], false};
    first_row_[static_cast<size_t>(f)] += batch.rows.count;
    rows = reader::make_rows(batch.rows.schema);
    return queue_.push(std::move(batch));
  }
  int64_t batch_rows() const override { return kBatchRows; }

 private:
  BatchQueue& queue_;
  reader::Deck& stored_;
  std::array<int64_t, reader::kFamilyCount> first_row_{};
};

struct Side {
  std::string path;
  BatchQueue queue;
  reader::Deck stored;
  int result = 0;
  reader::ReadError error;

  // `keep_going` is asked on the thread that reads. With `read_ahead`, the
  // file is read ahead on a thread of its own.
  void read(const DiffOptions& options, bool read_ahead, std::function<bool()> keep_going) {
    reader::ReadOptions read_options;
    read_options.allow_incomplete = options.allow_incomplete;
    read_options.threads = 1;  // the two decks are read side by side, each on one thread
    read_options.keep_going = std::move(keep_going);
    result = with_storage(
        [&] {
          reader::RecordSource source;
          if (source.open(path, read_ahead) != 1) {
            error.problem = source.error();
            error.os_error = source.error_number();
            return -1;
          }
          DiffSink sink(queue, stored);
          return reader::parse_deck(source, sink, stored.summary, error, read_options);
        },
        [&] {
          error = reader::ReadError{};
          error.problem = "out of memory";
        });
    Batch end;
    end.done = true;
    queue.finish(std::move(end));
  }

  // Not read at all: the comparison was stopped before.
  void skip() {
    result = -1;
    error = reader::ReadError{};
    error.problem = "stopped";
    Batch end;
    end.done = true;
    queue.finish(std::move(end));
  }
};

// ---------------------------------------------------------------------------
// Comparing rows

DiffValue int_value(int32_t v) {
  DiffValue d;
  d.kind = reader::is_unfit(v) ? DiffValue::Kind::kUnfit : DiffValue::Kind::kInt;
  d.i = v;
  return d;
}

DiffValue real_value(double x) {
  DiffValue d;
  d.kind = reader::is_unfit(x) ? DiffValue::Kind::kUnfit : DiffValue::Kind::kReal;
  d.r = x;
  return d;
}

// The columns two families share (by name, type and size), the parent column
// left out.
struct ColumnPair {
  int a, b;
};

std::vector<ColumnPair> shared_columns(const reader::FamilySchema& a, const reader::FamilySchema& b) {
  std::vector<ColumnPair> pairs;
  for (size_t c = 0; c < a.columns.size(); ++c) {
    const reader::ColumnSchema& column = a.columns[c];
    if (column.source == reader::ColumnSource::kParent) continue;
    const int other = reader::column_index(b, column.name);
    if (other < 0) continue;
    const reader::ColumnSchema& same = b.columns[static_cast<size_t>(other)];
    if (same.type == column.type && same.components == column.components) {
      pairs.push_back({static_cast<int>(c), other});
    }
  }
  return pairs;
}

class FamilyComparer {
 public:
  FamilyComparer(FamilyDiff& diff, const DiffOptions& options) : diff_(diff), options_(options) {}

  // Whether `n` rows from `ra` of `a` and from `rb` of `b` hold the same bits
  // in every column both have: then they are the same entities and need no
  // comparing row by row.
  bool same_bits(const Rows& a, int64_t ra, const Rows& b, int64_t rb, int64_t n) {
    pairs_for(a, b);
    for (const ColumnPair& p : pairs_) {
      const reader::ColumnSchema& column = a.schema->columns[static_cast<size_t>(p.a)];
      const size_t k = column.components;
      if (column.type == reader::ValueType::kInt32) {
        if (std::memcmp(a.ints(p.a).data() + ra * k, b.ints(p.b).data() + rb * k, n * k * sizeof(int32_t)) != 0) {
          return false;
        }
      } else if (std::memcmp(a.reals(p.a).data() + ra * k, b.reals(p.b).data() + rb * k, n * k * sizeof(double)) != 0) {
        return false;
      }
    }
    return true;
  }

  // Compares row `ra` of `a` with row `rb` of `b`, the same entity, which
  // `name()` names (called only when they differ).
  template <class Name>
  void compare(const Rows& a, int64_t ra, const Rows& b, int64_t rb, const Name& name) {
    pairs_for(a, b);
    bool changed = false;
    std::string entity;
    auto named = [&]() -> const std::string& {
      if (entity.empty()) entity = name();
      return entity;
    };
    for (const ColumnPair& p : pairs_) {
      const reader::ColumnSchema& column = a.schema->columns[static_cast<size_t>(p.a)];
      const size_t n = column.components;
      for (size_t k = 0; k < n; ++k) {
        const size_t ia = static_cast<size_t>(ra) * n + k;
        const size_t ib = static_cast<size_t>(rb) * n + k;
        if (column.type == reader::ValueType::kInt32) {
          const int32_t va = a.ints(p.a)[ia];
          const int32_t vb = b.ints(p.b)[ib];
          if (va == vb) continue;
          changed = true;
          if (!full()) list(Difference::Change::kChanged, named(), a, p.a, k, int_value(va), int_value(vb));
        } else {
          const double va = a.reals(p.a)[ia];
          const double vb = b.reals(p.b)[ib];
          if (same_real(va, vb)) continue;
          changed = true;
          if (std::isfinite(va) && std::isfinite(vb) && std::abs(va - vb) > diff_.largest) {
            diff_.largest = std::abs(va - vb);
            diff_.largest_at = named() + ", " + deck_field_name(*a.schema, p.a, static_cast<int>(k));
          }
          if (!full()) list(Difference::Change::kChanged, named(), a, p.a, k, real_value(va), real_value(vb));
        }
      }
    }
    if (changed) ++diff_.changed;
  }

  // A row only in A (removed) or only in B (added), named by `name()`.
  template <class Name>
  void removed(const Name& name) {
    ++diff_.removed;
    if (!full()) put(Difference{Difference::Change::kRemoved, name(), {}, {}, {}});
  }
  template <class Name>
  void added(const Name& name) {
    ++diff_.added;
    if (!full()) put(Difference{Difference::Change::kAdded, name(), {}, {}, {}});
  }

 private:
  void pairs_for(const Rows& a, const Rows& b) {
    if (a.schema != pairs_a_ || b.schema != pairs_b_) {
      pairs_ = shared_columns(*a.schema, *b.schema);
      pairs_a_ = a.schema;
      pairs_b_ = b.schema;
    }
  }

  bool full() const { return diff_.listed_count >= options_.max_listed; }

  // A difference listed: to the lines as it is found, or kept.
  void put(Difference d) {
    ++diff_.listed_count;
    if (options_.lines != nullptr) {
      options_.lines->add(diff_.family, difference_line(d));
    } else {
      diff_.listed.push_back(std::move(d));
    }
  }

  bool same_real(double a, double b) const {
    if (std::isnan(a) || std::isnan(b)) {
      // A field that did not fit equals only another such; NaN equals NaN.
      return reader::is_unfit(a) == reader::is_unfit(b) && std::isnan(a) && std::isnan(b);
    }
    if (a == b) return true;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return std::abs(a - b) <= options_.atol + options_.rtol * std::max(std::abs(a), std::abs(b));
  }

  void list(Difference::Change change, const std::string& entity, const Rows& a, int column, size_t component,
            DiffValue va, DiffValue vb) {
    if (full()) return;
    put(Difference{change, entity, deck_field_name(*a.schema, column, static_cast<int>(component)), va, vb});
  }

  FamilyDiff& diff_;
  const DiffOptions& options_;
  std::vector<ColumnPair> pairs_;
  const reader::FamilySchema* pairs_a_ = nullptr;
  const reader::FamilySchema* pairs_b_ = nullptr;
};

FamilyDiff family_diff(Family f, const reader::FamilySchema* a, const reader::FamilySchema* b) {
  FamilyDiff d;
  d.family = f;
  const reader::FamilySchema* schema = a != nullptr ? a : b;
  d.name = std::string(schema->name);
  d.card = std::string(schema->card);
  return d;
}

// ---------------------------------------------------------------------------
// Streamed families, batch by batch

class Cursor {
 public:
  Cursor(Side& side, Poll& poll) : side_(side), poll_(poll) {}

  // Whether a row of `f` is at hand (fetching the next batch if need be);
  // none once the comparison is stopped.
  bool has(Family f) {
    while (!batch_ || at_ >= batch_->rows.count) {
      batch_.reset();
      if (!pending_) {
        pending_ = side_.queue.pop(&poll_);
        if (!pending_) return false;
      }
      if (pending_->done || pending_->family != f) return false;
      batch_ = std::move(pending_);
      pending_.reset();
      at_ = 0;
    }
    return true;
  }
  const Rows& rows() const { return batch_->rows; }
  int64_t at() const { return at_; }
  int64_t left() const { return batch_->rows.count - at_; }
  void skip(int64_t n) { at_ += n; }
  // Whether the deck's end has come, and its reading failed.
  bool failed() const { return pending_ && pending_->done && side_.result != 1; }
  // Takes batches until the end marker.
  void drain() {
    while (!pending_ || !pending_->done) pending_ = side_.queue.pop(nullptr);
  }

 private:
  Side& side_;
  Poll& poll_;
  std::optional<Batch> batch_;
  std::optional<Batch> pending_;
  int64_t at_ = 0;
};

void compare_streamed(Family f, Cursor& a, Cursor& b, const DiffOptions& options, DeckDiff& diff, Poll& poll) {
  std::optional<FamilyDiff> d;
  std::optional<FamilyComparer> comparer;
  auto start = [&](const Rows& rows) {
    if (!d) {
      d = family_diff(f, rows.schema, rows.schema);
      comparer.emplace(*d, options);
    }
  };
  for (;;) {
    const bool ha = a.has(f);
    const bool hb = b.has(f);
    if ((!ha && a.failed()) || (!hb && b.failed()) || poll.was_stopped()) return;
    if (!ha && !hb) break;
    start(ha ? a.rows() : b.rows());
    if (ha && hb) {
      const int64_t n = std::min(a.left(), b.left());
      // Blocks of rows with the same bits in both decks are skipped whole.
      constexpr int64_t kBlock = 256;
      for (int64_t k = 0; k < n; k += kBlock) {
        const int64_t m = std::min(kBlock, n - k);
        if (comparer->same_bits(a.rows(), a.at() + k, b.rows(), b.at() + k, m)) continue;
        for (int64_t j = k; j < k + m; ++j) {
          const int64_t row = a.at() + j;
          comparer->compare(a.rows(), row, b.rows(), b.at() + j, [&] { return deck_entity_name(a.rows(), row); });
        }
      }
      a.skip(n);
      b.skip(n);
      d->rows_a += n;
      d->rows_b += n;
    } else if (ha) {
      for (int64_t k = 0; k < a.left(); ++k) comparer->removed([&] { return deck_entity_name(a.rows(), a.at() + k); });
      d->rows_a += a.left();
      a.skip(a.left());
    } else {
      for (int64_t k = 0; k < b.left(); ++k) comparer->added([&] { return deck_entity_name(b.rows(), b.at() + k); });
      d->rows_b += b.left();
      b.skip(b.left());
    }
  }
  if (d) diff.families.push_back(std::move(*d));
}

// ---------------------------------------------------------------------------
// Stored families, whole

const Rows* present(const reader::Deck& deck, Family f) {
  if (deck.families.empty()) return nullptr;
  const Rows& rows = deck.rows(f);
  return rows.schema == nullptr ? nullptr : &rows;
}

// Where the rows of each parent start among a child family's rows.
std::vector<int64_t> group_starts(const Rows& children, int64_t parents) {
  std::vector<int64_t> start(static_cast<size_t>(parents) + 1, children.count);
  const auto& parent = children.ints(0);
  int64_t row = 0;
  for (int64_t p = 0; p < parents; ++p) {
    start[static_cast<size_t>(p)] = row;
    while (row < children.count && parent[static_cast<size_t>(row)] == p) ++row;
  }
  start[static_cast<size_t>(parents)] = row;
  return start;
}

// A child row named with its parent: "load step 2, FORCE item 3 (node 17)".
std::string child_name(const Rows& parents, int64_t parent, const Rows& children, int64_t row, int64_t position) {
  std::string name = deck_entity_name(parents, parent) + ", " + std::string(children.schema->entity);
  const int nodes = reader::column_index(*children.schema, "nodes");
  const int node = reader::column_index(*children.schema, "node");
  if (children.schema->family == Family::kPress || children.schema->family == Family::kCsurf) {
    for (int k = 0; k < 3; ++k) name += " " + deck_int_text(children.ints(nodes)[static_cast<size_t>(row) * 3 + k]);
    return name;
  }
  name += " " + std::to_string(position + 1);
  if (node >= 0) name += " (node " + deck_int_text(children.ints(node)[static_cast<size_t>(row)]) + ")";
  return name;
}

// A face's nodes with the smallest first, in the same cyclic order.
std::array<int32_t, 3> face_key(const Rows& press, int64_t row) {
  const int32_t* n = press.ints(1).data() + 3 * row;
  const int first = n[0] <= n[1] && n[0] <= n[2] ? 0 : n[1] <= n[2] ? 1 : 2;
  return {n[first], n[(first + 1) % 3], n[(first + 2) % 3]};
}

// The PRESS faces of one step in each deck, paired as sets.
void compare_faces(const Rows& pa, int64_t parent_a, const Rows& ca, int64_t a0, int64_t a1, const Rows& pb,
                   int64_t parent_b, const Rows& cb, int64_t b0, int64_t b1, FamilyComparer& comparer) {
  std::vector<std::pair<std::array<int32_t, 3>, int64_t>> fa, fb;
  for (int64_t r = a0; r < a1; ++r) fa.emplace_back(face_key(ca, r), r);
  for (int64_t r = b0; r < b1; ++r) fb.emplace_back(face_key(cb, r), r);
  std::sort(fa.begin(), fa.end());
  std::sort(fb.begin(), fb.end());
  size_t i = 0, j = 0;
  while (i < fa.size() || j < fb.size()) {
    if (j == fb.size() || (i < fa.size() && fa[i].first < fb[j].first)) {
      comparer.removed([&] { return child_name(pa, parent_a, ca, fa[i].second, 0); });
      ++i;
    } else if (i == fa.size() || fb[j].first < fa[i].first) {
      comparer.added([&] { return child_name(pb, parent_b, cb, fb[j].second, 0); });
      ++j;
    } else {
      const int64_t row = fa[i].second;
      comparer.compare(ca, row, cb, fb[j].second, [&] { return child_name(pa, parent_a, ca, row, 0); });
      ++i;
      ++j;
    }
  }
}

void compare_stored(Family f, const reader::Deck& da, const reader::Deck& db, const DiffOptions& options,
                    DeckDiff& diff, Poll& poll) {
  const Rows* a = present(da, f);
  const Rows* b = present(db, f);
  if (a == nullptr && b == nullptr) return;
  if ((a == nullptr || a->count == 0) && (b == nullptr || b->count == 0)) return;
  static const Rows kNone;
  const Rows& ra = a != nullptr ? *a : kNone;
  const Rows& rb = b != nullptr ? *b : kNone;
  FamilyDiff d = family_diff(f, ra.schema, rb.schema);
  d.rows_a = ra.count;
  d.rows_b = rb.count;
  FamilyComparer comparer(d, options);
  const reader::FamilySchema& schema = ra.schema != nullptr ? *ra.schema : *rb.schema;

  const bool child = !schema.columns.empty() && schema.columns[0].source == reader::ColumnSource::kParent;
  if (!child) {
    const int64_t both = std::min(ra.count, rb.count);
    for (int64_t r = 0; r < both; ++r) {
      if ((r & 0xffff) == 0xffff && poll.stopped()) return;
      comparer.compare(ra, r, rb, r, [&] { return deck_entity_name(ra, r); });
    }
    for (int64_t r = both; r < ra.count; ++r) comparer.removed([&] { return deck_entity_name(ra, r); });
    for (int64_t r = both; r < rb.count; ++r) comparer.added([&] { return deck_entity_name(rb, r); });
  } else {
    // Paired within their parents, the parents paired by their place.
    const Rows* pa = present(da, schema.parent);
    const Rows* pb = present(db, schema.parent);
    const int64_t parents_a = pa != nullptr && ra.count > 0 ? pa->count : 0;
    const int64_t parents_b = pb != nullptr && rb.count > 0 ? pb->count : 0;
    const std::vector<int64_t> sa = ra.count > 0 ? group_starts(ra, parents_a) : std::vector<int64_t>{0};
    const std::vector<int64_t> sb = rb.count > 0 ? group_starts(rb, parents_b) : std::vector<int64_t>{0};
    auto range = [](const std::vector<int64_t>& s, int64_t p) {
      return p + 1 < static_cast<int64_t>(s.size()) ? std::pair{s[static_cast<size_t>(p)], s[static_cast<size_t>(p) + 1]}
                                                     : std::pair{int64_t{0}, int64_t{0}};
    };
    for (int64_t p = 0; p < std::max(parents_a, parents_b); ++p) {
      if ((p & 0xfff) == 0xfff && poll.stopped()) return;
      // Plain variables, not structured bindings: the lambdas below capture them.
      const auto [a_first, a_end] = range(sa, p);
      const auto [b_first, b_end] = range(sb, p);
      const int64_t a0 = a_first, a1 = a_end, b0 = b_first, b1 = b_end;
      if (f == Family::kPress) {
        compare_faces(*pa, p, ra, a0, a1, pb != nullptr ? *pb : *pa, p, rb, b0, b1, comparer);
        continue;
      }
      const int64_t both = std::min(a1 - a0, b1 - b0);
      for (int64_t k = 0; k < both; ++k) {
        comparer.compare(ra, a0 + k, rb, b0 + k, [&] { return child_name(*pa, p, ra, a0 + k, k); });
      }
      for (int64_t k = both; k < a1 - a0; ++k) comparer.removed([&] { return child_name(*pa, p, ra, a0 + k, k); });
      for (int64_t k = both; k < b1 - b0; ++k) comparer.added([&] { return child_name(*pb, p, rb, b0 + k, k); });
    }
  }
  diff.families.push_back(std::move(d));
}

int compare(const std::string& path_a, const std::string& path_b, const DiffOptions& options, DeckDiff& diff,
            DiffFailure& error) {
  Side a, b;
  a.path = path_a;
  b.path = path_b;
  Poll poll(options.keep_going);
  std::atomic<bool> stop{false};
  // Each deck on a worker of its own, as many as the thread count gives (at
  // most one per deck); a deck without one (one thread, or threads the system
  // will not start) is read whole now, on this thread, its batches all kept.
  // On more than one thread, each file is also read ahead.
  const int threads = thread_count(0);
  const std::array<Side*, 2> sides = {&a, &b};
  auto read_side = [&](int k) {
    sides[static_cast<size_t>(k)]->read(options, threads > 1, [&stop] { return !stop.load(); });
  };
  Workers readers(std::min(threads, 2));
  const int on_workers = readers.start(read_side) ? readers.size() : 0;
  for (int k = on_workers; k < 2; ++k) {
    Side& side = *sides[static_cast<size_t>(k)];
    if (poll.was_stopped()) {
      side.skip();
      continue;
    }
    side.queue.unbounded();
    side.read(options, threads > 1, [&poll] { return !poll.stopped(); });
  }
  Cursor ca(a, poll), cb(b, poll);
  for (Family f : kStreamed) {
    compare_streamed(f, ca, cb, options, diff, poll);
    if (ca.failed() || cb.failed() || poll.was_stopped()) {
      // No use reading the other deck on.
      stop = true;
      a.queue.cancel();
      b.queue.cancel();
      break;
    }
  }
  // Every streamed family compared (or a deck failed): wait for the ends.
  ca.drain();
  cb.drain();
  if (on_workers > 0) readers.wait();
  auto failed = [&](const Side& side) {
    error.path = side.path;
    error.read = side.error;
    error.text = deck_error_line(side.path, side.error);
    return -1;
  };
  if (poll.was_stopped()) {
    error.stopped = true;
    error.text = "stopped";
    return -1;
  }
  // The deck that failed, rather than the one called off because of it.
  for (bool called_off_too : {false, true}) {
    for (const Side* side : {&a, &b}) {
      if (side->result != 1 && (called_off_too || side->error.problem != "stopped")) return failed(*side);
    }
  }
  diff.a = a.stored.summary;
  diff.b = b.stored.summary;
  // The stored families, placed in deck order among the streamed ones.
  std::vector<FamilyDiff> streamed_diffs = std::move(diff.families);
  diff.families.clear();
  size_t next = 0;
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    const Family family = static_cast<Family>(f);
    if (streamed(family)) {
      if (next < streamed_diffs.size() && streamed_diffs[next].family == family) {
        diff.families.push_back(std::move(streamed_diffs[next++]));
      }
      continue;
    }
    compare_stored(family, a.stored, b.stored, options, diff, poll);
    if (poll.stopped()) {
      error.stopped = true;
      error.text = "stopped";
      return -1;
    }
  }
  return 1;
}

// Whether `a` and `b` are one stream: a pipe, a socket or a character device
// (a terminal), which can be read only once; by the file's identity, whatever
// the names.
bool one_stream(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  return S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode) || S_ISCHR(sa.st_mode);
}

}  // namespace

std::string DiffValue::text() const {
  switch (kind) {
    case Kind::kNone:
      return "-";
    case Kind::kUnfit:
      return "****";
    case Kind::kInt:
      return std::to_string(i);
    case Kind::kReal:
      return deck_real_text(r);
  }
  return "";
}

bool DeckDiff::differ() const {
  if (a.dialect != b.dialect || a.complete != b.complete) return true;
  return std::any_of(families.begin(), families.end(), [](const FamilyDiff& d) { return d.differ(); });
}

int diff_decks(const std::string& a, const std::string& b, const DiffOptions& options, DeckDiff& diff,
               DiffFailure& error) {
  diff = DeckDiff{};
  error = DiffFailure{};
  if (one_stream(a, b)) {
    error.text = a + " and " + b + " are one stream, which can be read only once: it cannot be compared with itself";
    return -1;
  }
  return with_storage(
      [&] {
        const int result = compare(a, b, options, diff, error);
        if (result == 1 && options.lines != nullptr && !options.lines->error().empty()) {
          error.text = options.lines->error();
          return -1;
        }
        return result;
      },
      [&] {
        error = DiffFailure{};
        error.text = "out of memory";
      });
}

int diff_decks(const std::string& a, const std::string& b, const DiffOptions& options, DeckDiff& diff,
               std::string& error) {
  DiffFailure failure;
  const int result = diff_decks(a, b, options, diff, failure);
  error = failure.text;
  return result;
}

std::string difference_line(const Difference& x) {
  std::string line = "  " + x.entity + ": ";
  switch (x.change) {
    case Difference::Change::kAdded:
      line += "only in B";
      break;
    case Difference::Change::kRemoved:
      line += "only in A";
      break;
    case Difference::Change::kChanged:
      line += x.field + ' ' + x.a.text() + " -> " + x.b.text();
      break;
  }
  return line + '\n';
}

// ---------------------------------------------------------------------------
// DifferenceLines

namespace {
constexpr size_t kLinesInMemory = size_t{1} << 20;
}  // namespace

DifferenceLines::~DifferenceLines() {
  if (file_ != nullptr) std::fclose(file_);
}

void DifferenceLines::add(reader::Family family, const std::string& line) {
  if (!error_.empty()) return;
  const int f = static_cast<int>(family);
  std::vector<Segment>& segments = segments_[static_cast<size_t>(f)];
  if (f != last_family_ || segments.empty()) {
    segments.push_back({in_file_ + static_cast<int64_t>(buffer_.size()), 0});
    last_family_ = f;
  }
  segments.back().length += static_cast<int64_t>(line.size());
  buffer_ += line;
  if (buffer_.size() >= kLinesInMemory) spill();
}

// The lines in memory to the end of the file, made at the first need.
bool DifferenceLines::spill() {
  if (file_ == nullptr) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/binp-diff.XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      error_ = "cannot keep the differences listed in a temporary file in " + name.substr(0, name.rfind('/')) +
               ": " + std::strerror(errno);
      return false;
    }
    ::unlink(name.c_str());
    file_ = ::fdopen(fd, "w+b");
    if (file_ == nullptr) {
      error_ = std::string("cannot keep the differences listed: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  if (std::fseek(file_, 0, SEEK_END) != 0 ||
      std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() || std::fflush(file_) != 0) {
    error_ = std::string("cannot keep the differences listed in a temporary file: ") + std::strerror(errno);
    return false;
  }
  in_file_ += static_cast<int64_t>(buffer_.size());
  buffer_.clear();
  return true;
}

bool DifferenceLines::write(reader::Family family, std::ostream& out) {
  if (!error_.empty()) return false;
  char block[1 << 16];
  for (const Segment& segment : segments_[static_cast<size_t>(family)]) {
    int64_t at = segment.offset;
    const int64_t end = segment.offset + segment.length;
    // The part in the file, then the part still in memory.
    if (at < in_file_) {
      if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0) {
        error_ = std::string("cannot read back the differences listed: ") + std::strerror(errno);
        return false;
      }
      while (at < std::min(end, in_file_)) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(std::min(end, in_file_) - at, sizeof block));
        if (std::fread(block, 1, want, file_) != want) {
          error_ = "cannot read back the differences listed";
          return false;
        }
        out.write(block, static_cast<std::streamsize>(want));
        at += static_cast<int64_t>(want);
      }
    }
    if (at < end) {
      out.write(buffer_.data() + (at - in_file_), static_cast<std::streamsize>(end - at));
    }
  }
  return true;
}

void write_diff(const DeckDiff& diff, const std::string& a, const std::string& b, std::ostream& out,
                DifferenceLines* lines) {
  auto describe = [](const reader::DeckSummary& s) {
    std::string text = std::string(reader::dialect_name(s.dialect)) + ", " + std::to_string(s.cards) + " cards";
    text += s.complete ? ", complete" : ", incomplete (no END card)";
    return text;
  };
  out << "A  " << a << ": " << describe(diff.a) << '\n';
  out << "B  " << b << ": " << describe(diff.b) << '\n';
  if (diff.a.dialect != diff.b.dialect) out << "the dialects differ: only the fields both hold are compared\n";
  out << '\n';
  out << std::left << std::setw(14) << "family" << std::right << std::setw(10) << "A rows" << std::setw(10)
      << "B rows" << std::setw(9) << "added" << std::setw(9) << "removed" << std::setw(9) << "changed"
      << "  largest change\n";
  for (const FamilyDiff& d : diff.families) {
    out << std::left << std::setw(14) << d.name << std::right << std::setw(10) << d.rows_a << std::setw(10)
        << d.rows_b << std::setw(9) << d.added << std::setw(9) << d.removed << std::setw(9) << d.changed << "  ";
    if (!d.largest_at.empty()) {
      // The difference of two printed decimals, to the digits they print.
      char text[32];
      std::snprintf(text, sizeof text, "%.9g", d.largest);
      out << text << " (" << d.largest_at << ")";
    } else {
      out << (d.differ() ? "-" : "=");
    }
    out << '\n';
  }
  for (const FamilyDiff& d : diff.families) {
    if (!d.differ()) continue;
    out << '\n' << d.name << " (" << d.card << "):";
    if (d.added > 0) out << ' ' << d.added << " added";
    if (d.removed > 0) out << ' ' << d.removed << " removed";
    if (d.changed > 0) out << ' ' << d.changed << " changed";
    out << '\n';
    if (lines != nullptr) {
      lines->write(d.family, out);
    } else {
      for (const Difference& x : d.listed) out << difference_line(x);
    }
    const int64_t shown = d.listed_count;
    if (shown < d.added + d.removed + d.changed && shown > 0) out << "  ...\n";
  }
  out << '\n' << (diff.differ() ? "the decks differ\n" : "the decks agree\n");
}

}  // namespace mkdeck::binp

/*
 * Predicts, without reading anything back, the first value the model loader would refuse in the
 * file written for a Model. Walk is passed to layout::describe_model, which calls its hooks field
 * by field in file order. Each hook advances offset_ by the field's size and records only the
 * first failure. check_written_file then turns that failure into the loader's diagnostic and the
 * problem line.
 */
#include "tools/binp/written_file.h"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "model/header_check.h"
#include "model/layout.h"
#include "model/model_file_writer.h"
#include "tools/binp/check.h"

namespace mkdeck::binp {
namespace {

// Walks the fields the file holds, keeping their offsets as the loader reads
// them, and stops at the first value the loader refuses.
class Walk : public layout::FollowsConditions {
 public:

  bool failed() const { return failed_; }
  const LoadDiagnostic& diag() const { return diag_; }
  bool negative() const { return has_value_; }
  int32_t value() const { return value_; }

  void magic(const layout::Info& f, const char (&magic)[8]) {
    if (!failed_ && !has_magic_prefix(magic, 8)) fail(offset_, f.name, "bad magic");
    offset_ += 8;
  }

  template <class T>
  void scalar(const layout::Info&, const T& value) {
    // Scalars outside records are remembered by address, so a records list can later report a
    // negative count at the count field's own offset.
    if (record_ == nullptr) read_at_.emplace_back(&value, offset_);
    offset_ += static_cast<int64_t>(sizeof(T));
  }

  void scalar(const layout::Info& f, const int32_t& value, layout::Limit limit) {
    // Only the upper bound is checked; a value equal to limit.most passes.
    if (!failed_ && value > limit.most) {
      fail(offset_, f.name, std::string(limit.what) + " " + std::to_string(value) + " is above " +
                                std::to_string(limit.most));
    }
    offset_ += 4;
  }

  void count(const layout::Info& f, const int32_t& n) {
    if (!failed_ && n < 0) negative_count(offset_, f.name, n);
    offset_ += 4;
  }

  template <class T, size_t N>
  void fixed(const layout::Info&, const T (&)[N]) {
    offset_ += static_cast<int64_t>(N * sizeof(T));
  }

  template <class T, size_t N>
  void slots(const layout::Info&, const T (&)[N], layout::Count count) {
    offset_ += count.values() * static_cast<int64_t>(sizeof(T));
  }

  template <class T>
  void array(const layout::Info&, const Array<T>&, layout::Count count) {
    offset_ += count.values() * static_cast<int64_t>(sizeof(T));
  }

  template <class R>
  void records(layout::ConstRecords<R> list) {
    if (failed_) return;
    if (list.count < 0) {
      // The count was described earlier as a scalar; offset_of finds its offset by address, and
      // falls back to the current offset when it was not remembered.
      negative_count(offset_of(&list.count), list.count_name, list.count);
      return;
    }
    int64_t number = 0;
    for (const R& record : list.list) {
      // Only the first count records are walked even if the list holds more; a failure in the
      // second record names the field as the record name, 2, a colon and the field name.
      if (number == list.count || failed_) break;
      record_ = list.record;
      record_number_ = ++number;
      layout::describe(*this, record);
    }
    record_ = nullptr;
  }

 private:
  int64_t offset_of(const void* value) const {
    for (const auto& [at, offset] : read_at_) {
      if (at == value) return offset;
    }
    return offset_;
  }

  void negative_count(int64_t at, const char* name, int32_t value) {
    fail(at, name, "negative count");
    has_value_ = true;
    value_ = value;
  }

  void fail(int64_t at, const char* name, std::string reason) {
    // Later failures are ignored, so diag_ names the first refused value in file order.
    if (failed_) return;
    failed_ = true;
    diag_.offset = at;
    diag_.field = record_ == nullptr ? std::string(name)
                                     : std::string(record_) + " " + std::to_string(record_number_) + ": " + name;
    diag_.reason = std::move(reason);
  }

  int64_t offset_ = 0;
  const char* record_ = nullptr;
  int64_t record_number_ = 0;
  std::vector<std::pair<const void*, int64_t>> read_at_;  // scalars outside records
  bool failed_ = false;
  LoadDiagnostic diag_;
  bool has_value_ = false;
  int32_t value_ = 0;
};

}  // namespace

WrittenFileCheck check_written_file(const Model& m) {
  WrittenFileCheck check;
  check.size = model_file_size(m);
  Walk walk;
  layout::describe_model(walk, m);
  if (!walk.failed()) return check;
  check.valid = false;
  check.diag = walk.diag();
  // bytes_left counts from the failing field to the end: a 1000-byte file failing at offset 40
  // leaves 960.
  check.diag.bytes_left = check.size - check.diag.offset;
  const int32_t value = walk.value();
  // The value goes along only for a negative count, the one failure that remembers it; the magic
  // is passed as its first 6 bytes.
  check.problem = problem_line(check.diag, std::string_view(m.magic, 6), walk.negative() ? &value : nullptr);
  return check;
}

}  // namespace mkdeck::binp


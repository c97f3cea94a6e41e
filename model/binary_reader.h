// A small bounds-checked reader of little-endian values from a model file's
// bytes in memory.
//
// The reader knows the file's size and its own offset. Every read first checks
// (in 64-bit arithmetic) that the bytes it needs are still in the file; an
// array is taken as a view of the file's bytes only after that check, so no
// count can make the loader hold more than the file holds. The first failure is
// kept: where it happened, which field, how many bytes were needed and left,
// and why. After a failure every further read fails at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "model/array.h"

namespace mkdeck {

static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

class BinaryReader {
 public:
  BinaryReader(const std::byte* data, uint64_t size, uint64_t offset = 0)
      : data_(data), size_(static_cast<int64_t>(size)), offset_(static_cast<int64_t>(offset)) {}

  int64_t size() const { return size_; }
  int64_t offset() const { return offset_; }
  int64_t left() const { return size_ - offset_; }
  bool failed() const { return failed_; }
  const std::byte* here() const { return data_ + offset_; }

  // Names the record that the following fields belong to ("load step", 3), so
  // that a failure is reported as "load step 3: item_node". nullptr: none.
  void in_record(const char* record, int64_t number) {
    record_ = record;
    record_number_ = number;
  }

  // One scalar.
  template <class T>
  bool read(T& value, const char* field) {
    return read_into(&value, 1, field);
  }

  // n values into storage the caller holds (fixed arrays of the Model).
  template <class T>
  bool read_into(T* values, int64_t n, const char* field) {
    if (!room_for(n, static_cast<int64_t>(sizeof(T)), field)) return false;
    const int64_t bytes = n * static_cast<int64_t>(sizeof(T));
    if (bytes > 0) std::memcpy(values, data_ + offset_, static_cast<size_t>(bytes));
    offset_ += bytes;
    return true;
  }

  // An int32 count that must not be negative.
  bool read_count(int32_t& count, const char* field) {
    const int64_t at = offset_;
    if (!read(count, field)) return false;
    if (count < 0) return reject(at, field, "negative count");
    return true;
  }

  // n values as a view of the file's bytes, after checking they are there.
  template <class T>
  bool view_array(Array<T>& out, int64_t n, const char* field) {
    if (!room_for(n, static_cast<int64_t>(sizeof(T)), field)) return false;
    out = Array<T>::view(data_ + offset_, static_cast<size_t>(n));
    offset_ += n * static_cast<int64_t>(sizeof(T));
    return true;
  }

  // Moves on by n items of `each` bytes (they were checked to be there).
  void skip(int64_t bytes) { offset_ += bytes; }

  // Checks that n items of at least `each` bytes can still follow; the failure
  // is "cut short" when they cannot (or "negative count" for n below 0).
  bool room_for(int64_t n, int64_t each, const char* field) {
    if (failed_) return false;
    if (n < 0) return reject(offset_, field, "negative count");
    // n stays below 2^36 for every count the loader passes, so n * each fits.
    const int64_t need = n * each;
    if (need > left()) return fail_here(offset_, field, "cut short", need);
    return true;
  }

  // Records a failure of the field that started at `at`; always false.
  bool reject(int64_t at, const char* field, std::string reason);
  // Records a failure of the field at the current offset; always false.
  bool fail_here(int64_t at, const char* field, const char* reason, int64_t needed);

  // The first failure, for the caller's report.
  int64_t failed_at() const { return fail_offset_; }
  int64_t failed_needed() const { return fail_needed_; }
  int64_t failed_left() const { return fail_left_; }
  const std::string& failed_reason() const { return fail_reason_; }
  std::string failed_field() const;

 private:
  const std::byte* data_;
  int64_t size_ = 0;
  int64_t offset_ = 0;
  const char* record_ = nullptr;
  int64_t record_number_ = 0;

  bool failed_ = false;
  int64_t fail_offset_ = 0;
  int64_t fail_needed_ = 0;
  int64_t fail_left_ = 0;
  const char* fail_field_ = "";
  const char* fail_record_ = nullptr;
  int64_t fail_record_number_ = 0;
  std::string fail_reason_;
};

}  // namespace mkdeck

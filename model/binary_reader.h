// A small bounds-checked reader of little-endian values from an open model file.
//
// The reader knows the file's size and its own offset. Every read first checks
// (in 64-bit arithmetic) that the bytes it needs are still in the file; an array
// read makes that check before it obtains any storage, so no count can make it
// allocate more than the file can fill. The first failure is kept: where it
// happened, which field, how many bytes were needed and left, and why. After a
// failure every further read fails at once.
//
// Values are read straight into their storage: the model file and this host are
// both little-endian, with IEEE reals.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace mkdeck {

static_assert(std::endian::native == std::endian::little, "the model file is read in place");
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4);
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

// Test seam shared by the loader and its reader: counts storage requests down
// and answers false for the one that is to fail (see loader_fail_storage).
bool storage_request_allowed();

class BinaryReader {
 public:
  // Takes the open file; it is closed by close() or on destruction.
  explicit BinaryReader(std::FILE* file);
  ~BinaryReader();
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;

  void close();

  int64_t size() const { return size_; }
  int64_t offset() const { return offset_; }
  int64_t left() const { return size_ - offset_; }
  bool failed() const { return failed_; }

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
    return read_bytes(values, n * static_cast<int64_t>(sizeof(T)), field);
  }

  // An int32 count that must not be negative.
  bool read_count(int32_t& count, const char* field) {
    const int64_t at = offset_;
    if (!read(count, field)) return false;
    if (count < 0) return reject(at, field, "negative count");
    return true;
  }

  // n values into `out`, which is sized to n first. The bytes are checked before
  // any storage is obtained.
  template <class T>
  bool read_array(std::vector<T>& out, int64_t n, const char* field) {
    if (!room_for(n, static_cast<int64_t>(sizeof(T)), field)) return false;
    if (!obtain(out, n, field)) return false;
    return read_bytes(out.data(), n * static_cast<int64_t>(sizeof(T)), field);
  }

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

  // Sizes `out` to n zero values (n >= 0). "no storage" when it cannot be had.
  template <class T>
  bool obtain(std::vector<T>& out, int64_t n, const char* field) {
    if (failed_) return false;
    try {
      if (!storage_request_allowed()) throw std::bad_alloc();
      out.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return fail_here(offset_, field, "no storage", n * static_cast<int64_t>(sizeof(T)));
    } catch (const std::length_error&) {
      return fail_here(offset_, field, "no storage", n * static_cast<int64_t>(sizeof(T)));
    }
    return true;
  }

  // Records a failure of the field that started at `at`; always false.
  bool reject(int64_t at, const char* field, std::string reason);

  // The first failure, for the caller's report.
  int64_t failed_at() const { return fail_offset_; }
  int64_t failed_needed() const { return fail_needed_; }
  int64_t failed_left() const { return fail_left_; }
  const std::string& failed_reason() const { return fail_reason_; }
  std::string failed_field() const;

 private:
  bool read_bytes(void* to, int64_t bytes, const char* field);
  bool fail_here(int64_t at, const char* field, const char* reason, int64_t needed);

  std::vector<char> buffer_;  // the stream's buffer; outlives the stream
  std::FILE* file_ = nullptr;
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

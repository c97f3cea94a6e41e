/*
 * Keeps a BinaryReader's first failure (offset, bytes needed and left, field, enclosing record,
 * reason) and formats the field for reports; a later failure changes nothing.
 */
#include "model/binary_reader.h"

#include <utility>

namespace mkdeck {

bool BinaryReader::fail_here(int64_t at, const char* field, const char* reason, int64_t needed) {
  if (failed_) return false;
  failed_ = true;
  fail_offset_ = at;
  fail_needed_ = needed;
  fail_left_ = size_ - at;
  fail_field_ = field;
  fail_record_ = record_;
  fail_record_number_ = record_number_;
  fail_reason_ = reason;
  return false;
}

bool BinaryReader::reject(int64_t at, const char* field, std::string reason) {
  if (failed_) return false;
  // fail_here sets the position and record with no bytes needed; its empty reason is then replaced
  // by the given one.
  fail_here(at, field, "", 0);
  fail_reason_ = std::move(reason);
  return false;
}

std::string BinaryReader::failed_field() const {
  if (fail_record_ == nullptr) return fail_field_;
  return std::string(fail_record_) + " " + std::to_string(fail_record_number_) + ": " +
         fail_field_;
}

}  // namespace mkdeck

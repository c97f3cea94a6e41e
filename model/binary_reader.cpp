#include "model/binary_reader.h"

namespace mkdeck {
namespace {

// The stream's buffer: scalars are many in a model with many records.
constexpr size_t kStreamBuffer = size_t{1} << 16;

}  // namespace

BinaryReader::BinaryReader(std::FILE* file) : file_(file) {
  try {
    buffer_.resize(kStreamBuffer);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  } catch (const std::bad_alloc&) {
    // The stream keeps its own buffer.
  }
  long end = -1;
  if (std::fseek(file_, 0, SEEK_END) == 0) end = std::ftell(file_);
  if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    try {
      fail_here(0, "magic", "file size unknown", 0);
    } catch (...) {
      close();  // no destructor runs for a reader that was never made
      throw;
    }
    return;
  }
  size_ = end;
}

BinaryReader::~BinaryReader() { close(); }

void BinaryReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool BinaryReader::read_bytes(void* to, int64_t bytes, const char* field) {
  if (failed_) return false;
  const int64_t at = offset_;
  if (bytes > left()) return fail_here(at, field, "cut short", bytes);
  if (bytes == 0) return true;
  const size_t got = std::fread(to, 1, static_cast<size_t>(bytes), file_);
  if (static_cast<int64_t>(got) != bytes) {
    // The file changed under us, or the device failed.
    return fail_here(at, field, std::ferror(file_) ? "read error" : "cut short", bytes);
  }
  offset_ += bytes;
  return true;
}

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

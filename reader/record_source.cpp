#include "reader/record_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mkdeck::reader {
namespace {

// Large enough that reading costs little per byte, small against the arrays
// a large deck gives.
constexpr size_t kBufferBytes = size_t{8} << 20;

}  // namespace

RecordSource::~RecordSource() {
  if (file_ != nullptr) std::fclose(file_);
}

int RecordSource::open(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error_ = "cannot read: it is a directory";
    return -1;
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  // Reads go straight into the buffer below.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  capacity_ = kBufferBytes;
  if (std::filesystem::is_regular_file(path, ec)) {
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) {
      size_ = static_cast<int64_t>(size);
      // A small deck gets a buffer of its size (and room to see its end).
      if (size + 1 < capacity_) capacity_ = std::max<size_t>(static_cast<size_t>(size) + 1, kMaxRecord + 2);
    }
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  data_ = buffer_.get();
  return 1;
}

void RecordSource::open_bytes(std::string_view bytes) {
  data_ = bytes.data();
  begin_ = 0;
  end_ = bytes.size();
  at_eof_ = true;
  size_ = static_cast<int64_t>(bytes.size());
}

void RecordSource::fill(size_t bytes) {
  if (at_eof_ || file_ == nullptr || end_ - begin_ >= bytes) return;
  // Keep what is at hand, at the start of the buffer.
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < capacity_) {
    const size_t n = std::fread(buffer_.get() + end_, 1, capacity_ - end_, file_);
    end_ += n;
    if (n > 0) continue;
    if (std::ferror(file_)) error_ = std::string("cannot read: ") + std::strerror(errno);
    at_eof_ = true;
    break;
  }
}

RecordStatus RecordSource::scan(std::string_view& text, size_t& consumed) {
  fill(kMaxRecord + 2);
  if (!error_.empty()) return RecordStatus::kReadError;
  const size_t available = end_ - begin_;
  if (available == 0) return RecordStatus::kEnd;
  const char* start = data_ + begin_;
  const size_t look = available < kMaxRecord + 2 ? available : kMaxRecord + 2;
  const void* lf = std::memchr(start, '\n', look);
  if (lf == nullptr) {
    if (available > kMaxRecord + 1) {
      text = std::string_view(start, kMaxRecord + 1);
      return RecordStatus::kTooLong;
    }
    text = std::string_view(start, available);
    return RecordStatus::kPartial;
  }
  const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - start);
  consumed = at + 1;
  if (at == 0 || start[at - 1] != '\r') {
    text = std::string_view(start, at);
    return RecordStatus::kNoCr;
  }
  text = std::string_view(start, at - 1);
  return RecordStatus::kRecord;
}

RecordStatus RecordSource::peek(std::string_view& text) {
  if (!peeked_) {
    peek_consumed_ = 0;
    peek_status_ = scan(peek_text_, peek_consumed_);
    peeked_ = true;
  }
  text = peek_text_;
  return peek_status_;
}

RecordStatus RecordSource::next(std::string_view& text) {
  const RecordStatus status = peek(text);
  peeked_ = false;
  if (status == RecordStatus::kRecord) {
    begin_ += peek_consumed_;
    offset_ += static_cast<int64_t>(peek_consumed_);
    ++line_;
  }
  return status;
}

std::string_view RecordSource::at_hand() {
  peeked_ = false;
  return std::string_view(data_ + begin_, end_ - begin_);
}

void RecordSource::take(size_t bytes, int64_t records) {
  peeked_ = false;
  begin_ += bytes;
  offset_ += static_cast<int64_t>(bytes);
  line_ += records;
}

}  // namespace mkdeck::reader

// The records of a deck, one after another: from a file, read in blocks into
// a buffer of fixed size (so a deck of any size takes the same memory, and a
// pipe works as well as a file), or from bytes already in memory.
//
// A record is the text before a CR LF. The source finds records, nothing
// more: what a record must hold is the parser's business.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace mkdeck::reader {

enum class RecordStatus : uint8_t {
  kRecord,     // a record; its text has no CR LF
  kEnd,        // no bytes left
  kPartial,    // bytes left but no line end after them: the file ends inside a record
  kNoCr,       // a line end without CR before it; the text is that before the LF
  kTooLong,    // more than kMaxRecord characters without a line end; the text is those read
  kReadError,  // the file could not be read (error() says why)
};

class RecordSource {
 public:
  // Records longer than this are refused without looking further.
  static constexpr size_t kMaxRecord = 110;

  RecordSource() = default;
  ~RecordSource();
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  // 1, or -1 with error() set.
  int open(const std::string& path);
  // Reads `bytes`, which must outlive the source.
  void open_bytes(std::string_view bytes);

  // The next record. Its text stays valid until the next call of next() or
  // peek(). The line number of a record is line() before the call.
  RecordStatus next(std::string_view& text);
  // The record next() gives next, without taking it.
  RecordStatus peek(std::string_view& text);

  // The number of the record next() gives next (1-based).
  int64_t line() const { return line_; }
  // Bytes taken so far.
  int64_t offset() const { return offset_; }
  // The bytes not yet taken, when the size of the input is known; -1 otherwise.
  int64_t bytes_left() const { return size_ < 0 ? -1 : size_ - offset_; }
  // Why the file could not be opened or read.
  const std::string& error() const { return error_; }

  // The bytes from the current record on that are at hand without reading
  // more: for a parser that takes many records of one known length at once.
  // take() then moves past `bytes` of them holding `records` records.
  std::string_view at_hand();
  void take(size_t bytes, int64_t records);
  // Reads more so that at least `bytes` are at hand if the input holds them
  // (at most the buffer size).
  void fill(size_t bytes);

 private:
  RecordStatus scan(std::string_view& text, size_t& consumed);

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  const char* data_ = nullptr;
  size_t begin_ = 0;  // first byte not taken
  size_t end_ = 0;    // end of the bytes at hand
  bool at_eof_ = false;
  int64_t size_ = -1;
  int64_t offset_ = 0;
  int64_t line_ = 1;
  bool peeked_ = false;
  RecordStatus peek_status_ = RecordStatus::kEnd;
  std::string_view peek_text_;
  size_t peek_consumed_ = 0;
  std::string error_;
};

}  // namespace mkdeck::reader

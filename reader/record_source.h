// The records of a deck, one after another: from a file, read in blocks into
// two buffers of fixed size (so a deck of any size takes the same memory, and
// a pipe works as well as a file), the next block read on a thread of its own
// while the records of the current one are taken (a reading on one thread
// reads it when it is due); or from bytes already in memory.
//
// The read ahead is one thread for one job, not a pool of workers: it waits
// on the file while the records of the block before are read, and that
// reading shares its long runs of cards among the workers of the reading's
// pool (base/workers.h), which runs one task at a time and could not hold a
// worker back for the file meanwhile. Its thread is started as the pool
// starts its workers (pthread_create, whose refusal is a result); a block
// whose thread the system will not start is read on the calling thread,
// there and then.
//
// A record is the text before a CR LF. The source finds records, and tells a
// line end of another kind (LF alone, CR alone) as such; what a record must
// hold is the parser's business.
#pragma once

#include <pthread.h>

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
  kNoLf,       // a CR without LF after it (CR line ends); the text is that before the CR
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

  // 1, or -1 with error() set. With `read_ahead`, the next block is read on a
  // thread of its own while the current one is taken; otherwise each block is
  // read on the calling thread when it is due.
  int open(const std::string& path, bool read_ahead);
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
  // Why the file could not be opened or read, and its errno (0 when none).
  const std::string& error() const { return error_; }
  int error_number() const { return error_number_; }

  // The bytes from the current record on that are at hand without reading
  // more: for a parser that takes many records of one known length at once.
  // take() then moves past `bytes` of them holding `records` records.
  std::string_view at_hand();
  void take(size_t bytes, int64_t records);
  // Reads more so that at least `bytes` are at hand if the input holds them
  // (`bytes` at most kMostWanted). Texts given before no longer hold.
  void fill(size_t bytes);
  static constexpr size_t kMostWanted = size_t{1} << 20;

 private:
  RecordStatus scan(std::string_view& text, size_t& consumed);
  // Reads a block into `into` (capacity_ bytes): the bytes read.
  size_t read_block(char* into, bool& eof, std::string& error, int& error_number);
  // Reads the block after the current one into `buffer`: on the read-ahead
  // thread, or at once on this one (a reading without a read ahead, or whose
  // thread the system will not start). wait_ahead() then has it.
  void next_block(int buffer);
  static void* read_ahead(void* source);  // the read-ahead thread: the block at ahead_into_
  void wait_ahead();

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffers_[2];  // each: room for carried bytes, then a block
  int current_ = 0;
  size_t capacity_ = 0;  // bytes of a block
  bool started_ = false;
  bool read_ahead_ = false;
  // The block being read ahead.
  pthread_t ahead_{};
  bool ahead_started_ = false;  // ahead_ runs, or has run and is not joined yet
  bool ahead_running_ = false;  // a block is being read, or was read, for fill() to take
  char* ahead_into_ = nullptr;
  size_t ahead_bytes_ = 0;
  bool ahead_eof_ = false;
  std::string ahead_error_;
  int ahead_error_number_ = 0;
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
  int error_number_ = 0;
};

}  // namespace mkdeck::reader

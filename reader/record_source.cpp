/*
 * Splits a deck's bytes into records that end in CR LF, read from a file or from memory. open()
 * sizes one block. fill() keeps the wanted bytes at hand by switching between two buffers: each
 * new block lands after kCarry bytes of room, and the bytes of the old block not yet taken are
 * moved just before it. With read ahead, the block after that is started at once into the buffer
 * just left. scan() looks at most kMaxRecord + 2 bytes ahead for a line end. peek() caches its
 * answer, next() and take() advance the position, and a fill() that reads drops the cache because
 * the texts move.
 */
#include "reader/record_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/fresh_memory.h"

namespace mkdeck::reader {
namespace {

// Large enough that reading costs little per byte, small against the arrays
// a large deck gives.
constexpr size_t kBufferBytes = size_t{8} << 20;

// A buffer of `bytes`, asked for as huge pages as every large array is
// (base/fresh_memory.h).
std::unique_ptr<char[]> new_buffer(size_t bytes) {
  // Left unwritten: every byte used later is either read into it or carried into it first.
  auto buffer = std::make_unique_for_overwrite<char[]>(bytes);
  advise_huge_pages(buffer.get(), bytes);
  return buffer;
}

}  // namespace

// Room before each block for the bytes of the last one not taken yet.
constexpr size_t kCarry = RecordSource::kMostWanted + 256;

RecordSource::~RecordSource() {
  // Joined before the file is closed, so that the read-ahead thread is not reading from it as it
  // closes.
  wait_ahead();
  if (file_ != nullptr) std::fclose(file_);
}

int RecordSource::open(const std::string& path, bool read_ahead) {
  read_ahead_ = read_ahead;
  std::error_code ec;
  // An error here counts as not a directory, and fopen then decides.
  if (std::filesystem::is_directory(path, ec)) {
    error_ = "cannot read: it is a directory";
    error_number_ = EISDIR;
    return -1;
  }
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_number_ = errno;
    error_ = std::string("cannot open: ") + std::strerror(error_number_);
    return -1;
  }
  // Reads go straight into the buffers below.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  capacity_ = kBufferBytes;
  // Only a regular file has a known size; for a pipe size_ stays -1 and each block is
  // kBufferBytes. A 100-byte file gets max(101, 112) = 112 bytes, so the first read_block reads
  // all 100, its next fread returns 0, and the end is seen within that block.
  if (std::filesystem::is_regular_file(path, ec)) {
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) {
      size_ = static_cast<int64_t>(size);
      // A small deck gets a buffer of its size (and room to see its end).
      if (size + 1 < capacity_) capacity_ = std::max<size_t>(static_cast<size_t>(size) + 1, kMaxRecord + 2);
    }
  }
  // Buffer 1 is made by next_block only when a second block is due.
  buffers_[0] = new_buffer(kCarry + capacity_);
  data_ = buffers_[0].get() + kCarry;
  return 1;
}

void RecordSource::open_bytes(std::string_view bytes) {
  data_ = bytes.data();
  begin_ = 0;
  end_ = bytes.size();
  // No file: at_eof_ keeps fill() from reading, and the bytes are used where they lie.
  at_eof_ = true;
  size_ = static_cast<int64_t>(bytes.size());
}

size_t RecordSource::read_block(char* into, bool& eof, std::string& error, int& error_number) {
  size_t n = 0;
  eof = false;
  // fread may return fewer bytes than asked, as a pipe does, so this loops. Only a return of 0
  // ends it early: that is the end of the file, or a read error when ferror says so, and both set
  // eof.
  while (n < capacity_) {
    const size_t got = std::fread(into + n, 1, capacity_ - n, file_);
    n += got;
    if (got > 0) continue;
    if (std::ferror(file_)) {
      error_number = errno;
      error = std::string("cannot read: ") + std::strerror(error_number);
    }
    eof = true;
    break;
  }
  return n;
}

void RecordSource::next_block(int buffer) {
  if (!buffers_[buffer]) buffers_[buffer] = new_buffer(kCarry + capacity_);
  char* into = buffers_[buffer].get() + kCarry;
  if (!read_ahead_) {  // a reading on one thread: the block is due now
    ahead_bytes_ = read_block(into, ahead_eof_, ahead_error_, ahead_error_number_);
    // Set here too, so that fill() takes this block the same way it takes one read ahead.
    ahead_running_ = true;
    return;
  }
  ahead_into_ = into;
  // Set before the thread starts, so that fill() waits for it. The thread writes only the ahead_
  // results, which fill() reads after wait_ahead() has joined it.
  ahead_running_ = true;
  if (pthread_create(&ahead_, nullptr, &RecordSource::read_ahead, this) == 0) {
    ahead_started_ = true;
  } else {
    ahead_bytes_ = read_block(into, ahead_eof_, ahead_error_, ahead_error_number_);  // no thread: read it now
  }
}

void* RecordSource::read_ahead(void* source) {
  RecordSource& s = *static_cast<RecordSource*>(source);
  s.ahead_bytes_ = s.read_block(s.ahead_into_, s.ahead_eof_, s.ahead_error_, s.ahead_error_number_);
  return nullptr;
}

void RecordSource::wait_ahead() {
  // No thread was started: the block was already read on this thread.
  if (!ahead_started_) return;
  pthread_join(ahead_, nullptr);
  ahead_started_ = false;
}

void RecordSource::fill(size_t bytes) {
  // If enough bytes are at hand, or there is no more to read, nothing moves. A request above
  // kMostWanted counts as kMostWanted, which keeps the carried bytes below kCarry.
  if (at_eof_ || file_ == nullptr || end_ - begin_ >= std::min(bytes, kMostWanted)) return;
  // Texts given before point into the buffer being left, so a cached peek no longer holds.
  peeked_ = false;
  if (!started_) {
    started_ = true;
    bool eof = false;
    // The first block goes straight into buffer 0, and buffer 1 is read ahead at once.
    end_ = read_block(buffers_[0].get() + kCarry, eof, error_, error_number_);
    at_eof_ = eof;
    if (!at_eof_ && read_ahead_) next_block(1);
    return;
  }
  // With read ahead, each fill that does not reach the end starts the next block, so having none
  // in flight means nothing is left.
  if (!ahead_running_) {
    if (read_ahead_) {
      at_eof_ = true;
      return;
    }
    next_block(1 - current_);
  }
  wait_ahead();
  ahead_running_ = false;
  // The block's read error is kept for scan() to report as kReadError; at_eof_ below, set by that
  // error, stops further reads.
  if (!ahead_error_.empty()) {
    error_ = ahead_error_;
    error_number_ = ahead_error_number_;
  }
  // The bytes not taken yet go right before the new block.
  const int next = 1 - current_;
  const size_t carry = end_ - begin_;
  // The bytes go into the other buffer, ending at kCarry where the block begins, so the two are
  // contiguous and do not overlap their source. For example, 40 bytes not taken plus a block of 8
  // MiB give begin_ 0 and end_ 40 + 8 MiB.
  char* start = buffers_[next].get() + kCarry - carry;
  std::memmove(start, data_ + begin_, carry);
  data_ = start;
  begin_ = 0;
  end_ = carry + ahead_bytes_;
  current_ = next;
  at_eof_ = ahead_eof_;
  // Only now may the buffer just left be read into, because its bytes not yet taken have been
  // moved out.
  if (!at_eof_ && read_ahead_) next_block(1 - current_);
}

RecordStatus RecordSource::scan(std::string_view& text, size_t& consumed) {
  // A record of kMaxRecord characters plus CR LF is 112 bytes, so with this many at hand a whole
  // record and its line end can be seen.
  fill(kMaxRecord + 2);
  if (!error_.empty()) return RecordStatus::kReadError;
  const size_t available = end_ - begin_;
  if (available == 0) return RecordStatus::kEnd;
  const char* start = data_ + begin_;
  const size_t look = available < kMaxRecord + 2 ? available : kMaxRecord + 2;
  const void* lf = std::memchr(start, '\n', look);
  // A CR with a byte other than LF after it: a line end of CR alone.
  auto lone_cr = [&](size_t within) {
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', within));
    // A CR that is the last byte at hand is not taken as a line end, because its LF may follow.
    if (cr == nullptr || cr + 1 >= start + available || cr[1] == '\n') return false;
    text = std::string_view(start, static_cast<size_t>(cr - start));
    return true;
  };
  if (lf == nullptr) {
    if (lone_cr(look)) return RecordStatus::kNoLf;
    // With no LF in 112 bytes and more than 111 at hand, the record is longer than kMaxRecord;
    // with 111 or fewer, the input ends inside a record.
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
    if (lone_cr(at)) return RecordStatus::kNoLf;
    text = std::string_view(start, at);
    return RecordStatus::kNoCr;
  }
  // A CR earlier than the one before the LF means CR line ends. For "A\rB\r\n", lone_cr(3) finds
  // the CR at 1 followed by B and gives the text "A".
  if (at > 1 && lone_cr(at - 1)) return RecordStatus::kNoLf;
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
  // Only a whole record moves the position; any other status leaves the bytes in place for the
  // caller to see again.
  if (status == RecordStatus::kRecord) {
    begin_ += peek_consumed_;
    offset_ += static_cast<int64_t>(peek_consumed_);
    ++line_;
  }
  return status;
}

std::string_view RecordSource::at_hand() {
  // The caller moves past these bytes with take(), so a cached peek would no longer be the next
  // record.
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

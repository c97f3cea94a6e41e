#include "deck/deck_unit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/storage.h"
#include "deck/parallel_cards.h"

// The deck file is written in blocks of whole cards through a POSIX descriptor;
// every size change of the file goes through that descriptor, so only the file
// that was opened is ever written, cut or extended, whatever happens to its
// name meanwhile.
//
// A regular file that exists already is rewritten in place and cut to the new
// deck's length when the unit closes, rather than emptied when it opens: the
// new deck then goes into the pages the old one holds in memory, and the file
// system does not take the emptied-and-rewritten file for a replacement that it
// must flush when it is closed. Both measured as a large part of a conversion
// that rewrites its deck.
//
// The file never holds an END card anywhere but as the last card of a complete
// deck, whenever the run stops:
// - at the open, a file that ends with an END card (a complete deck) is cut
//   before its first END card, which is its last card unless decks were
//   joined (the whole old file is read to find it); any other content is of
//   unknown shape and is cut away whole;
// - while the run goes on, the file is new cards followed by old bytes, with no
//   END card among them;
// - the last record is written only after the file has been cut after the cards
//   before it, and its first byte is written last (see put_last_bytes).
// An exclusive lock on the file, taken before anything is changed, keeps a
// second run off the file while one writes it.
//
// Buffer. Cards gather in buffer_; the inline path of DeckOutput appends while
// [cursor_, limit_) has room, limit_ lying kRecordRoom before the buffer's end,
// so that the record which finds no room below it still fits and then sends
// the block to the file. A closed or ended unit has no room at all, so every
// record reaches put_slow.

namespace mkdeck {
namespace {

// The last card of a complete deck: "END  " and its CR LF.
constexpr char kEndCard[] = "END  \r\n";
constexpr int64_t kEndCardBytes = 7;
// Chunks up to this size are copied into the buffer; larger ones are written
// from where they were rendered.
constexpr size_t kSmallChunk = size_t{64} << 10;

// write_all for two pieces, in one system call while the file takes them whole.
bool write_all_gathered(int fd, const char* a, size_t a_n, const char* b, size_t b_n) {
  while (a_n > 0) {
    iovec pieces[2] = {{const_cast<char*>(a), a_n}, {const_cast<char*>(b), b_n}};
    const ssize_t w = ::writev(fd, pieces, b_n > 0 ? 2 : 1);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    size_t taken = static_cast<size_t>(w);
    if (taken >= a_n) {
      taken -= a_n;
      a_n = 0;
      b += taken;
      b_n -= taken;
    } else {
      a += taken;
      a_n -= taken;
    }
  }
  return write_all(fd, b, b_n);
}

// The first `pattern` in the n bytes at `bytes`, or null: memchr finds the
// places of the pattern's byte at `key`, and the pattern is compared around
// them. With a byte that a deck holds rarely (the N of an END card's line is
// met on NODE cards and a few other keywords, never in a number field), this
// reads a deck several times faster than a search by its line ends.
const char* find_around(const char* bytes, size_t n, const char* pattern, size_t pattern_n, size_t key) {
  if (n < pattern_n) return nullptr;
  const char* const last = bytes + (n - pattern_n) + key;  // the key of the last place a pattern fits
  for (const char* p = bytes + key; p <= last; ++p) {
    p = static_cast<const char*>(std::memchr(p, pattern[key], static_cast<size_t>(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (std::memcmp(p - key, pattern, pattern_n) == 0) return p - key;
  }
  return nullptr;
}

// The next stretch of data of the file from `at` on, as the file system keeps
// it: [begin, end), both at most `size`. A sparse file's holes read as zeros,
// which hold no END card and need not be read. {size, size} when only holes
// follow; {at, size} when the system cannot tell (every byte is then data).
// Several scanners may ask at once: the answer is the call's own, and the
// descriptor's position that it moves is used by no one (reads say where).
struct DataStretch {
  int64_t begin;
  int64_t end;
};
DataStretch data_from(int fd, int64_t at, int64_t size) {
  const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0) return errno == ENXIO ? DataStretch{size, size} : DataStretch{at, size};
  const off_t hole = ::lseek(fd, data, SEEK_HOLE);
  const int64_t begin = std::min<int64_t>(data, size);
  return {begin, hole < 0 ? size : std::clamp<int64_t>(hole, begin, size)};
}

// The first line end that starts the line of an END card ("\nEND  \r\n") in
// the `size` bytes of the file open on `fd`, or -1 (also when a read fails
// before one is found). The file is read in blocks of the scratch buffer's
// size that overlap by the pattern's length less one, so that every pattern
// lies whole in a block (the block where it starts, counted in steps of the
// block's size less that overlap). Only the data of a block is read: the holes
// of a sparse file are passed over, and a scanner whose next data lies blocks
// ahead goes on from there, so the cost follows the file's data, not its
// length. With several workers and a file of several blocks, block k goes to
// scanner k mod S, each through a buffer of its own (the first is `scratch`,
// the others are obtained for the scan only; short of storage, fewer scanners
// read it). A scanner passes over the blocks that start after a match found
// already, or after a read that failed, so the result is the one a scan from
// the start would find, with at most a few blocks read beyond it. A scan on
// the calling thread alone asks `interruption` before every block, and -2
// tells that the caller stopped it.
int64_t first_end_card(int fd, int64_t size, std::vector<char>& scratch, Workers* workers,
                       Interruption* interruption) {
  static constexpr char kAfterLineEnd[] = "\nEND  \r\n";
  constexpr size_t kPattern = sizeof kAfterLineEnd - 1;
  constexpr size_t kRareByte = 2;  // its N
  const size_t block = scratch.size();
  if (block <= kPattern) return -1;
  const auto step = static_cast<int64_t>(block - kPattern + 1);
  const int64_t blocks = (size + step - 1) / step;
  const int64_t wanted = std::min<int64_t>(
      {workers != nullptr && workers->parallel() ? workers->size() : 1, blocks, int64_t{kMaxThreads}});
  std::array<std::vector<char>, kMaxThreads> buffers;
  buffers[0].swap(scratch);
  int64_t scanners = 1;
  while (scanners < wanted && obtained([&] { buffers[static_cast<size_t>(scanners)].resize(block); })) ++scanners;

  // Nothing at or after `stop` counts: the match found first, or the first
  // byte a read did not reach.
  std::atomic<int64_t> found{INT64_MAX};
  std::atomic<int64_t> stop{INT64_MAX};
  bool stopped = false;  // by the caller, on the calling thread
  parallel_for(scanners > 1 ? workers : nullptr, scanners, 1, [&](int64_t first, int64_t last) {
    for (int64_t scanner = first; scanner < last; ++scanner) {
      std::vector<char>& buffer = buffers[static_cast<size_t>(scanner)];
      for (int64_t k = scanner; k * step < size;) {
        const int64_t at = k * step;
        if (at >= found.load(std::memory_order_relaxed) || at >= stop.load(std::memory_order_relaxed)) break;
        if (scanners == 1 && stop_requested(interruption)) {
          stopped = true;
          break;
        }
        const int64_t block_end = std::min(size, at + static_cast<int64_t>(block));
        // The block's stretches of data, one after another; `next_data` ends
        // where the data after them begins.
        int64_t next_data = at;
        bool ended = false;
        while (next_data < block_end && !ended) {
          const DataStretch data = data_from(fd, next_data, size);
          next_data = data.begin;
          if (data.begin >= block_end) break;
          const auto want = static_cast<size_t>(std::min(data.end, block_end) - data.begin);
          const size_t n = read_all_at(fd, buffer.data(), want, data.begin);
          const char* match = find_around(buffer.data(), n, kAfterLineEnd, kPattern, kRareByte);
          if (match != nullptr) {
            lower_to(found, data.begin + (match - buffer.data()));
            ended = true;
          } else if (n < want || want == 0) {  // a read that failed, or a stretch that is none
            lower_to(stop, data.begin + static_cast<int64_t>(n));
            ended = true;
          }
          next_data = data.begin + static_cast<int64_t>(want);
        }
        if (ended) break;
        // This scanner's next block, or past a hole, its first block where the
        // data after the hole may start an END card's line.
        k += scanners;
        if (next_data > k * step + step - 1) {
          const int64_t holding = next_data / step;
          k = holding + ((scanner - holding) % scanners + scanners) % scanners;
        }
      }
    }
  });
  scratch.swap(buffers[0]);
  if (stopped) return -2;
  const int64_t first_found = found.load();
  return first_found < stop.load() ? first_found : -1;
}

// Where an old regular file is cut when it is opened as the deck: at its first
// END card when it ends like a deck (its last card an END card), so that no
// END card is left anywhere in it (two decks joined hold one in the middle);
// at 0 when it does not end so. `path` is the open file `id` of `size` bytes;
// it is read through a second descriptor that is checked to be the same file,
// block by block through `scratch`, on the workers when there are several
// (first_end_card). A file that cannot be read is emptied. -1 when the caller
// stopped the scan: the file is then not to be cut.
int64_t cut_point(const std::string& path, const FileIdentity& id, int64_t size, std::vector<char>& scratch,
                  Workers* workers, Interruption* interruption) {
  if (size < kEndCardBytes) return 0;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  auto read_at = [&](char* to, size_t n, int64_t at) { return read_all_at(fd, to, n, at); };
  struct stat st {};
  int64_t cut = 0;
  char tail[kEndCardBytes];
  if (::fstat(fd, &st) == 0 && identity_of(st) == id &&
      read_at(tail, sizeof tail, size - kEndCardBytes) == sizeof tail &&
      std::memcmp(tail, kEndCard, sizeof tail) == 0) {
    // The first END card: at the file's start, or right after a line end;
    // failing both (a read failed), the last card.
    char head[kEndCardBytes];
    if (read_at(head, sizeof head, 0) == sizeof head && std::memcmp(head, kEndCard, sizeof head) == 0) {
      cut = 0;
    } else {
      const int64_t line_end = first_end_card(fd, size, scratch, workers, interruption);
      cut = line_end >= 0 ? line_end + 1 : line_end == -2 ? -1 : size - kEndCardBytes;
    }
  }
  ::close(fd);
  return cut;
}

// The end of the first `records` records of a chunk (each ended by LF).
size_t end_of_records(const char* bytes, size_t n, int64_t records) {
  size_t at = 0;
  for (int64_t r = 0; r < records && at < n; ++r) {
    const void* lf = std::memchr(bytes + at, '\n', n - at);
    if (lf == nullptr) return n;
    at = static_cast<size_t>(static_cast<const char*>(lf) - bytes) + 1;
  }
  return at;
}

}  // namespace

DeckUnit::DeckUnit(Workers* workers) : workers_(workers) {}

DeckUnit::~DeckUnit() {
  if (fd_ >= 0) shut();
}

bool DeckUnit::counts_down(long& countdown) {
  if (countdown <= 0) return false;
  return --countdown == 0;
}

void DeckUnit::before_size_change() {
  if (seams_.before_size_change && counts_down(seams_.size_change)) seams_.before_size_change();
}

// Sets the size of the open regular file through its descriptor.
bool DeckUnit::cut(int64_t target) {
  if (target != size_) before_size_change();
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(target));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  size_ = target;
  return true;
}

// Writes n bytes at the current position. False when the file does not take them.
bool DeckUnit::write_through(const char* bytes, size_t n) {
  return write_gathered(bytes, n, nullptr, 0);
}

// Writes two pieces one after the other at the current position, as one block.
bool DeckUnit::write_gathered(const char* first, size_t first_n, const char* second, size_t second_n) {
  if (counts_down(seams_.fail_block_write)) return false;
  if (stop_requested(interruption_)) return false;
  const int64_t end = offset_ + static_cast<int64_t>(first_n + second_n);
  if (regular_ && end > size_) before_size_change();
  if (!write_all_gathered(fd_, first, first_n, second, second_n)) return false;
  offset_ = end;
  if (end > size_) size_ = end;
  return true;
}

// Hands the buffered records to the file. False when the file did not take them.
bool DeckUnit::write_block() {
  if (fd_ < 0 || cursor_ == nullptr) return true;  // closed, or nothing after the last record
  const size_t n = static_cast<size_t>(cursor_ - buffer_.data());
  if (n == 0) return true;
  reset_buffer_view();
  if (!write_through(buffer_.data(), n)) return false;
  length_ += static_cast<int64_t>(n);
  return true;
}

void DeckUnit::reset_buffer_view() {
  if (fd_ < 0 || ended_ || buffer_.size() < 2 * kRecordRoom) {
    cursor_ = limit_ = nullptr;
    return;
  }
  cursor_ = buffer_.data();
  limit_ = buffer_.data() + buffer_.size() - kRecordRoom;
}

// True when the deck's name still leads to the file that was opened (always
// for files that are not regular files: they are never cut).
bool DeckUnit::still_named() const {
  if (!regular_) return true;
  struct stat st {};
  return ::stat(name_.c_str(), &st) == 0 && identity_of(st) == identity_;
}

// Closes the descriptor (the lock goes with it) and empties the unit; false
// when the close failed. The descriptor is released whatever close says.
bool DeckUnit::release() {
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  std::string().swap(name_);
  identity_ = {};
  regular_ = false;
  ended_ = false;
  length_ = 0;
  offset_ = 0;
  size_ = 0;
  std::vector<char>().swap(buffer_);
  // The chunks' buffers go too, unless the workers are still rendering into
  // them (a write failed while a family was being handed over): then they go
  // once the family is done.
  if (!in_chunks_) chunk_slots_.clear();
  cursor_ = limit_ = nullptr;
  return ok;
}

// Closes the file; false when buffered data could not be written, the file
// could not be cut to the deck's length, or the close failed. After a failed
// write the file is cut after the last whole card it took: nothing of a card
// that failed, nor of the old file, is left behind.
bool DeckUnit::shut() {
  if (fd_ < 0) return false;
  // A run the caller stopped leaves the file as a kill at this moment would:
  // the whole cards written so far, then what is left of the old file (no END
  // card is there); the buffered cards, and the cut (which for a large old
  // deck takes a while), are left out.
  if (interruption_ != nullptr && interruption_->happened()) {
    release();
    return false;
  }
  bool ok = write_block();
  if (regular_ && !cut(length_)) ok = false;
  if (!release()) ok = false;
  return ok;
}

bool DeckUnit::kept_off(const FileIdentity& id) const {
  for (int k = 0; k < kept_off_count_; ++k) {
    if (kept_off_[k] == id) return true;
  }
  return false;
}

// Opens `path` on the unit: the descriptor, its identity, and for a regular
// file the lock and the cut of the old content. False (unit closed, nothing
// changed unless the cut itself failed) when it cannot be had.
bool DeckUnit::open_file(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && !kept_off(identity_of(st));
  const bool regular = ok && S_ISREG(st.st_mode);
  if (regular) {
    // Another run writing this file holds the lock: leave the file alone.
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    // The size as it is under the lock.
    ok = r == 0 && ::fstat(fd, &st) == 0;
  }
  if (!ok) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  identity_ = identity_of(st);
  regular_ = regular;
  ended_ = false;
  length_ = 0;
  offset_ = 0;
  size_ = regular ? static_cast<int64_t>(st.st_size) : 0;
  if (regular && size_ > 0) {
    const int64_t keep = cut_point(path, identity_, size_, buffer_, workers_, interruption_);
    // Stopped by the caller before the cut: the file stays as it was.
    if (keep < 0 || !cut(keep)) {
      release();
      return false;
    }
  }
  return true;
}

// Writes the last record behind the cards of a regular file that has just been
// cut after them. Its first byte goes in last: until then the record starts
// with a blank, so that a write cut short by a kill never leaves the file
// ending with the start of the record (an END card without its line end).
bool DeckUnit::put_last_bytes(const char* record, size_t n) {
  char held[kRecordRoom];
  std::memcpy(held, record, n);
  held[0] = ' ';
  if (!write_through(held, n)) return false;
  return write_all_at(fd_, record, 1, length_);
}

bool DeckUnit::open(const std::string& name) {
  if (fd_ >= 0) shut();
  bool opened = false;
  // Only the name and the buffer take storage, both before the file is opened.
  std::string path;
  if (obtained([&] {
        path = name;
        buffer_.resize(kDeckBlockSize);
      })) {
    // A name with a zero byte in it cannot be handed on whole: the file system
    // would see a shorter name, another file. It is not opened.
    if (!path.empty() && path.find('\0') == std::string::npos) {
      opened = open_file(path);
      if (opened) name_.swap(path);
    }
  }
  if (!opened) {
    std::vector<char>().swap(buffer_);
    cursor_ = limit_ = nullptr;
    return false;
  }
  reset_buffer_view();
  return true;
}

bool DeckUnit::close() { return fd_ >= 0 ? shut() : true; }

bool DeckUnit::finish() {
  if (fd_ < 0) return false;
  // After the last record the name was checked before it was written.
  const bool named = ended_ || still_named();
  const bool closed = shut();
  return named && closed;
}

bool DeckUnit::flush() {
  if (fd_ < 0) return false;
  if (!write_block()) {
    shut();
    return false;
  }
  return true;
}

bool DeckUnit::put_slow(const char* text, size_t n) {
  if (fd_ < 0) return false;
  const bool seam = countdown_ <= 1;
  if (seam) countdown_ = INT64_MAX;
  if (ended_ || seam || cursor_ == nullptr) {
    shut();
    return false;
  }
  if (countdown_ != INT64_MAX) --countdown_;
  if (n > kRecordRoom - 2) {  // longer than any card: straight to the file
    if (!write_block() || !write_through(text, n) || !write_through("\r\n", 2)) {
      shut();
      return false;
    }
    length_ += static_cast<int64_t>(n + 2);
    return true;
  }
  // Below the block's end there is room for it; then the block goes.
  std::memcpy(cursor_, text, n);
  cursor_[n] = '\r';
  cursor_[n + 1] = '\n';
  cursor_ += n + 2;
  if (!write_block()) {
    shut();
    return false;
  }
  return true;
}

bool DeckUnit::put_items(int64_t count, RangeWriter write, const CardWeight* weight) {
  if (count <= 0) return true;
  // A closed deck takes nothing: the first card fails as it would one by one.
  if (fd_ < 0 || workers_ == nullptr || !workers_->parallel() || in_chunks_) return write(*this, 0, count);
  in_chunks_ = true;
  const int64_t chunk_cards = seams_.chunk_cards > 0 ? seams_.chunk_cards : kChunkCards;
  const bool ok = put_in_chunks(*this, *workers_, chunk_slots_, count, write, weight, chunk_cards);
  in_chunks_ = false;
  if (fd_ < 0) chunk_slots_.clear();
  return ok;
}

bool DeckUnit::put_chunk(const char* bytes, size_t n, int64_t records) {
  if (fd_ < 0) return false;
  if (ended_ || cursor_ == nullptr) {
    shut();
    return false;
  }
  size_t take = n;
  bool failing = false;
  if (records >= countdown_) {  // the failing record is in this chunk: the ones before it go
    take = end_of_records(bytes, n, countdown_ - 1);
    countdown_ = INT64_MAX;
    failing = true;
  } else if (countdown_ != INT64_MAX) {
    countdown_ -= records;
  }
  const size_t used = static_cast<size_t>(cursor_ - buffer_.data());
  bool ok = true;
  // A small chunk joins the buffered cards; a large one goes to the file
  // with them, in one write, without being copied.
  if (take > 0 && take <= kSmallChunk && cursor_ + take <= limit_) {
    std::memcpy(cursor_, bytes, take);
    cursor_ += take;
  } else if (take > 0) {
    // The buffered cards and the chunk, as one block.
    reset_buffer_view();
    ok = write_gathered(buffer_.data(), used, bytes, take);
    if (ok) length_ += static_cast<int64_t>(used + take);
  }
  if (!ok || failing) {
    shut();
    return false;
  }
  return true;
}

bool DeckUnit::put_last_record(const char* text, size_t n) {
  if (fd_ < 0) return false;
  const bool seam = countdown_ <= 1;
  if (seam) countdown_ = INT64_MAX;
  if (ended_ || seam || n + 2 > kRecordRoom) {
    shut();
    return false;
  }
  char record[kRecordRoom];
  if (n > 0) std::memcpy(record, text, n);
  record[n] = '\r';
  record[n + 1] = '\n';
  bool ok = write_block();
  if (ok && regular_) {
    ok = still_named() && cut(length_) && put_last_bytes(record, n + 2);
  } else if (ok) {
    ok = write_through(record, n + 2);
  }
  if (!ok) {
    shut();  // cuts the file after the cards before the record
    return false;
  }
  length_ += static_cast<int64_t>(n + 2);
  ended_ = true;
  reset_buffer_view();
  return true;
}

bool DeckUnit::keep_off(const FileIdentity* files, int count) {
  kept_off_count_ = 0;
  if (count <= 0) return true;
  if (count > kDeckKeptOff) return false;
  for (int k = 0; k < count; ++k) kept_off_[k] = files[k];
  kept_off_count_ = count;
  return true;
}

bool DeckUnit::writes_to(const FileIdentity& file) const { return fd_ >= 0 && regular_ && identity_ == file; }

void DeckUnit::set_seams(const DeckSeams& seams) {
  seams_ = seams;
  fail_record(seams.fail_record);
}

void DeckUnit::fail_record(long k) {
  seams_.fail_record = k;
  countdown_ = k > 0 ? k : INT64_MAX;
}

void open_deck(DeckUnit& deck, const char* name, int32_t name_length, int32_t& status) {
  status = 0;
  if (name_length < 0) name_length = 0;
  bool opened = false;
  std::string path;
  if (obtained([&] { path.assign(name, static_cast<size_t>(name_length)); })) opened = deck.open(path);
  if (!opened) status = 1;
}

void close_deck(DeckUnit& deck, int32_t& status) {
  status = 0;
  deck.close();
}

void finish_deck(DeckUnit& deck, int32_t& status) { status = deck.finish() ? 0 : 1; }

void flush_deck(DeckUnit& deck, int32_t& status) { status = deck.flush() ? 0 : 1; }

}  // namespace mkdeck

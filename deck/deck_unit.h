// deck/: the DeckUnit, card rendering and the card writers.
//
// The DeckUnit is the single output channel of one run's deck; a run owns its
// unit, and runs side by side each have their own. Cards are collected in a
// large buffer, or rendered in chunks by the run's workers, and written in
// blocks; a block write that fails closes the unit and is reported by the card
// writer (or flush) that triggered it.
//
// Whatever moment a run stops at (a kill included), the deck file holds an END
// card only as the last card of a complete deck: the file is rewritten in place,
// cut at the open before its first END card (or, when it does not end like a
// deck, emptied), and the deck's last card is written only after the file has
// been cut to the cards before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/interruption.h"
#include "deck/deck_output.h"
#include "deck/parallel_cards.h"

namespace mkdeck {

// Size of the buffer in which cards gather; the file receives them in writes of
// about this many bytes (a chunk rendered by a worker may make one larger).
inline constexpr size_t kDeckBlockSize = size_t{1} << 20;

// Test seams of one unit, counted from the moment they are set.
struct DeckSeams {
  long fail_block_write = 0;  // the k-th block write fails (k >= 1; 0 off)
  long fail_record = 0;       // the k-th record fails (k >= 1; 0 off)
  // Called right before the k-th change of a regular deck file's size: every
  // cut, and every write that reaches past the file's end (0 or empty: off).
  long size_change = 0;
  std::function<void()> before_size_change;
  // Cards per chunk of a family rendered by the workers (0: the default), so
  // that small decks can take the parallel path too.
  int64_t chunk_cards = 0;
};

// The files that a unit refuses to take as the deck (the run's model file and
// log file).
inline constexpr int kDeckKeptOff = 4;

class DeckUnit final : public DeckOutput {
 public:
  // A closed unit. `workers`, when given (and holding two or more threads),
  // render the large card families in parallel; it must outlive the unit.
  explicit DeckUnit(Workers* workers = nullptr);
  ~DeckUnit();

  bool is_open() const { return fd_ >= 0; }

  // Opens the deck file for writing from its start. A missing file is created.
  // An existing regular file is locked for this run (flock, exclusive) and then
  // rewritten in place: when it ends with an END card it is cut before its
  // first END card (the last one, unless decks were joined), otherwise it is
  // emptied; at the close it is cut after the last card,
  // so that it then holds the new deck and nothing else. Only the file opened
  // here is ever written or cut; a file that is not a regular file (a device,
  // a pipe) is written as it comes, neither locked nor cut. False when it
  // cannot be opened (the unit stays closed): also when another run holds the
  // file, or when it is one of the files kept off. A name with a zero byte in
  // it is not opened.
  bool open(const std::string& name);

  // Writes out what is buffered and closes the unit; false when a buffered
  // block could not be written, the file could not be cut after the deck, or
  // the close failed. Never writes a last record that was not written yet.
  bool close();

  // Writes out the buffer and closes the unit, reporting the outcome: true
  // when every buffered card reached the file, the file was cut after the
  // deck, the deck's name still leads to the file that was opened, and the
  // file closed cleanly (false also when the unit was closed already).
  bool finish();

  // Writes out the buffer. False when the unit is closed or the write failed
  // (the unit is then closed).
  bool flush();

  // Writes the deck's last record (the END card): the buffered cards are
  // handed to the file, a regular file is checked to be still the one its
  // name leads to and cut after them, and only then the record and its CR LF
  // are written, as the file's last bytes. No record can follow it. False
  // (after closing the unit, with no part of the record left in a regular
  // file) when any of this fails, or when the record is longer than
  // kRecordRoom - 2 bytes.
  bool put_last_record(const char* text, size_t n);

  bool put_items(int64_t count, RangeWriter write, const CardWeight* weight) override;

  // Appends a chunk of whole records (`records` of them, each ended by CR LF)
  // rendered elsewhere. False, after closing the unit, when it cannot be
  // taken; the records before a failing one are then in the deck.
  bool put_chunk(const char* bytes, size_t n, int64_t records);

  // The files open refuses to take; the list replaces the one before. False
  // (and nothing kept) for more than kDeckKeptOff files.
  bool keep_off(const FileIdentity* files, int count);

  // True when the unit is open on a regular file with this identity.
  bool writes_to(const FileIdentity& file) const;
  // The identity of the regular file the unit is open on; nullptr when it is
  // closed or open on something else (a device, a pipe).
  const FileIdentity* regular_file() const { return fd_ >= 0 && regular_ ? &identity_ : nullptr; }

  // The caller's request to stop, asked before every block goes to the file
  // (null: none, the command line's case). A block it stops is a write that
  // failed: the unit closes, the file cut after the whole cards before it.
  void set_interruption(Interruption* interruption) { interruption_ = interruption; }

  // Test seams, from now on.
  void set_seams(const DeckSeams& seams);
  void fail_block_write(long k) { seams_.fail_block_write = k; }
  void fail_record(long k);
  void before_size_change(long k, std::function<void()> hook) {
    seams_.size_change = hook ? k : 0;
    seams_.before_size_change = std::move(hook);
  }

 protected:
  bool put_slow(const char* text, size_t n) override;

 private:
  bool counts_down(long& countdown);
  void before_size_change();
  bool cut(int64_t target);
  bool write_through(const char* bytes, size_t n);
  bool write_gathered(const char* first, size_t first_n, const char* second, size_t second_n);
  bool write_block();
  bool still_named() const;
  bool release();
  bool shut();
  bool open_file(const std::string& path);
  bool put_last_bytes(const char* record, size_t n);
  void reset_buffer_view();
  bool kept_off(const FileIdentity& id) const;

  Workers* workers_;
  std::vector<std::unique_ptr<ChunkOutput>> chunk_slots_;  // kept from family to family
  bool in_chunks_ = false;  // a family is being handed over in chunks
  int fd_ = -1;
  std::string name_;       // the deck's name, to check at the end that it still leads here
  FileIdentity identity_;  // of the open file
  bool regular_ = false;   // a regular file: locked, and cut to `length_` at the close
  bool ended_ = false;     // the last record has been written
  int64_t length_ = 0;     // bytes of whole cards the file has taken
  int64_t offset_ = 0;     // where the next write lands
  int64_t size_ = 0;       // the file's size as far as this unit has set it
  std::vector<char> buffer_;
  DeckSeams seams_;
  Interruption* interruption_ = nullptr;
  FileIdentity kept_off_[kDeckKeptOff];
  int kept_off_count_ = 0;
};

// The deck operations as the pipelines and writers name them; `status` is 0
// when the operation did all it had to, 1 when it failed.
void open_deck(DeckUnit& deck, const char* name, int32_t name_length, int32_t& status);
void close_deck(DeckUnit& deck, int32_t& status);   // status always 0
void finish_deck(DeckUnit& deck, int32_t& status);
void flush_deck(DeckUnit& deck, int32_t& status);

}  // namespace mkdeck

// deck/: the DeckUnit, card rendering and the card writers.
//
// The DeckUnit is the single output channel of the deck. Cards are collected in
// a large buffer and written in blocks; a block write that fails closes the unit
// and is reported by the card writer (or flush) that triggered it.
//
// Whatever moment a run stops at (a kill included), the deck file holds an END
// card only as the last card of a complete deck: the file is rewritten in place,
// its old END card (or, when it does not end like a deck, all of it) is cut off
// at the open, and the deck's last card is written only after the file has been
// cut to the cards before it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mkdeck {

// Size of the buffer in which cards gather; the file receives them in writes of
// at most this many bytes.
inline constexpr size_t kDeckBlockSize = size_t{1} << 20;

// A file as the file system knows it (device and inode), whatever names lead to it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Opens the deck file for writing from its start. A missing file is created.
// An existing regular file is locked for this run (flock, exclusive) and then
// rewritten in place: when it ends with an END card its last 7 bytes are cut
// off, otherwise it is emptied; at the close it is cut after the last card, so
// that it then holds the new deck and nothing else. Only the file opened here
// is ever written or cut; a file that is not a regular file (a device, a pipe)
// is written as it comes, neither locked nor cut.
// status 0 on success, 1 when it cannot be opened (unit stays closed): also when
// another run holds the file, or when it is one of the files kept off (below).
// A negative name_length counts as 0; a name with a zero byte in it is not opened.
void open_deck(const char* name, int32_t name_length, int32_t& status);

// Writes out what is buffered and closes the unit. status is set to 0; a failed
// final write is not reported here (use finish_deck where it matters). Never
// writes a last record that was not written yet.
void close_deck(int32_t& status);

// Writes out the buffer and closes the unit, reporting the outcome: status 0
// when every buffered card reached the file, the file was cut after the deck,
// the deck's name still leads to the file that was opened, and the file closed
// cleanly; 1 otherwise (also when the unit was closed already).
void finish_deck(int32_t& status);

// Writes out the buffer. status 0 when it reached the file, 1 when the unit is
// closed or the write failed (the unit is then closed).
void flush_deck(int32_t& status);

bool deck_is_open();

// Appends one record and its CR LF. Returns false (after closing the unit) when
// the record cannot be taken: the unit is closed, a block write failed, or the
// deck's last record has been written already.
bool deck_put_record(const char* text, int length);

// Room for the longest record and its CR LF, with slack.
inline constexpr int kDeckRecordRoom = 128;

// Writes the deck's last record (the END card): the buffered cards are handed
// to the file, a regular file is checked to be still the one its name leads to
// and cut after them, and only then the record and its CR LF are written, as
// the file's last bytes. No record can follow it. Returns false (after closing
// the unit, with no part of the record left in a regular file) when any of this
// fails, or when the record is longer than kDeckRecordRoom - 2 bytes.
bool deck_put_last_record(const char* text, int length);

// Files that open_deck refuses to take as the deck (the run's model file and
// log file): a name that leads to one of them gives status 1 before anything
// is changed. The list replaces the one before; count 0 clears it. Returns
// false (and keeps nothing) for more than kDeckKeptOff files.
inline constexpr int kDeckKeptOff = 4;
bool deck_keep_off(const FileIdentity* files, int count);

// True when the unit is open on a regular file with this identity.
bool deck_writes_to(const FileIdentity& file);

// Test seam: make the k-th block write from now on fail (k >= 1); 0 disables.
void deck_fail_block_write(long k);
// Test seam: make the k-th record from now on fail (k >= 1); 0 disables.
void deck_fail_record(long k);
// Test seam: call `hook` right before the k-th change of a regular deck file's
// size from now on (k >= 1): every cut, and every write that reaches past the
// file's end. 0 or a null hook disables.
void deck_before_size_change(long k, void (*hook)());

}  // namespace mkdeck

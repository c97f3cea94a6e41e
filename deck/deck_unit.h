// deck/: the DeckUnit, card rendering and the card writers.
//
// The DeckUnit is the single output channel of the deck. Cards are collected in
// a large buffer and written in blocks; a block write that fails closes the unit
// and is reported by the card writer (or flush) that triggered it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mkdeck {

// Size of the buffer in which cards gather; the file receives them in writes of
// at most this many bytes.
inline constexpr size_t kDeckBlockSize = size_t{1} << 20;

// Opens the deck file for writing from its start (created if missing; an
// existing regular file is rewritten in place and cut after the last card when
// the unit closes, so that it then holds the new deck and nothing else).
// status 0 on success, 1 when it cannot be opened (unit stays closed).
// A negative name_length counts as 0; a name with a zero byte in it is not opened.
void open_deck(const char* name, int32_t name_length, int32_t& status);

// Writes out what is buffered and closes the unit. status is set to 0; a failed
// final write is not reported here (use finish_deck where it matters).
void close_deck(int32_t& status);

// Writes out the buffer and closes the unit, reporting the outcome: status 0
// when every buffered card reached the file and the file closed cleanly,
// 1 otherwise (also when the unit was closed already).
void finish_deck(int32_t& status);

// Writes out the buffer. status 0 when it reached the file, 1 when the unit is
// closed or the write failed (the unit is then closed).
void flush_deck(int32_t& status);

bool deck_is_open();

// Appends one record and its CR LF. Returns false (after closing the unit) when
// the record cannot be taken: the unit is closed or a block write failed.
bool deck_put_record(const char* text, int length);

// Test seam: make the k-th block write from now on fail (k >= 1); 0 disables.
void deck_fail_block_write(long k);
// Test seam: make the k-th record from now on fail (k >= 1); 0 disables.
void deck_fail_record(long k);

}  // namespace mkdeck

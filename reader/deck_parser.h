// The deck's parser (reader/deck_parser.cpp): reads the cards of a deck from a
// RecordSource (reader/record_source.h) and hands their rows to a RowSink.
// read_deck (reader/deck.h) is the parser with a sink that keeps every row.
#pragma once

#include <cstdint>

#include "base/workers.h"
#include "reader/deck.h"

namespace mkdeck::reader {

// Where the parser puts rows: read_deck's sink keeps every row in its Deck; a
// comparison of two decks takes the rows of long families in batches and lets
// them go.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The dialect is known (from the TITLE card): the sink sets up its rows.
  virtual void start(Dialect dialect) = 0;
  // Where the next rows of `family` go.
  virtual Rows& rows(Family family) = 0;
  // A count card announced `rows` more rows of `family` (a hint for storage;
  // the parser caps it by the bytes left). `workers` is the reading's pool
  // when it has threads (null otherwise), for the sink to first touch the
  // storage it obtains on.
  virtual void expect(Family family, int64_t rows, Workers* workers) = 0;
  // Rows of `family` are in the Rows that rows() gave: the sink may take
  // them. `run_ended` says that no more rows of it follow in this run of
  // cards. Called at least once every batch_rows() rows and at the end of
  // each run. Returns false to stop the reading (the parser then fails with
  // "stopped").
  virtual bool flush(Family family, bool run_ended) = 0;
  // The rows after which flush() is called within a run.
  virtual int64_t batch_rows() const = 0;
};

class RecordSource;

// Reads the deck from `source` into `sink`. 1 read; -1 with `error` set.
int parse_deck(RecordSource& source, RowSink& sink, DeckSummary& summary, ReadError& error,
               const ReadOptions& options);

}  // namespace mkdeck::reader

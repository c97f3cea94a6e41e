// The deck's grammar: which cards are due in which order, how many of each the
// count cards announce, and the reading of one card field by field.
//
//   TITLE  CNTND NODE*  CNTEL  element cards  control cards  PROPT cards
//   [V2: TRSTB and its points, repeated]  KUKAN*  NGLD
//   (NLOAD TBLLD* item cards*)*  NGLK (NPLNK PLNK*)*  [V2: VEL*]
//   SPLNK*  [NBODY (BODY CSURF*)* CBODY*]  END
//
// Element cards: SOLID, SHELL and GAP in V1; SOLID, RUBB, SHELL, GAP and TRUSS
// in V2, as many as CNTEL counts. PROPT cards: one per element of each kind
// in the same order (V1 solids, shells, gaps; V2 solids, shells, rubber
// solids, trusses), told apart by the kind digit in column 10. The item cards
// of a load step all have one keyword: FORCE or DISP, and in V2 also PRESS or
// DIRFC.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>

#include "base/storage.h"
#include "base/workers.h"
#include "reader/card_reader.h"
#include "reader/deck_parser.h"
#include "reader/record_source.h"

namespace mkdeck::reader {
namespace {

// What is due next, for messages: "NODE card 5 of 27 (CNTND on line 2
// announces 27)", or a free text ("VEL, SPLNK, NBODY or END card").
struct Due {
  const FamilySchema* schema = nullptr;
  std::string_view text;  // used when schema is nullptr
  int64_t index = 0;      // 1-based; 0 for a card that is not counted
  int64_t of = 0;
  std::string_view count_card;  // the card that announced the count
  int64_t count_line = 0;
  std::string_view card_name;   // used when schema is nullptr

  std::string card() const { return schema != nullptr ? std::string(schema->card) : std::string(card_name); }
  std::string describe() const {
    std::string s = schema != nullptr ? std::string(schema->card) + " card" : std::string(text);
    if (index > 0) {
      s += ' ';
      s += std::to_string(index);
      s += " of ";
      s += std::to_string(of);
      if (!count_card.empty()) {
        s += " (";
        s += count_card;
        s += " on line ";
        s += std::to_string(count_line);
        s += " announces ";
        s += std::to_string(of);
        s += ')';
      }
    }
    return s;
  }
};

Due due_card(const FamilySchema* schema) { return Due{schema, {}, 0, 0, {}, 0, {}}; }
// A due card described in words: `card` names it in errors.
Due due_text(std::string_view card, std::string_view text) { return Due{nullptr, text, 0, 0, {}, 0, card}; }

// A count read from a count card: as printed (a negative count announces no
// card), with the card and field it was read from.
struct Count {
  int64_t n = 0;
  std::string_view card;  // "CNTND"
  int64_t line = 0;
  const CardItem* item = nullptr;

  int64_t cards() const { return std::max<int64_t>(n, 0); }
};

// The bytes of cards read at once between two askings of
// ReadOptions::keep_going: a few ms of work, and still room for two threads'
// shares of the longest cards.
constexpr size_t kAskedBulkBytes = size_t{4} << 20;

// Runs shorter than this are read card by card.
constexpr int64_t kBulkCards = 16;

constexpr std::array<std::string_view, 4> kItemKeywords = {"FORCE", "DISP ", "PRESS", "DIRFC"};
constexpr std::array<Family, 4> kItemFamilies = {Family::kForce, Family::kDisp, Family::kPress, Family::kDirfc};

class Parser {
 public:
  Parser(RecordSource& source, RowSink& sink, DeckSummary& summary, ReadError& error, const ReadOptions& options)
      : source_(source),
        sink_(sink),
        summary_(summary),
        error_(error),
        options_(options),
        workers_(thread_count(options.threads)) {}

  int run() {
    if (!title()) return finish();
    if (!nodes() || !elements() || !controls() || !propts() || !load_steps() || !links() || !bodies()) {
      return finish();
    }
    end();
    return finish();
  }

 private:
  // -- outcome -----------------------------------------------------------------

  // Stops the reading with `error_` filled in; returns false.
  bool fail(int64_t line, int first, int last, std::string card, std::string field, std::string problem) {
    error_.line = line;
    error_.first_column = first;
    error_.last_column = last;
    error_.card = std::move(card);
    error_.field = std::move(field);
    error_.problem = std::move(problem);
    failed_ = true;
    return false;
  }

  // The deck ends where `due` is due: incomplete. With allow_incomplete this
  // ends the reading successfully.
  bool ended(int64_t line, const Due& due, size_t partial) {
    std::string problem;
    int first = 1;
    int last = 5;
    if (partial > 0) {
      problem = "the deck ends inside a record (" + std::to_string(partial) +
                " characters without CR LF); " + due.describe() + " is due";
      first = static_cast<int>(std::min<size_t>(partial, RecordSource::kMaxRecord)) + 1;
      last = first;
    } else {
      problem = "the deck ends before its END card (an incomplete run): " + due.describe() + " is due";
    }
    if (options_.allow_incomplete) {
      summary_.incomplete = ReadError{line, 0, first, last, due.card(), "", std::move(problem)};
      incomplete_ = true;
      return false;
    }
    return fail(line, first, last, due.card(), "", std::move(problem));
  }

  int finish() {
    summary_.cards = source_.line() - 1;
    summary_.bytes = source_.offset();
    if (failed_) return -1;
    summary_.complete = !incomplete_;
    return 1;
  }

  // -- records -------------------------------------------------------------------

  // Takes the next record for `due`; false when there is none (the deck ends,
  // or the record is broken).
  bool take(std::string_view& text, const Due& due) {
    const int64_t line = source_.line();
    const RecordStatus status = source_.next(text);
    switch (status) {
      case RecordStatus::kRecord:
        return true;
      case RecordStatus::kEnd:
        return ended(line, due, 0);
      case RecordStatus::kPartial:
        return ended(line, due, text.size());
      default:
        return broken(line, status, text, due.card());
    }
  }

  bool broken(int64_t line, RecordStatus status, std::string_view text, std::string card) {
    const int at = static_cast<int>(text.size()) + 1;
    switch (status) {
      case RecordStatus::kNoCr:
        return fail(line, at, at, std::move(card), "", "the record ends with a line feed without carriage return");
      case RecordStatus::kNoLf:
        return fail(line, at, at, std::move(card), "",
                    "the record ends with a carriage return without line feed (the deck's records end with CR LF)");
      case RecordStatus::kTooLong:
        return fail(line, static_cast<int>(RecordSource::kMaxRecord) + 1,
                    static_cast<int>(RecordSource::kMaxRecord) + 1, std::move(card), "",
                    "the record is longer than " + std::to_string(RecordSource::kMaxRecord) +
                        " characters (no CR LF within them)");
      case RecordStatus::kReadError:
        error_.os_error = source_.error_number();
        return fail(0, 0, 0, std::move(card), "", source_.error());
      default:
        return fail(line, 0, 0, std::move(card), "", "unexpected end of the deck");
    }
  }

  // The keyword of the next record, "" when there is no whole record.
  std::string_view peek_keyword() {
    std::string_view text;
    if (source_.peek(text) != RecordStatus::kRecord) return {};
    return text.substr(0, std::min<size_t>(text.size(), 5));
  }

  // Whether `text` is a card of `schema` (PROPT cards by their kind digit too).
  static bool card_of(const FamilySchema& schema, std::string_view text) {
    const CardLayout& card = schema.cards[0];
    if (text.substr(0, std::min<size_t>(text.size(), 5)) != card.keyword) return false;
    for (const CardItem& item : card.items) {
      if (item.name == "kind digit") {
        return text.size() >= item.first && text.substr(item.first - 1u, 1) == item.text;
      }
    }
    return true;
  }

  // A name for what a record holds instead of a due card.
  std::string found(std::string_view text) const {
    const std::string_view keyword = text.substr(0, std::min<size_t>(text.size(), 5));
    for (int f = 0; f < kFamilyCount; ++f) {
      const FamilySchema* schema = family_schema(summary_.dialect, static_cast<Family>(f));
      if (schema == nullptr || schema->cards[0].keyword.empty()) continue;
      if (card_of(*schema, text)) return "a " + std::string(schema->card) + " card";
    }
    if (keyword == "PROPT" && text.size() >= 10) return "a PROPT card of kind \"" + std::string(text.substr(9, 1)) + "\"";
    if (keyword == "TITLE") return "a TITLE card";
    if (keyword == kEndCard) return "the END card";
    std::string s = "\"";
    s += printable(keyword);
    s += "\", not a card keyword,";
    return s;
  }

  static std::string printable(std::string_view text) {
    std::string s;
    for (char c : text) {
      if (c >= 32 && c < 127) {
        s += c;
      } else {
        static const char* digits = "0123456789abcdef";
        s += "\\x";
        s += digits[(static_cast<unsigned char>(c) >> 4) & 15];
        s += digits[static_cast<unsigned char>(c) & 15];
      }
    }
    return s;
  }

  bool wrong_card(int64_t line, std::string_view text, const Due& due) {
    return fail(line, 1, 5, due.card(), "keyword", found(text) + " where " + due.describe() + " is due");
  }

  // Reads one card of `schema` due as `due`; false after a fault or the end.
  // `layout` picks one of the family's layouts (KUKAN).
  bool card(const FamilySchema& schema, const Due& due, int layout = 0) {
    const int64_t line = source_.line();
    std::string_view text;
    if (!take(text, due)) return false;
    const CardLayout& card_layout = schema.cards[static_cast<size_t>(layout)];
    if (card_layout.keyword.empty()) {
      // Point cards have no keyword: a record that starts with one is
      // another card.
      const std::string what = found(text);
      if (what.find("not a card keyword") == std::string::npos) return wrong_card(line, text, due);
    } else if (!card_of(schema, text)) {
      return wrong_card(line, text, due);
    }
    return read_card(schema, card_layout, text, line);
  }

  bool read_card(const FamilySchema& schema, const CardLayout& layout, std::string_view text, int64_t line) {
    Rows& rows = sink_.rows(schema.family);
    const int64_t row = rows_read_[static_cast<size_t>(schema.family)];
    CardFault fault;
    if (!reader::read_card(plan(schema, layout), text, line, row, rows, summary_.unfit, summary_.notes, fault)) {
      return fail(line, fault.first_column, fault.last_column, std::string(schema.card), std::string(fault.field),
                  std::move(fault.problem));
    }
    if (rows.first_line == 0) rows.first_line = line;
    rows_read_[static_cast<size_t>(schema.family)] += layout.rows;
    return true;
  }

  // The plan of one of the family's layouts, made at its first use.
  const CardPlan& plan(const FamilySchema& schema, const CardLayout& layout) {
    std::vector<CardPlan>& plans = plans_[static_cast<size_t>(schema.family)];
    const size_t k = static_cast<size_t>(&layout - schema.cards.data());
    if (plans.size() < schema.cards.size()) {
      plans.clear();
      for (const CardLayout& l : schema.cards) plans.push_back(make_plan(schema, l));
    }
    return plans[k];
  }

  // The reading's pool, its threads started at the first long run of cards;
  // null when there is none to share the cards with (one thread asked, or
  // none the system would start).
  Workers* workers() { return workers_.parallel() ? &workers_ : nullptr; }

  // Reads up to `want` cards of `schema` at once when they are at hand; returns
  // how many (0: read the next one alone).
  int64_t bulk(const FamilySchema& schema, int64_t want, int64_t parent) {
    const CardLayout& layout = schema.cards[0];
    if (want < kBulkCards || layout.keyword.empty()) return 0;
    source_.fill(RecordSource::kMostWanted);
    std::string_view bytes = source_.at_hand();
    // A reading that is asked whether to go on reads at most this much
    // between two askings.
    if (options_.keep_going && bytes.size() > kAskedBulkBytes) bytes = bytes.substr(0, kAskedBulkBytes);
    const size_t record = layout.length + size_t{2};
    if (bytes.size() / record < static_cast<size_t>(kBulkCards)) return 0;
    Rows& rows = sink_.rows(schema.family);
    const int64_t first_line = source_.line();
    const int64_t row = rows_read_[static_cast<size_t>(schema.family)];
    const int64_t share = std::max<int64_t>(options_.cards_per_thread, 1);
    Workers* const pool = want >= 2 * share ? workers() : nullptr;
    const int64_t got = read_cards(plan(schema, layout), bytes, want, first_line, row, parent, rows, summary_.unfit,
                                   summary_.notes, pool, share);
    if (got > 0 && rows.first_line == 0) rows.first_line = first_line;
    source_.take(static_cast<size_t>(got) * record, got);
    rows_read_[static_cast<size_t>(schema.family)] += got;
    return got;
  }

  // The 0-based row the last card of `family` added.
  int64_t last_row(Family family) const { return rows_read_[static_cast<size_t>(family)] - 1; }

  // Sets the parent column of the card just read.
  void set_parent(Family family, int64_t parent) {
    Rows& rows = sink_.rows(family);
    rows.columns[0].ints.back() = static_cast<int32_t>(parent);
  }

  bool flush(Family family, bool run_ended) {
    if (sink_.flush(family, run_ended)) return true;
    return fail(source_.line(), 0, 0, std::string(schema(family).card), "", "stopped");
  }

  const FamilySchema& schema(Family f) const { return *family_schema(summary_.dialect, f); }

  // The count in `column` of the count card just read; false when the field
  // did not fit.
  bool count(Family family, std::string_view column, Count& c) {
    const Rows& rows = sink_.rows(family);
    const int index = column_index(*rows.schema, column);
    const CardItem* item = nullptr;
    for (const CardItem& i : rows.schema->cards[0].items) {
      if (i.column == index) item = &i;
    }
    const int32_t v = rows.columns[static_cast<size_t>(index)].ints.back();
    c = Count{v, rows.schema->card, source_.line() - 1, item};
    if (v == kUnfitInt) {
      return fail(c.line, item->first, item->first + item->width - 1, std::string(rows.schema->card),
                  std::string(column), "the count does not fit its field, so the cards that follow cannot be counted");
    }
    return true;
  }

  // Whether `text` is a card of `s`: by its keyword, or for the point cards,
  // which have none, by a length of theirs and no keyword.
  bool is_card_of(const FamilySchema& s, std::string_view text) const {
    if (!s.cards[0].keyword.empty()) return card_of(s, text);
    return text.size() == s.cards[0].length && found(text).find("not a card keyword") != std::string::npos;
  }

  // A negative count is no card; a card of `s` after it (`what` names the
  // cards) shows the count at fault, which is told on its own card.
  bool no_card_after_negative(const Count& c, bool card_follows, const std::string& what) {
    if (c.n >= 0 || !card_follows) return true;
    return fail(c.line, c.item->first, c.item->first + c.item->width - 1, std::string(c.card),
                std::string(c.item->name),
                "the count " + std::to_string(c.n) + " is negative, so no " + what + " is due, yet one follows on line " +
                    std::to_string(source_.line()));
  }
  bool no_card_after_negative(const Count& c, const FamilySchema& s) {
    std::string_view text;
    return no_card_after_negative(c, source_.peek(text) == RecordStatus::kRecord && is_card_of(s, text),
                                  std::string(s.card) + " card");
  }

  // The cards of `family` that count `c` announces; the rows of a child
  // family get `parent` in their parent column.
  bool run(Family family, const Count& c, int64_t parent = -1) {
    const FamilySchema& s = schema(family);
    if (!no_card_after_negative(c, s)) return false;
    const int64_t n = c.cards();
    sink_.expect(family, capped(s, n), workers());
    const int64_t batch = std::max<int64_t>(sink_.batch_rows(), 1);
    int64_t in_batch = 0;
    for (int64_t k = 1, got = 0; k <= n;) {
      if (!keep_going(got)) return false;
      got = bulk(s, std::min(n - k + 1, batch - in_batch), parent);
      if (got == 0) {
        Due due{&s, {}, k, n, c.card, c.line, {}};
        if (!card(s, due)) return false;
        if (parent >= 0) set_parent(family, parent);
        got = 1;
      }
      k += got;
      in_batch += got;
      if (in_batch >= batch && k <= n) {
        if (!flush(family, false)) return false;
        in_batch = 0;
      }
    }
    if (!flush(family, true)) return false;
    return no_more(s, c);
  }

  // After a counted run: the next card must not be one more of the family.
  bool no_more(const FamilySchema& s, const Count& c) {
    std::string_view text;
    if (s.cards[0].keyword.empty() || source_.peek(text) != RecordStatus::kRecord || !card_of(s, text)) return true;
    return fail(source_.line(), 1, 5, std::string(s.card), "keyword",
                "one " + std::string(s.card) + " card more than the " + std::to_string(c.cards()) + " that " +
                    std::string(c.card) + " on line " + std::to_string(c.line) + " announces");
  }

  // Whether the reading goes on: asks options.keep_going once 50 ms have
  // passed since it last did, the clock read after every 16 cards read
  // (`cards` since the last call).
  bool keep_going(int64_t cards = 1) {
    if (!options_.keep_going) return true;
    cards_since_clock_ += cards;
    if (cards_since_clock_ < 16) return true;
    cards_since_clock_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_poll_ < std::chrono::milliseconds(50)) return true;
    last_poll_ = now;
    if (options_.keep_going()) return true;
    return fail(source_.line(), 0, 0, "", "", "stopped");
  }

  // Rows announced, capped by what the bytes left can hold.
  int64_t capped(const FamilySchema& s, int64_t n) const {
    const int64_t left = source_.bytes_left();
    if (left < 0) return std::min<int64_t>(n, int64_t{1} << 20);
    return std::min<int64_t>(n, left / (s.cards[0].length + 2) + 1);
  }

  // A single card of `family`, flushed at once.
  bool single(Family family, const Due& due) {
    return card(schema(family), due) && flush(family, true);
  }

  // -- sections ------------------------------------------------------------------

  bool title() {
    std::string_view text;
    const RecordStatus status = source_.next(text);
    if (status == RecordStatus::kEnd || status == RecordStatus::kPartial) {
      return fail(1, 1, 5, "TITLE", "", "the deck ends before its TITLE card");
    }
    if (status != RecordStatus::kRecord) return broken(1, status, text, "TITLE");
    for (Dialect d : {Dialect::kV1, Dialect::kV2}) {
      if (text == title_card(d)) {
        summary_.dialect = d;
        sink_.start(d);
        return true;
      }
    }
    if (text.substr(0, std::min<size_t>(text.size(), 5)) != "TITLE") {
      return fail(1, 1, 5, "TITLE", "keyword", "\"" + printable(text.substr(0, 5)) +
                                                  "\" where the TITLE card is due (a deck starts with it)");
    }
    return fail(1, 6, static_cast<int>(std::max<size_t>(text.size(), 6)), "TITLE", "text",
                "\"" + printable(text.substr(5)) + "\" names neither dialect (\"" +
                    std::string(title_card(Dialect::kV1).substr(5)) + "\" or \"" +
                    std::string(title_card(Dialect::kV2).substr(5)) + "\")");
  }

  bool nodes() {
    if (!single(Family::kCntnd, due_card(&schema(Family::kCntnd)))) return false;
    Count n;
    return count(Family::kCntnd, "count", n) && run(Family::kNodes, n);
  }

  bool elements() {
    if (!single(Family::kCntel, due_card(&schema(Family::kCntel)))) return false;
    if (!count(Family::kCntel, "solid_count", solids_) || !count(Family::kCntel, "shell_count", shells_) ||
        !count(Family::kCntel, "gap_count", gaps_)) {
      return false;
    }
    if (summary_.dialect == Dialect::kV2 &&
        (!count(Family::kCntel, "rubber_count", rubbers_) || !count(Family::kCntel, "truss_count", trusses_))) {
      return false;
    }
    if (!run(Family::kSolids, solids_)) return false;
    if (summary_.dialect == Dialect::kV2 && !run(Family::kRubbers, rubbers_)) return false;
    if (!run(Family::kShells, shells_) || !run(Family::kGaps, gaps_)) return false;
    return summary_.dialect == Dialect::kV1 || run(Family::kTrusses, trusses_);
  }

  bool controls() {
    for (Family f : {Family::kCntrl, Family::kCntr2, Family::kCntr3, Family::kPrplt, Family::kPrpl2, Family::kCntlp,
                     Family::kCntpr}) {
      if (!single(f, due_card(&schema(f)))) return false;
    }
    return true;
  }

  bool propts() {
    if (!run(Family::kSolidPropt, solids_) || !run(Family::kShellPropt, shells_)) return false;
    if (summary_.dialect == Dialect::kV1) return run(Family::kGapPropt, gaps_);
    if (!run(Family::kRubberPropt, rubbers_) || !run(Family::kTrussPropt, trusses_)) return false;
    int64_t table = 0;
    while (peek_keyword() == "TRSTB") {
      if (!single(Family::kTrussTables, due_card(&schema(Family::kTrussTables)))) return false;
      Count points;
      if (!count(Family::kTrussTables, "point_count", points) || !run(Family::kTrussPoints, points, table)) {
        return false;
      }
      ++table;
    }
    return true;
  }

  bool load_steps() {
    // KUKAN cards: three pairs each, the last one one to three.
    const FamilySchema& kukan = schema(Family::kKukan);
    int last_pairs = 3;
    while (peek_keyword() == "KUKAN") {
      if (!keep_going()) return false;
      const int64_t line = source_.line();
      std::string_view text;
      source_.peek(text);
      if (last_pairs < 3) {
        return fail(line, 1, 5, "KUKAN", "keyword",
                    "a KUKAN card after one with " + std::to_string(last_pairs) +
                        (last_pairs == 1 ? " pair" : " pairs") + " (only the last card has fewer than three)");
      }
      int layout = -1;
      for (size_t k = 0; k < kukan.cards.size(); ++k) {
        if (text.size() == kukan.cards[k].length) layout = static_cast<int>(k);
      }
      if (layout < 0) {
        return fail(line, static_cast<int>(std::min<size_t>(text.size(), 81)) + 1,
                    static_cast<int>(std::max<size_t>(text.size(), 81)), "KUKAN", "",
                    "the card is " + std::to_string(text.size()) +
                        " characters long; a KUKAN card has 81, 76 or 71 (three, two or one pairs)");
      }
      if (!card(kukan, due_card(&kukan), layout)) return false;
      last_pairs = kukan.cards[static_cast<size_t>(layout)].rows;
    }
    if (!flush(Family::kKukan, true)) return false;

    if (!single(Family::kNgld, due_text("NGLD", "NGLD card (after the KUKAN cards)"))) return false;
    Count steps;
    if (!count(Family::kNgld, "count", steps)) return false;
    const FamilySchema& nload = schema(Family::kLoadSteps);
    if (!no_card_after_negative(steps, nload)) return false;
    sink_.expect(Family::kLoadSteps, capped(nload, steps.cards()), workers());
    for (int64_t k = 1; k <= steps.n; ++k) {
      if (!keep_going() || !card(nload, Due{&nload, {}, k, steps.n, steps.card, steps.line, {}})) return false;
      const int64_t step = last_row(Family::kLoadSteps);
      Count points;
      Count items;
      if (!count(Family::kLoadSteps, "point_count", points) || !count(Family::kLoadSteps, "item_count", items)) {
        return false;
      }
      if (!run(Family::kTblld, points, step)) return false;
      int kind = -1;
      if (items.n > 0 && !item_kind(k, items.n, kind)) return false;
      if (kind >= 0 && !run(kItemFamilies[static_cast<size_t>(kind)], items, step)) return false;
      if (!no_more_items(items)) return false;
      Rows& rows = sink_.rows(Family::kLoadSteps);
      rows.columns[static_cast<size_t>(column_index(nload, "item_kind"))].ints.back() = kind;
      if (!flush(Family::kLoadSteps, k == steps.n)) return false;
    }
    return no_more(nload, steps);
  }

  // The kind of a step's items, from the keyword of its first item card.
  bool item_kind(int64_t step, int64_t items, int& kind) {
    const int kinds = summary_.dialect == Dialect::kV1 ? 2 : 4;
    const std::string_view keyword = peek_keyword();
    for (int k = 0; k < kinds; ++k) {
      if (keyword == kItemKeywords[static_cast<size_t>(k)]) {
        kind = k;
        return true;
      }
    }
    const int64_t line = source_.line();
    std::string_view text;
    const RecordStatus status = source_.peek(text);
    const std::string due = "an item card (" +
                            std::string(summary_.dialect == Dialect::kV1 ? "FORCE or DISP" : "FORCE, DISP, PRESS or DIRFC") +
                            ") 1 of " + std::to_string(items) + " of load step " + std::to_string(step);
    const Due d = due_text("load step item", due);
    if (status != RecordStatus::kRecord) {
      std::string_view t;
      return take(t, d);
    }
    return wrong_card(line, text, d);
  }

  bool no_more_items(const Count& items) {
    const std::string_view keyword = peek_keyword();
    const int kinds = summary_.dialect == Dialect::kV1 ? 2 : 4;
    for (int k = 0; k < kinds; ++k) {
      if (keyword == kItemKeywords[static_cast<size_t>(k)]) {
        const std::string card(keyword.substr(0, keyword.find(' ')));
        if (!no_card_after_negative(items, true, card + " card")) return false;
        return fail(source_.line(), 1, 5, card, "keyword",
                    "one item card more than the " + std::to_string(items.cards()) + " that NLOAD on line " +
                        std::to_string(items.line) + " announces");
      }
    }
    return true;
  }

  bool links() {
    if (!single(Family::kNglk, due_text("NGLK", "NGLK card (after the load steps)"))) return false;
    Count links;
    if (!count(Family::kNglk, "count", links)) return false;
    const FamilySchema& nplnk = schema(Family::kLinks);
    if (!no_card_after_negative(links, nplnk)) return false;
    sink_.expect(Family::kLinks, capped(nplnk, links.cards()), workers());
    for (int64_t k = 1; k <= links.n; ++k) {
      if (!keep_going() || !card(nplnk, Due{&nplnk, {}, k, links.n, links.card, links.line, {}})) return false;
      Count nodes;
      if (!count(Family::kLinks, "node_count", nodes) || !run(Family::kPlnk, nodes, last_row(Family::kLinks)) ||
          !flush(Family::kLinks, k == links.n)) {
        return false;
      }
    }
    if (!no_more(nplnk, links)) return false;
    if (summary_.dialect == Dialect::kV2) {
      while (peek_keyword() == "VEL  ") {
        if (!keep_going() || !card(schema(Family::kVel), due_card(&schema(Family::kVel)))) return false;
      }
      if (!flush(Family::kVel, true)) return false;
    }
    return true;
  }

  bool bodies() {
    while (peek_keyword() == "SPLNK") {
      if (!keep_going() || !card(schema(Family::kSplnk), due_card(&schema(Family::kSplnk)))) return false;
    }
    if (!flush(Family::kSplnk, true)) return false;
    if (peek_keyword() != "NBODY") return true;
    if (!single(Family::kNbody, due_card(&schema(Family::kNbody)))) return false;
    Count bodies;
    if (!count(Family::kNbody, "count", bodies)) return false;
    const FamilySchema& body = schema(Family::kBodies);
    if (!no_card_after_negative(bodies, body)) return false;
    sink_.expect(Family::kBodies, capped(body, bodies.cards()), workers());
    for (int64_t k = 1; k <= bodies.n; ++k) {
      if (!keep_going() || !card(body, Due{&body, {}, k, bodies.n, bodies.card, bodies.line, {}})) return false;
      Count faces;
      if (!count(Family::kBodies, "face_count", faces) || !run(Family::kCsurf, faces, last_row(Family::kBodies)) ||
          !flush(Family::kBodies, k == bodies.n)) {
        return false;
      }
    }
    if (!no_more(body, bodies)) return false;
    while (peek_keyword() == "CBODY") {
      if (!keep_going() || !card(schema(Family::kCbody), due_card(&schema(Family::kCbody)))) return false;
    }
    return flush(Family::kCbody, true);
  }

  void end() {
    const std::string_view due = summary_.dialect == Dialect::kV1 ? "SPLNK, NBODY, CBODY or END card"
                                                                  : "VEL, SPLNK, NBODY, CBODY or END card";
    const int64_t line = source_.line();
    std::string_view text;
    if (!take(text, due_text("END", due))) return;
    if (text != kEndCard) {
      if (text.substr(0, std::min<size_t>(text.size(), 5)) == kEndCard) {
        fail(line, 6, static_cast<int>(text.size()), "END", "",
             "the END card is 5 characters long (\"END\" and two blanks), this record " +
                 std::to_string(text.size()));
        return;
      }
      wrong_card(line, text, due_text("END", due));
      return;
    }
    // Nothing may follow the END card.
    const int64_t after = source_.line();
    const RecordStatus status = source_.peek(text);
    if (status == RecordStatus::kEnd) return;
    fail(after, 1, static_cast<int>(std::max<size_t>(std::min<size_t>(text.size(), 5), 1)), "END", "",
         "the deck goes on after its END card");
  }

  RecordSource& source_;
  RowSink& sink_;
  DeckSummary& summary_;
  ReadError& error_;
  const ReadOptions& options_;
  bool failed_ = false;
  bool incomplete_ = false;
  std::array<int64_t, kFamilyCount> rows_read_{};
  std::array<std::vector<CardPlan>, kFamilyCount> plans_;
  Workers workers_;
  Count solids_, shells_, gaps_, rubbers_, trusses_;
  int64_t cards_since_clock_ = 0;
  std::chrono::steady_clock::time_point last_poll_ = std::chrono::steady_clock::now();
};

}  // namespace

int parse_deck(RecordSource& source, RowSink& sink, DeckSummary& summary, ReadError& error,
               const ReadOptions& options) {
  summary = DeckSummary{};
  error = ReadError{};
  return with_storage(
      [&] {
        Parser parser(source, sink, summary, error, options);
        return parser.run();
      },
      [&] {
        error.line = source.line();
        error.problem = "out of memory";
        error.no_storage = true;
      });
}

}  // namespace mkdeck::reader

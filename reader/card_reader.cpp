#include "reader/card_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "base/storage.h"
#include "reader/deck_layout.h"
#include "reader/number_shapes.h"


namespace mkdeck::reader {
namespace {

constexpr size_t kMostColumns = 16;

// The first value of the current row in every column.
struct Target {
  std::array<int32_t*, kMostColumns> ints{};
  std::array<double*, kMostColumns> reals{};
};

// Fields of asterisks of one card, and fields read with notes, logged once
// the whole card has read. Only the first `count` entries are ever read: the
// arrays are not cleared for each card.
struct CardUnfit {
  std::array<const CardItem*, 32> items;
  size_t count = 0;
  struct Noted {
    const CardPlan::Item* item;
    uint8_t notes;
  };
  std::array<Noted, 32> noted;
  size_t noted_count = 0;

  void note(const CardPlan::Item& item, uint8_t notes) {
    if (notes != 0 && noted_count < noted.size()) noted[noted_count++] = {&item, notes};
  }
};

std::string quoted(std::string_view text) {
  std::string s = "\"";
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
  s += '"';
  return s;
}

bool item_fault(const CardItem& item, std::string problem, CardFault& fault) {
  fault.first_column = item.first;
  fault.last_column = item.first + item.width - 1;
  fault.field = item.name;
  fault.problem = std::move(problem);
  return false;
}

bool length_fault(const CardPlan& plan, size_t length, CardFault& fault) {
  const size_t expected = plan.layout->length;
  fault.first_column = static_cast<int>(std::min(length, expected)) + 1;
  fault.last_column = static_cast<int>(std::max(length, expected));
  fault.field = {};
  fault.problem = "the card is " + std::to_string(length) + " characters long; a " + std::string(plan.schema->card) +
                  " card has " + std::to_string(expected);
  return false;
}

// The texts and values of the real fields that each item of a card read
// lately, for the cards that print a few values over and over (the material
// properties on the PROPT cards of a mesh): a field whose text an item has
// read lately takes that value again without being read. Each item has a small
// table of texts by a hash of the text; a text is held as its first and its
// last eight characters, which cover a field of up to 16.
struct FieldMemo {
  static constexpr size_t kItems = 16;  // the first items of a card
  static constexpr unsigned kSlotBits = 5;
  struct Entry {
    uint64_t head = 0;
    uint64_t tail = 0;
    double value = 0;
    bool held = false;
  };
  std::array<std::array<Entry, size_t{1} << kSlotBits>, kItems> entries{};

  Entry* table(size_t item) { return item < kItems ? entries[item].data() : nullptr; }

  // The same for the whole run of real fields of the layout (CardPlan::reals),
  // by a hash of its text: the text and the values its items read, kept only
  // for a card that read without a note or an unfit field. A run of cards
  // whose texts there seldom repeat (a NODE card's coordinates) stops asking
  // once it has seen that.
  struct RunEntry {
    bool held = false;
    std::array<char, CardPlan::RealRun::kMostBytes> text;
    std::array<double, CardPlan::RealRun::kMostItems> values;
  };
  static constexpr unsigned kRunSlotBits = 4;
  std::array<RunEntry, size_t{1} << kRunSlotBits> runs{};
  int64_t runs_asked = 0;
  int64_t runs_found = 0;

  // Whether to ask for runs' texts: for the first cards, and then while a
  // quarter of them or more are found.
  bool asking_runs() const {
    constexpr int64_t kTrial = 256;
    return runs_asked < kTrial || runs_found * 4 >= runs_asked;
  }
  // The slot of a run's text (`width` of 16 characters or more).
  RunEntry& run_entry(const char* text, size_t width) {
    uint64_t head;
    uint64_t middle;
    uint64_t tail;
    std::memcpy(&head, text, 8);
    std::memcpy(&middle, text + width / 2 - 4, 8);
    std::memcpy(&tail, text + width - 8, 8);
    const uint64_t mixed = head ^ std::rotl(middle, 21) ^ std::rotl(tail, 42);
    return runs[(mixed * 0x9E3779B97F4A7C15ull) >> (64 - kRunSlotBits)];
  }
};

// Whether a real read by a fast reader is one the solver's real kind holds
// plainly; otherwise read_real decides.
[[gnu::always_inline]] inline bool fits(const CardPlan::Item& p, double value) {
  return p.edit.real64 || plainly_real32(value);
}

// A real field of width W in the shape `read` takes, whose value the solver's
// real kind holds plainly, to `out`; through the item's table in the memo
// (none for items beyond them), which holds only such values.
template <int W, class Read>
[[gnu::always_inline]] inline bool read_shape(const CardPlan::Item& p, const char* f, double& out,
                                              FieldMemo::Entry* table, Read read) {
  static_assert(W >= 8 && W <= 16);
  double value;
  if (table == nullptr) {
    if (!read(f, value) || !fits(p, value)) return false;
    out = value;
    return true;
  }
  uint64_t head;
  uint64_t tail;
  std::memcpy(&head, f, 8);
  std::memcpy(&tail, f + W - 8, 8);
  FieldMemo::Entry& entry = table[((head ^ (tail >> 3)) * 0x9E3779B97F4A7C15ull) >> (64 - FieldMemo::kSlotBits)];
  if (entry.held && head == entry.head && tail == entry.tail) {
    out = entry.value;
    return true;
  }
  if (!read(f, value) || !fits(p, value)) return false;
  entry = {head, tail, value, true};
  out = value;
  return true;
}

[[gnu::always_inline]] inline bool same_text(const char* a, const char* b, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// Reads items [begin, end) of a card whose length is right; values go to
// `at`.
bool read_range(const CardPlan& plan, const char* text, const Target& at, FieldMemo* memo, CardUnfit& unfit,
                CardFault& fault, size_t begin, size_t end) {
  using Shape = CardPlan::Shape;
  const CardPlan::Item* const items = plan.items.data();
  for (size_t k = begin; k < end; ++k) {
    const CardPlan::Item& p = items[k];
    const char* f = text + p.offset;
    FieldMemo::Entry* const entry = memo != nullptr ? memo->table(k) : nullptr;
    switch (p.shape) {
      case Shape::kKeyword:
        continue;
      case Shape::kScaled15x8:
        if (read_shape<15>(p, f, at.reals[p.column][p.at], entry, shapes::scaled<15, 8>)) continue;
        break;
      case Shape::kScaled10x3:
        if (read_shape<10>(p, f, at.reals[p.column][p.at], entry, shapes::scaled<10, 3>)) continue;
        break;
      case Shape::kExponent15x8:
        if (read_shape<15>(p, f, at.reals[p.column][p.at], entry, shapes::exponent<15, 8>)) continue;
        break;
      case Shape::kExponent15x7:
        if (read_shape<15>(p, f, at.reals[p.column][p.at], entry, shapes::exponent<15, 7>)) continue;
        break;
      case Shape::kExponent10x3:
        if (read_shape<10>(p, f, at.reals[p.column][p.at], entry, shapes::exponent<10, 3>)) continue;
        break;
      case Shape::kInteger10:
        if (shapes::integer<10>(f, at.ints[p.column][p.at])) continue;
        break;
      case Shape::kInteger5:
        if (shapes::short_integer<5>(f, at.ints[p.column][p.at])) continue;
        break;
      case Shape::kDigit:
        if (shapes::digit(f, at.ints[p.column][p.at])) continue;
        break;
      case Shape::kLiteral:  // mostly a character or two: compared in place
        if (same_text(f, p.item->text.data(), p.width)) continue;
        break;
      case Shape::kBlank:
        if (std::all_of(f, f + p.width, [](char c) { return c == ' '; })) continue;
        break;
      case Shape::kNone:
        break;
    }
    // Every other item, and a field of another shape.
    const std::string_view field(f, p.width);
    std::string_view problem;
    uint8_t notes = 0;
    switch (p.kind) {
      case ItemKind::kKeyword:
        break;
      case ItemKind::kInteger:
      case ItemKind::kZeroFilled: {
        const FieldRead read = read_integer(field, at.ints[p.column][p.at], problem, notes);
        if (read == FieldRead::kValue) {
          unfit.note(p, notes);
        } else {
          if (read == FieldRead::kBad) return item_fault(*p.item, quoted(field) + " " + std::string(problem), fault);
          if (unfit.count < unfit.items.size()) unfit.items[unfit.count++] = p.item;
        }
        break;
      }
      case ItemKind::kExponent:
      case ItemKind::kScaled:
      case ItemKind::kFixed: {
        const FieldRead read = read_real(field, p.edit, at.reals[p.column][p.at], problem, notes);
        if (read == FieldRead::kValue) {
          unfit.note(p, notes);
        } else {
          if (read == FieldRead::kBad) return item_fault(*p.item, quoted(field) + " " + std::string(problem), fault);
          if (unfit.count < unfit.items.size()) unfit.items[unfit.count++] = p.item;
        }
        break;
      }
      case ItemKind::kLiteral:
        if (field != p.item->text) {
          if (p.item->name == "kind digit") {
            return item_fault(*p.item,
                              quoted(field) + " where the kind digit " + std::string(p.item->text) + " of a " +
                                  std::string(plan.schema->card) + " card is due",
                              fault);
          }
          return item_fault(*p.item, "reads " + quoted(field) + " where " + quoted(p.item->text) + " is due", fault);
        }
        break;
      case ItemKind::kBlank:
        if (field.find_first_not_of(' ') != std::string_view::npos) {
          return item_fault(*p.item, "reads " + quoted(field) + " where blanks are due", fault);
        }
        break;
      case ItemKind::kChoice: {
        const std::string_view first = p.item->text.substr(0, p.width);
        const std::string_view second = p.item->text.substr(p.width, p.width);
        if (field != first && field != second) {
          return item_fault(*p.item,
                            "reads " + quoted(field) + " where " + quoted(first) + " or " + quoted(second) + " is due",
                            fault);
        }
        at.ints[p.column][p.at] = field == first ? 0 : 1;
        break;
      }
    }
  }
  return true;
}

// Reads the items of a card whose length is right; values go to `at`. A run of
// cards reads through a memo of its own; a card read alone, without one.
bool read_items(const CardPlan& plan, const char* text, const Target& at, FieldMemo* memo, CardUnfit& unfit,
                CardFault& fault) {
  const size_t count = plan.items.size();
  const CardPlan::RealRun& run = plan.reals;
  if (memo == nullptr || run.items == 0 || !memo->asking_runs()) {
    return read_range(plan, text, at, memo, unfit, fault, 0, count);
  }
  const char* const run_text = text + run.offset;
  FieldMemo::RunEntry& entry = memo->run_entry(run_text, run.width);
  const CardPlan::Item* const items = plan.items.data() + run.first_item;
  ++memo->runs_asked;
  if (entry.held && std::memcmp(entry.text.data(), run_text, run.width) == 0) {
    ++memo->runs_found;
    if (!read_range(plan, text, at, memo, unfit, fault, 0, run.first_item)) return false;
    for (size_t j = 0; j < run.items; ++j) at.reals[items[j].column][items[j].at] = entry.values[j];
    return read_range(plan, text, at, memo, unfit, fault, size_t{run.first_item} + run.items, count);
  }
  if (!read_range(plan, text, at, memo, unfit, fault, 0, count)) return false;
  if (unfit.count == 0 && unfit.noted_count == 0) {
    entry.held = true;
    std::memcpy(entry.text.data(), run_text, run.width);
    for (size_t j = 0; j < run.items; ++j) entry.values[j] = at.reals[items[j].column][items[j].at];
  }
  return true;
}

// A real as the shortest decimal that reads back to it.
std::string real_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, x).ptr);
}

// What the solver reads for a field read with `notes`, and why: "the solver
// reads \"   1E5\" as 0.001: no decimal point, so E15.8 implies 8 decimals".
std::string note_problem(const CardPlan::Item& p, std::string_view field, uint8_t notes, const Target& at) {
  const CardItem& item = *p.item;
  const bool real = item.kind == ItemKind::kExponent || item.kind == ItemKind::kScaled || item.kind == ItemKind::kFixed;
  std::string value;
  if (!real) {
    value = std::to_string(at.ints[p.column][p.at]);
  } else {
    const double x = at.reals[p.column][p.at];
    value = (notes & kNoteOverflow) != 0    ? (x < 0 ? "-Infinity" : "Infinity")
            : (notes & kNoteUnderflow) != 0 ? (std::signbit(x) ? "-0" : "0")
                                            : real_text(x);
  }
  std::vector<std::string> why;
  if ((notes & kNoteBlank) != 0) why.push_back("the field is blank");
  if ((notes & kNoteNoDigits) != 0) why.push_back("no digits");
  const std::string decimals = std::to_string(item.digits) + (item.digits == 1 ? " decimal" : " decimals");
  if ((notes & kNoteImpliedPoint) != 0 && (notes & kNoteScaled) != 0) {
    why.push_back("no decimal point and no exponent, so " + edit_descriptor(item) + " implies " + decimals +
                  " and its scale factor divides by 10");
  } else if ((notes & kNoteImpliedPoint) != 0) {
    why.push_back("no decimal point, so " + edit_descriptor(item) + " implies " + decimals);
  } else if ((notes & kNoteScaled) != 0) {
    why.push_back("no exponent, so the scale factor of " + edit_descriptor(item) + " divides it by 10");
  }
  const char* kind = p.edit.real64 ? "real64" : "real32";
  if ((notes & kNoteOverflow) != 0) why.push_back(std::string("beyond the range of ") + kind);
  if ((notes & kNoteUnderflow) != 0) why.push_back(std::string("below the smallest ") + kind);
  std::string text = "the solver reads ";
  text += quoted(field);
  text += " as ";
  text += value;
  text += ':';
  for (size_t k = 0; k < why.size(); ++k) {
    text += k == 0 ? " " : "; ";
    text += why[k];
  }
  return text;
}

void log_unfit(const CardUnfit& card, const CardPlan& plan, const char* text, const Target& at, int64_t line,
               int64_t row, UnfitFields& unfit, ReadNotes& notes) {
  const FamilySchema& schema = *plan.schema;
  for (size_t k = 0; k < card.count; ++k) {
    const CardItem& item = *card.items[k];
    ++unfit.count;
    if (unfit.first.size() < UnfitFields::kKept) {
      unfit.first.push_back(
          UnfitField{line, item.first, item.first + item.width - 1, schema.family, row + item.row, item.name});
    }
  }
  for (size_t k = 0; k < card.noted_count; ++k) {
    const CardPlan::Item& p = *card.noted[k].item;
    ++notes.count;
    if (notes.first.size() < ReadNotes::kKept) {
      ReadError note;
      note.line = line;
      note.first_column = p.item->first;
      note.last_column = p.item->first + p.item->width - 1;
      note.card = std::string(schema.card);
      note.field = std::string(p.item->name);
      note.problem = note_problem(p, std::string_view(text + p.offset, p.width), card.noted[k].notes, at);
      notes.first.push_back(std::move(note));
    }
  }
}

// Makes room for `added` rows in every column (storage beyond the count
// announced grows by half); returns the sizes before.
std::array<size_t, kMostColumns> grow(const FamilySchema& schema, Rows& rows, size_t added) {
  std::array<size_t, kMostColumns> before{};
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    const ColumnSchema& column = schema.columns[c];
    Column& values = rows.columns[c];
    const size_t more = added * column.components;
    if (column.type == ValueType::kInt32) {
      before[c] = values.ints.size();
      reserve_values(values.ints, before[c] + more);
      values.ints.resize(before[c] + more);
      // New values are left unwritten; those of no card item are 0.
      if (column.source != ColumnSource::kCard) std::fill(values.ints.begin() + static_cast<ptrdiff_t>(before[c]), values.ints.end(), 0);
    } else {
      before[c] = values.reals.size();
      reserve_values(values.reals, before[c] + more);
      values.reals.resize(before[c] + more);
    }
  }
  return before;
}

void shrink(const FamilySchema& schema, Rows& rows, const std::array<size_t, kMostColumns>& before, size_t kept) {
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    const ColumnSchema& column = schema.columns[c];
    const size_t size = before[c] + kept * column.components;
    if (column.type == ValueType::kInt32) {
      rows.columns[c].ints.resize(size);
    } else {
      rows.columns[c].reals.resize(size);
    }
  }
}

Target target_at(const FamilySchema& schema, Rows& rows, const std::array<size_t, kMostColumns>& before, size_t row) {
  Target at;
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    const ColumnSchema& column = schema.columns[c];
    const size_t first = before[c] + row * column.components;
    if (column.type == ValueType::kInt32) {
      at.ints[c] = rows.columns[c].ints.data() + first;
    } else {
      at.reals[c] = rows.columns[c].reals.data() + first;
    }
  }
  return at;
}

// How far each column's first value moves from one row to the next: its
// components, in the array of its type (0 in the other and for columns the
// family lacks).
struct RowStep {
  size_t columns = 0;
  std::array<uint8_t, kMostColumns> ints{};
  std::array<uint8_t, kMostColumns> reals{};
};

RowStep row_step(const FamilySchema& schema) {
  RowStep step;
  step.columns = schema.columns.size();
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    const uint8_t n = static_cast<uint8_t>(schema.columns[c].components);
    (schema.columns[c].type == ValueType::kInt32 ? step.ints : step.reals)[c] = n;
  }
  return step;
}

void next_row(const RowStep& step, Target& at) {
  for (size_t c = 0; c < step.columns; ++c) {
    at.ints[c] += step.ints[c];
    at.reals[c] += step.reals[c];
  }
}

CardPlan::Shape shape_of(const CardItem& item) {
  using Shape = CardPlan::Shape;
  const int w = item.width;
  const int d = item.digits;
  switch (item.kind) {
    case ItemKind::kKeyword:
      return Shape::kKeyword;
    case ItemKind::kLiteral:
      return Shape::kLiteral;
    case ItemKind::kBlank:
      return Shape::kBlank;
    case ItemKind::kScaled:
      return w == 15 && d == 8 ? Shape::kScaled15x8 : w == 10 && d == 3 ? Shape::kScaled10x3 : Shape::kNone;
    case ItemKind::kExponent:
      return w == 15 && d == 8   ? Shape::kExponent15x8
             : w == 15 && d == 7 ? Shape::kExponent15x7
             : w == 10 && d == 3 ? Shape::kExponent10x3
                                 : Shape::kNone;
    case ItemKind::kInteger:
      return w == 10 ? Shape::kInteger10 : w == 5 ? Shape::kInteger5 : w == 1 ? Shape::kDigit : Shape::kNone;
    default:
      return Shape::kNone;
  }
}

}  // namespace

CardPlan make_plan(const FamilySchema& schema, const CardLayout& layout) {
  CardPlan plan;
  plan.schema = &schema;
  plan.layout = &layout;
  for (const CardItem& item : layout.items) {
    CardPlan::Item p{shape_of(item), item.kind, static_cast<uint8_t>(item.first - 1), item.width, 0, item.digits, 0,
                     &item, RealEdit{item.digits, item.kind == ItemKind::kScaled ? uint8_t{1} : uint8_t{0}, item.real64}};
    if (item.column >= 0) {
      const ColumnSchema& column = schema.columns[static_cast<size_t>(item.column)];
      p.column = static_cast<uint8_t>(item.column);
      p.at = static_cast<uint16_t>(item.row * column.components + item.component);
    }
    plan.items.push_back(p);
  }
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    if (schema.columns[c].source == ColumnSource::kParent) plan.parent_column = static_cast<int>(c);
  }
  // The longest run of adjacent real fields that fits the memo.
  using RealRun = CardPlan::RealRun;
  auto real = [](const CardPlan::Item& p) {
    return (p.kind == ItemKind::kExponent || p.kind == ItemKind::kScaled || p.kind == ItemKind::kFixed) &&
           p.item->column >= 0;
  };
  for (size_t k = 0; k < plan.items.size();) {
    if (!real(plan.items[k])) {
      ++k;
      continue;
    }
    size_t end = k + 1;
    while (end < plan.items.size() && real(plan.items[end]) && end - k < RealRun::kMostItems &&
           plan.items[end].offset == size_t{plan.items[end - 1].offset} + plan.items[end - 1].width &&
           size_t{plan.items[end].offset} + plan.items[end].width - plan.items[k].offset <= RealRun::kMostBytes) {
      ++end;
    }
    const size_t width = size_t{plan.items[end - 1].offset} + plan.items[end - 1].width - plan.items[k].offset;
    // (The memo reads eight characters at each end of the run's text.)
    if (end - k >= 2 && end - k > plan.reals.items && width >= 16) {
      plan.reals = RealRun{static_cast<uint8_t>(k), static_cast<uint8_t>(end - k), plan.items[k].offset,
                           static_cast<uint8_t>(width)};
    }
    k = end;
  }
  return plan;
}

bool read_card(const CardPlan& plan, std::string_view text, int64_t line, int64_t row, Rows& rows,
               UnfitFields& unfit, ReadNotes& notes, CardFault& fault) {
  const CardLayout& layout = *plan.layout;
  if (text.size() != layout.length) return length_fault(plan, text.size(), fault);
  const auto before = grow(*plan.schema, rows, layout.rows);
  CardUnfit card_unfit;
  const Target at = target_at(*plan.schema, rows, before, 0);
  if (!read_items(plan, text.data(), at, nullptr, card_unfit, fault)) {
    shrink(*plan.schema, rows, before, 0);
    return false;
  }
  log_unfit(card_unfit, plan, text.data(), at, line, row, unfit, notes);
  rows.count += layout.rows;
  ++rows.cards;
  return true;
}

// ---------------------------------------------------------------------------

int64_t read_cards(const CardPlan& plan, std::string_view bytes, int64_t count, int64_t first_line,
                   int64_t first_row, int64_t parent, Rows& rows, UnfitFields& unfit, ReadNotes& notes,
                   Workers* workers, int64_t share) {
  const FamilySchema& schema = *plan.schema;
  const size_t record = plan.layout->length + size_t{2};
  // The keyword as one word of four characters and a fifth.
  char keyword[5] = {};
  std::memcpy(keyword, plan.layout->keyword.data(), std::min<size_t>(plan.layout->keyword.size(), 5));
  uint32_t keyword_head;
  std::memcpy(&keyword_head, keyword, 4);
  auto is_keyword = [&](const char* text) {
    uint32_t head;
    std::memcpy(&head, text, 4);
    return head == keyword_head && text[4] == keyword[4];
  };
  const int64_t at_hand = std::min<int64_t>(count, static_cast<int64_t>(bytes.size() / record));
  if (at_hand <= 0) return 0;
  const auto before = grow(schema, rows, static_cast<size_t>(at_hand));

  // Each part reads a stretch of the cards and stops at its first card that
  // does not read; the cards read are those before the first such stop.
  struct Part {
    int64_t first = 0;
    int64_t end = 0;
    int64_t read = 0;
    UnfitFields unfit;
    ReadNotes notes;
  };
  const int threads = workers == nullptr ? 1 : workers->size();
  const int64_t parts_wanted = std::min<int64_t>((at_hand + share - 1) / share, threads * 4);
  const int parts = static_cast<int>(std::max<int64_t>(parts_wanted, 1));
  std::vector<Part> stretch(static_cast<size_t>(parts));
  for (int k = 0; k < parts; ++k) {
    stretch[static_cast<size_t>(k)].first = at_hand * k / parts;
    stretch[static_cast<size_t>(k)].end = at_hand * (k + 1) / parts;
  }
  // Card i of a part is counted once it has read whole: `i` is where the part
  // stopped, also when its storage ran out. The count is kept on the thread
  // until then (parts lie side by side in memory).
  auto read_stretch = [&](Part& part, int64_t& i) {
    Target at = target_at(schema, rows, before, static_cast<size_t>(part.first));
    const RowStep step = row_step(schema);
    const char* text = bytes.data() + part.first * static_cast<int64_t>(record);
    CardFault fault;
    // A memo pays on a long run of cards only.
    std::optional<FieldMemo> memo;
    if (part.end - part.first >= 256) memo.emplace();
    FieldMemo* const texts = memo ? &*memo : nullptr;
    for (; i < part.end; ++i, text += record) {
      if (text[record - 2] != '\r' || text[record - 1] != '\n' || !is_keyword(text)) break;
      CardUnfit card_unfit;
      if (!read_items(plan, text, at, texts, card_unfit, fault)) break;
      if (card_unfit.count + card_unfit.noted_count > 0) {
        log_unfit(card_unfit, plan, text, at, first_line + i, first_row + i, part.unfit, part.notes);
      }
      if (plan.parent_column >= 0) at.ints[static_cast<size_t>(plan.parent_column)][0] = static_cast<int32_t>(parent);
      next_row(step, at);
    }
  };
  // A part stops at its first card that does not read, or when its storage
  // runs out (nothing leaves a thread); the caller reads that card alone.
  auto read_part = [&](int k) noexcept {
    Part& part = stretch[static_cast<size_t>(k)];
    int64_t i = part.first;
    (void)obtained([&] { read_stretch(part, i); });
    part.read = i - part.first;
  };
  parallel_for(workers, parts, 1, [&](int64_t first, int64_t last) {
    for (int64_t k = first; k < last; ++k) read_part(static_cast<int>(k));
  });

  int64_t read = 0;
  for (const Part& part : stretch) {
    read += part.read;
    unfit.count += part.unfit.count;
    for (const UnfitField& u : part.unfit.first) {
      if (unfit.first.size() < UnfitFields::kKept) unfit.first.push_back(u);
    }
    notes.count += part.notes.count;
    for (const ReadError& n : part.notes.first) {
      if (notes.first.size() < ReadNotes::kKept) notes.first.push_back(n);
    }
    if (part.first + part.read < part.end) break;
  }
  shrink(schema, rows, before, static_cast<size_t>(read));
  rows.count += read;
  rows.cards += read;
  return read;
}

}  // namespace mkdeck::reader

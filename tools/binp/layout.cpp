// binp layout: the model file's format, printed from its description (the
// run-time schema, model/schema.h), and where each field lies in one file
// (model/file_map.h); the deck's cards, printed from the deck reader's tables
// (reader/deck_layout.h), which the model's fields name for their places in
// a deck. The texts are Markdown; docs/format.md and docs/deck.md are their
// output.

#include "tools/binp/layout.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_map.h"
#include "model/schema.h"
#include "reader/deck_layout.h"
#include "tools/binp/binp.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

using reader::CardItem;
using reader::CardLayout;
using reader::Dialect;
using reader::FamilySchema;
using reader::ItemKind;

// The dialects in the order the deck page prints them, so a V1 section always comes before its V2
// section.
constexpr Dialect kDialects[] = {Dialect::kV1, Dialect::kV2};

// One column range as text: first 16 with width 15 gives last 30 and "16-30"; width 1 gives only
// "16".
std::string columns_text(int first, int width) {
  const int last = first + width - 1;
  return width == 1 ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The columns of the items, in column order: "16-30, 31-45, 46-60"; a run of
// one-column fields as one range ("11-23").
std::string columns_text(std::vector<const CardItem*> items) {
  // The vector is taken by value, so sorting it by first column leaves the caller's list in its
  // own order.
  std::sort(items.begin(), items.end(), [](const CardItem* a, const CardItem* b) { return a->first < b->first; });
  std::string text;
  int run_first = 0, run_width = 0;
  bool digits = false;  // the run is of one-column fields
  // Appends the pending run; it skips the empty run before the first item and puts ", " only
  // between runs.
  auto flush = [&] {
    if (run_width == 0) return;
    if (!text.empty()) text += ", ";
    text += columns_text(run_first, run_width);
  };
  for (const CardItem* item : items) {
    // Only a one-column item that starts right where a one-column run ends joins it. For items at
    // 11, 12 and 13 (width 1) and 16 (width 15) the first three make one run of width 3, then 16
    // flushes "11-13", and the end gives "11-13, 16-30".
    if (digits && item->width == 1 && item->first == run_first + run_width) {
      ++run_width;
      continue;
    }
    flush();
    run_first = item->first;
    run_width = item->width;
    digits = item->width == 1;
  }
  // The last run is still pending when the loop ends.
  flush();
  return text;
}

// The name a family's cards go by: the keyword without its blanks, or the
// family's card name when its cards have none (the truss table points).
std::string card_name(const FamilySchema& schema) {
  // front() needs the family to have at least one layout. Trailing blanks are trimmed, so an
  // all-blank keyword becomes empty and the family's card name is used.
  std::string_view keyword = schema.cards.front().keyword;
  while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  return std::string(keyword.empty() ? schema.card : keyword);
}

// A place in one dialect; `found` false when the reader's tables have none.
struct Resolved {
  // False means every other field is empty; place_of then prints the place as not found.
  bool found = false;
  std::string card;
  std::string columns;
  std::string column;
  // Compares all four fields; deck_places uses this to tell whether the two dialects put a place
  // the same way.
  bool operator==(const Resolved&) const = default;
};

// Gives the card, columns and reader column of a title place, a count-of-cards place or a column
// place in one dialect. Missing or out-of-range parts return the default, which is not found.
Resolved resolve(const layout::Place& place, Dialect dialect) {
  Resolved r;
  // A title place needs no family: its columns are those of every item of the dialect's TITLE card
  // that is not its keyword, and its reader column is empty.
  if (place.kind == layout::Place::Kind::kTitle) {
    const CardLayout& title = reader::title_layout(dialect);
    std::vector<const CardItem*> text;
    for (const CardItem& item : title.items) {
      if (item.kind != ItemKind::kKeyword) text.push_back(&item);
    }
    return {true, std::string(title.keyword), columns_text(text), ""};
  }
  // A place with no family, or a family this dialect lacks, is not found.
  const FamilySchema* schema = place.family == nullptr ? nullptr : reader::family_schema(dialect, place.family);
  if (schema == nullptr) return r;
  if (place.kind == layout::Place::Kind::kCards) {
    // The row count comes from the family's first layout. For entity E, 1 row gives "one card per
    // E" and 3 rows give "up to 3 Es per card"; the reader column is the family name alone.
    const int rows = schema->cards.front().rows;
    const std::string entity(schema->entity);
    r.columns = rows == 1 ? "one card per " + entity : "up to " + std::to_string(rows) + " " + entity + "s per card";
    r.card = card_name(*schema);
    r.column = std::string(schema->name);
    r.found = true;
    return r;
  }
  // No column name, or one the family's schema does not know, gives -1 and the place is not found.
  const int c = place.column == nullptr ? -1 : reader::column_index(*schema, place.column);
  if (c < 0) return r;
  const reader::ColumnSchema& column = schema->columns[static_cast<size_t>(c)];
  // A negative last means through the column's last component: a 3-component column with first 0
  // and last -1 covers 0..2.
  const int last = place.last < 0 ? column.components - 1 : place.last;
  // An inverted range, or one past the column's components, is not found.
  if (place.first < 0 || place.first > last || last >= column.components) return r;
  // The fullest layout of the family (KUKAN's first holds every pair).
  std::vector<const CardItem*> items;
  for (const CardItem& item : schema->cards.front().items) {
    // Only items that fill this column with a component inside the range count.
    if (item.column == c && item.component >= place.first && item.component <= last) items.push_back(&item);
  }
  if (items.empty()) return r;  // a column no card field fills
  r.found = true;
  r.card = card_name(*schema);
  r.columns = columns_text(items);
  r.column = std::string(schema->name) + "." + std::string(column.name);
  // The index suffix appears only for part of a column. With 3 components, 1..1 gives "[1]", 0..1
  // gives "[0..1]", and 0..2 gives none.
  if (place.first != 0 || last != column.components - 1) {
    r.column.append("[").append(std::to_string(place.first));
    if (last != place.first) r.column.append("..").append(std::to_string(last));
    r.column.append("]");
  }
  return r;
}

// An unresolved place still names what was sought, as family or family.column from the place
// itself, under card "?".
DeckPlace place_of(const Resolved& r, const layout::Place& place, std::string_view dialect) {
  if (r.found) return {r.card, r.columns, std::string(dialect), r.column};
  std::string name = place.family == nullptr ? "" : place.family;
  if (place.column != nullptr) name += std::string(".") + place.column;
  return {"?", "not in the deck reader's tables", std::string(dialect), name};
}

// Markdown inline code; backticks inside the name are left as they are.
std::string code(const std::string& name) { return "`" + name + "`"; }

// A table cell: the column separator escaped.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// A list of records shows its record type ("T records"); any other field shows its value type's
// name.
std::string type_text(const layout::FieldEntry& f) {
  if (f.info->shape == layout::Shape::kRecords) return f.record->type + " records";
  return layout::type_name(f.info->type);
}

// Builds the meaning cell in a fixed order: the prefix note first, then the meaning, the code set,
// the element kinds, the limit and the sign rule for counts.
std::string meaning_text(const layout::FieldEntry& f) {
  std::string text = f.info->meaning;
  if (f.prefix != nullptr) text = "starts with \"" + std::string(f.prefix) + "\"; " + text;
  if (f.codes != nullptr) text += "; " + code(std::string("binp.") + f.codes->name) + ": " + layout::codes_text(*f.codes);
  if (!f.elements.empty()) {
    text += "; " + code(std::string("binp.") + kElementKinds.name) + ": " + layout::codes_text(f.elements);
  }
  // Only a limited field states its largest valid value, limit.most.
  if (f.info->limited) text += "; above " + std::to_string(f.info->limit.most) + " the file is invalid";
  if (f.info->shape == layout::Shape::kCount) text += "; must not be negative";
  return text;
}

// The fields from `first` to `end`, one row each; with their offsets from the
// block's start when every one of them has a fixed size.
void field_table(const std::vector<layout::FieldEntry>& fields, size_t first, size_t end, bool offsets,
                 std::ostream& out) {
  // The offset column, right-aligned by "---:", is written only with offsets, so the header, the
  // separator and every row keep the same number of cells.
  out << (offsets ? "| offset " : "") << "| field | type | count | present | meaning | deck |\n"
      << (offsets ? "|---:" : "") << "|---|---|---|---|---|---|\n";
  // Running offset from the block's start. A field of exactly 3 values of a 4-byte type moves the
  // next field's offset on by 12. It is printed only when the caller passes offsets.
  int64_t at = 0;
  for (size_t i = first; i < end; ++i) {
    const layout::FieldEntry& f = fields[i];
    if (offsets) out << "| " << at << " ";
    out << "| " << code(f.info->name) << " | " << type_text(f) << " | " << cell(layout::count_text(f)) << " | "
        << cell(layout::condition_text(f.when)) << " | " << cell(meaning_text(f)) << " | "
        << cell(deck_places_text(f.info->deck)) << " |\n";
    at += f.exactly * layout::bytes_of(f.info->type);
  }
}

// A negative byte count marks a block whose size depends on the file; such a block gets neither
// offsets nor "always N bytes".
bool fixed_size(const layout::BlockEntry& b) { return b.info->bytes >= 0; }

// Releases the model on every way out.
struct HeldModel {
  Model model;
  HeldModel() { init_model(model); }
  ~HeldModel() { release_model(model); }
  HeldModel(const HeldModel&) = delete;
  HeldModel& operator=(const HeldModel&) = delete;
};

}  // namespace

// A place of one dialect resolves only there and carries that dialect's name. A place of both
// resolves twice and gives one row with no dialect when the results are equal, else a V1 row and a
// V2 row.
std::vector<DeckPlace> deck_places(const layout::Deck& deck) {
  std::vector<DeckPlace> places;
  for (int i = 0; i < deck.count; ++i) {
    const layout::Place& place = deck.places[static_cast<size_t>(i)];
    if (place.dialects != layout::Dialects::kBoth) {
      // Any value other than kBoth and kV1 is taken as V2.
      const Dialect d = place.dialects == layout::Dialects::kV1 ? Dialect::kV1 : Dialect::kV2;
      places.push_back(place_of(resolve(place, d), place, reader::dialect_name(d)));
      continue;
    }
    const Resolved v1 = resolve(place, Dialect::kV1);
    const Resolved v2 = resolve(place, Dialect::kV2);
    // Equal not-found results also merge, giving one "?" row.
    if (v1 == v2) {  // alike in both, or in neither
      places.push_back(place_of(v1, place, ""));
      continue;
    }
    places.push_back(place_of(v1, place, "V1"));
    places.push_back(place_of(v2, place, "V2"));
  }
  return places;
}

// Places are joined by "; ". Each is "card columns" with an optional note: a V1-only place at
// columns 16-60 in column nodes.xyz prints "NODE 16-60 (V1, `nodes.xyz`)".
std::string deck_places_text(const layout::Deck& deck) {
  std::string text;
  for (const DeckPlace& p : deck_places(deck)) {
    if (!text.empty()) text += "; ";
    text += p.card + " " + p.columns;
    std::string note = p.dialect;
    // A title place found alike in both dialects has neither a dialect nor a column, so it gets no
    // parentheses.
    if (!p.column.empty()) note += (note.empty() ? "" : ", ") + code(p.column);
    if (!note.empty()) text += " (" + note + ")";
  }
  return text;
}

// Prints the page's introduction and format rules, then the block list. After that it prints one
// section per block in file order, one per record type, and the tables of code sets.
void write_layout(std::ostream& out) {
  const layout::RecordSchema& model = layout::model_schema();
  out << "# The model file\n\n"
         "The model file (`.BINP`) as `binp layout` prints it from the one description of the format,\n"
         "`model/layout.h`. `binp layout FILE` gives each field's offset in one file.\n\n"
         "The deck column names the cards and columns that print each field, from the deck reader's\n"
         "tables (every card: [deck.md](deck.md)), with the card family and column that\n"
         "`binp.read_deck` gives the values under.\n\n";
  for (const char* rule : layout::kFormatRules) out << "- " << rule << '\n';
  out << "\nThe blocks, in file order:";
  for (const layout::BlockEntry& b : model.blocks) out << ' ' << code(b.info->name);
  out << ".\n";
  for (const layout::BlockEntry& b : model.blocks) {
    out << "\n## " << b.info->name << "\n\n" << b.info->meaning;
    // Only fixed-size blocks state a size, and only they get an offset column.
    if (fixed_size(b)) out << "; always " << b.info->bytes << " bytes";
    if (!b.when.empty()) out << "; present only when " << layout::condition_text(b.when);
    out << ".\n\n";
    field_table(model.fields, b.first, b.end, fixed_size(b), out);
  }
  for (const layout::RecordSchema* r : layout::record_schemas()) {
    // The list field holding this record type is found by scanning every model field; if several
    // hold it the last one wins, and with none the introductory sentence is left out.
    const layout::FieldEntry* list = nullptr;
    for (const layout::FieldEntry& f : model.fields) {
      if (f.record == r) list = &f;
    }
    out << "\n## " << r->type << "\n\n";
    if (list != nullptr) {
      out << "One record of " << code(list->info->name) << " (" << list->info->meaning << "); the " << list->count
          << " records follow one another, each whole.\n\n";
    }
    field_table(r->fields, 0, r->fields.size(), false, out);
  }
  out << "\n## Codes\n\n"
         "The code numbers the fields hold, and the kinds of the elements (as the PROPT cards number\n"
         "them, and `binp vtk` and `binp.to_meshio` number their cells), from `base/codes.h`. The Python\n"
         "module has each set as an enum of the name given; its members are the names in upper case.\n";
  // One table per code set, each row its value, name, cards and meaning.
  for (const CodeSet* set : layout::code_sets()) {
    out << "\n### " << code(std::string("binp.") + set->name) << "\n\n| code | name | cards | meaning |\n|---:|---|---|---|\n";
    for (const CodeName& c : set->codes) {
      out << "| " << c.value << " | " << code(c.name) << " | " << c.card << " | " << cell(c.meaning) << " |\n";
    }
  }
}

// With no path it prints the format description; with one it loads that file and lists every
// block, record and field at its byte offset.
int run_layout(const std::string* path, std::ostream& out, std::ostream& err) {
  if (path == nullptr) {
    write_layout(out);
    return finish_output(kExitOk, out, err);
  }
  // Held here so the model is released on the failure return as well.
  HeldModel held;
  const Model& m = held.model;
  LoadReport report;
  // Any result other than 1 fails; a report result of 0 prints the problem as it is, any other
  // value prefixes "invalid: ".
  if (load_for_tool(*path, held.model, report) != 1) {
    err << "binp: " << *path << ": " << (report.result == 0 ? "" : "invalid: ") << report.problem << '\n';
    return kExitFailure;
  }
  // Where each block ends: where the next one starts, the last one where the
  // model ends.
  std::vector<int64_t> block_starts;
  // First pass: the offsets where blocks start, in the order map_file visits them.
  map_file(m, [&](const FilePlace& p) {
    if (p.kind == FilePlace::kBlock) block_starts.push_back(p.offset);
  });
  // A closing entry so the last block has an end. Blocks at 0 and 64 with 200 used bytes measure
  // 64 and 136 bytes.
  block_starts.push_back(report.used_bytes);
  out << "# " << *path << "\n\n"
      << "Every field the file holds, at its byte offset (`binp layout` describes them).\n\n"
      << "| offset | bytes | field | type | values |\n|---:|---:|---|---|---:|\n";
  size_t block = 0;
  // Second pass: block counts the blocks seen so far, so block_starts[block + 1] is the entry
  // after this block's start. This needs map_file to visit the blocks in the same order as the
  // first pass.
  map_file(m, [&](const FilePlace& p) {
    switch (p.kind) {
      case FilePlace::kBlock:
        out << "| " << p.offset << " | " << block_starts[block + 1] - block_starts[block] << " | **" << p.block->name
            << "** | | |\n";
        ++block;
        return;
      case FilePlace::kRecord:
        // A record row shows list[i] and, in the type column, the record type with a 1-based
        // number.
        out << "| " << p.offset << " | " << p.bytes << " | " << p.list << '[' << p.record << "] | "
            << p.record_name << " " << p.record + 1 << " | |\n";
        return;
      case FilePlace::kField:
        out << "| " << p.offset << " | " << p.bytes << " | ";
        // A field inside a record is prefixed with its list and 0-based record index.
        if (p.list != nullptr) out << p.list << '[' << p.record << "].";
        out << p.field->name << " | " << layout::type_name(p.field->type) << " | " << p.values << " |\n";
        return;
    }
  });
  // Bytes past the model's end get a row of their own after every field.
  if (report.trailing_bytes > 0) {
    out << "| " << report.used_bytes << " | " << report.trailing_bytes << " | trailing bytes | | |\n";
  }
  return finish_output(kExitOk, out, err);
}

// ---------------------------------------------------------------------------
// docs/deck.md: every card of both dialects, from the deck reader's tables.

namespace {

// Backticks around the double-quoted text keep its blanks visible in Markdown.
std::string quoted(std::string_view text) { return "`\"" + std::string(text) + "\"`"; }

// A family's meaning as a sentence of its own.
std::string sentence(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out + ".";
}

std::string kind_text(const CardItem& item) {
  switch (item.kind) {
    case ItemKind::kKeyword: return "keyword";
    case ItemKind::kLiteral: return "literal";
    case ItemKind::kBlank: return "blank";
    case ItemKind::kChoice: return "one of two texts";
    // Every data item shows the reader's edit descriptor for its field.
    default: return reader::edit_descriptor(item);
  }
}

// The field an item fills ("`xyz[0]` (x)") and what it holds.
void item_row(const FamilySchema* schema, const CardItem& item, std::ostream& out) {
  out << "| " << columns_text(item.first, item.width) << " | " << static_cast<int>(item.width) << " | "
      << kind_text(item) << " | ";
  switch (item.kind) {
    case ItemKind::kKeyword:
    case ItemKind::kLiteral:
      out << quoted(item.text) << " | " << (item.name == "literal" || item.name == "keyword" ? "" : item.name);
      break;
    case ItemKind::kBlank:
      out << " | ";
      break;
    default: {
      // Data items index the schema's columns by item.column, so this branch needs a non-null
      // schema.
      const reader::ColumnSchema& column = schema->columns[static_cast<size_t>(item.column)];
      std::string field = std::string(column.name);
      // The component index is shown only for columns with more than one component.
      if (column.components > 1) field.append("[").append(std::to_string(item.component)).append("]");
      out << code(field);
      if (item.name != column.name) out << " (" << item.name << ")";
      out << " | " << cell(std::string(column.meaning));
      if (item.kind == ItemKind::kChoice) {
        // A choice item's text holds both alternatives back to back, each width characters long:
        // width 3 with "OFFYES" gives "OFF" for 0 and "YES" for 1.
        const std::string_view a = item.text.substr(0, item.width), b = item.text.substr(item.width);
        out << ": " << quoted(a) << " is 0, " << quoted(b) << " is 1";
      }
      if (item.real64) out << " (the solver reads it as a real64)";
      break;
    }
  }
  out << " |\n";
}

// One row per item, in the layout's item order.
void card_table(const FamilySchema* schema, const CardLayout& card, std::ostream& out) {
  out << "| columns | width | kind | field | meaning |\n|---|---:|---|---|---|\n";
  for (const CardItem& item : card.items) item_row(schema, item, out);
}

// The layouts of a family in one dialect, each with its length.
void card_tables(const FamilySchema& schema, std::ostream& out) {
  for (const CardLayout& card : schema.cards) {
    // With several layouts, each is labeled by its row count, with a plural "s" for more than one
    // row.
    if (schema.cards.size() > 1) {
      out << "With " << static_cast<int>(card.rows) << " " << schema.entity << (card.rows > 1 ? "s" : "") << ", "
          << static_cast<int>(card.length) << " characters:\n\n";
    } else {
      out << static_cast<int>(card.length) << " characters:\n\n";
    }
    card_table(&schema, card, out);
    out << '\n';
  }
}

// One row per column; a column taken from a parent card or from the cards that follow says so
// after its meaning.
void column_table(const FamilySchema& schema, std::ostream& out) {
  out << "| column | type | per row | meaning |\n|---|---|---:|---|\n";
  for (const reader::ColumnSchema& column : schema.columns) {
    const char* from = column.source == reader::ColumnSource::kParent    ? " (from the card it belongs to)"
                       : column.source == reader::ColumnSource::kDerived ? " (from the cards that follow)"
                                                                         : "";
    out << "| " << code(std::string(column.name)) << " | "
        << (column.type == reader::ValueType::kInt32 ? "int32" : "real64") << " | "
        << static_cast<int>(column.components) << " | " << cell(std::string(column.meaning)) << from << " |\n";
  }
}

// The same layouts and columns (a family both dialects write alike).
bool same_cards(const FamilySchema& a, const FamilySchema& b) {
  // Compares table addresses and sizes, not contents: the dialects are alike only when they share
  // the same card and column tables.
  return a.cards.data() == b.cards.data() && a.cards.size() == b.cards.size() &&
         a.columns.data() == b.columns.data() && a.columns.size() == b.columns.size() && a.meaning == b.meaning;
}

// Sentence on how many cards a family has: "One card." for a single card, otherwise the row count.
// When the first column comes from a parent card, it adds which card each one belongs to.
std::string how_many(const FamilySchema& schema, Dialect dialect) {
  if (schema.single) return "One card.";
  std::string text;
  const int rows = schema.cards.front().rows;
  text = rows == 1 ? "One card per " + std::string(schema.entity) + "."
                   : "Up to " + std::to_string(rows) + " " + std::string(schema.entity) + "s per card.";
  if (!schema.columns.empty() && schema.columns.front().source == reader::ColumnSource::kParent) {
    const FamilySchema* parent = reader::family_schema(dialect, schema.parent);
    // A parent the dialect lacks drops that sentence silently.
    if (parent != nullptr) {
      text += " Each belongs to the last " + card_name(*parent) + " card before it (`" +
              std::string(schema.columns.front().name) + "`: its row in `" + std::string(parent->name) + "`).";
    }
  }
  return text;
}

void family_section(reader::Family family, std::ostream& out) {
  const FamilySchema* v1 = reader::family_schema(Dialect::kV1, family);
  const FamilySchema* v2 = reader::family_schema(Dialect::kV2, family);
  // At least one dialect must have the family; with V1 missing it dereferences V2.
  const FamilySchema& any = v1 != nullptr ? *v1 : *v2;
  out << "\n## " << any.card << " (`" << any.name << "`)\n\n";
  const bool both = v1 != nullptr && v2 != nullptr;
  const bool alike = both && same_cards(*v1, *v2);
  out << (both ? "V1 and V2" : v1 != nullptr ? "V1 only" : "V2 only") << ". "
      << how_many(any, v1 != nullptr ? Dialect::kV1 : Dialect::kV2) << "\n\n";
  for (Dialect d : kDialects) {
    const FamilySchema* schema = d == Dialect::kV1 ? v1 : v2;
    // Alike families print once, unheaded; different ones get V1 and V2 subheadings, and V2 is
    // preceded by a blank line.
    if (schema == nullptr || (alike && d == Dialect::kV2)) continue;
    if (both && !alike) out << (d == Dialect::kV2 ? "\n" : "") << "### " << reader::dialect_name(d) << "\n\n";
    out << cell(sentence(schema->meaning)) << "\n\n";
    card_tables(*schema, out);
    out << "Columns (`binp.read_deck(...)." << schema->name << "`):\n\n";
    column_table(*schema, out);
  }
}

void plain_card_section(const char* title, const CardLayout& v1, const CardLayout& v2, const char* what,
                        std::ostream& out) {
  out << "\n## " << title << "\n\n" << what << "\n\n";
  // Shared item storage means alike. END passes the same layout twice, so it always prints a
  // single unheaded table.
  const bool alike = v1.items.data() == v2.items.data();
  for (Dialect d : kDialects) {
    const CardLayout& card = d == Dialect::kV1 ? v1 : v2;
    if (alike && d == Dialect::kV2) continue;
    if (!alike) out << "### " << reader::dialect_name(d) << "\n\n";
    out << static_cast<int>(card.length) << " characters:\n\n";
    card_table(nullptr, card, out);
    // Separates the V1 table from the V2 heading that follows.
    if (!alike && d == Dialect::kV1) out << '\n';
  }
}

}  // namespace

// Writes the deck page: the introduction, the card list in deck order, TITLE, each family in enum
// order, then END.
void write_deck_page(std::ostream& out) {
  out << "# The solver deck\n\n"
         "Every card of the solver deck, of both dialects, as the deck reader reads it: its tables\n"
         "(`reader/deck_layout.cpp`) are the one description of the cards. `binp deck info` and\n"
         "`binp diff` read decks by them, `binp.read_deck` gives each card family's columns as\n"
         "arrays, the fields of the model file name their places in them ([format.md](format.md)),\n"
         "and a test holds every card writer's cards to them, item by item.\n\n"
         "This page is generated from those tables and a test fails when it is stale; regenerate it with\n"
         "`build/tests/binp/binp_deck_page > docs/deck.md`.\n\n"
         "- A card is one record: its characters, then CR LF. Its items fill its columns one after\n"
         "  another from column 1; no card is longer than "
      << reader::kLongestCard
      << " characters.\n"
         "- Number fields are right-justified in their columns, with leading blanks; a value that does\n"
         "  not fit its field is a field of asterisks.\n"
         "- Field kinds, as the solver's format states them: `Iw` an integer in w columns, `Iw.m` one\n"
         "  zero-filled to m digits, `Ew.d` a real in exponent form with d digits after the point\n"
         "  (0.DDD), `1PEw.d` in scaled exponent form (D.DDD), `Fw.d` in fixed form.\n"
         "- Node and element numbers are 1-based; columns marked \"belongs to\" hold the 0-based row\n"
         "  of the card a card belongs to, which the reader adds.\n\n"
         "The cards, in deck order:";
  out << " TITLE";
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    const auto family = static_cast<reader::Family>(f);
    // Falls back to V2 when V1 lacks the family; the name is then read from whichever dialect has
    // it.
    const FamilySchema* schema = reader::family_schema(Dialect::kV1, family);
    if (schema == nullptr) schema = reader::family_schema(Dialect::kV2, family);
    out << ", " << schema->card << " (`" << schema->name << "`)";
  }
  out << ", END.\n";
  plain_card_section("TITLE", reader::title_layout(Dialect::kV1), reader::title_layout(Dialect::kV2),
                     "The first card of every deck: the release the deck is written for.", out);
  for (int f = 0; f < reader::kFamilyCount; ++f) family_section(static_cast<reader::Family>(f), out);
  plain_card_section("END", reader::end_layout(), reader::end_layout(),
                     "The last card of every complete deck.", out);
}

}  // namespace mkdeck::binp

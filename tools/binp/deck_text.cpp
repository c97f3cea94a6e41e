/*
 * Turns the deck reader's values into text for binp's deck commands: ints and reals as read, field
 * and entity names taken from the family schema, and error or warning lines that start with the
 * deck's path. write_read_notes caps its warnings at ten and sums up the rest.
 */
#include "tools/binp/deck_text.h"

#include <charconv>
#include <cmath>

namespace mkdeck::binp {

std::string deck_int_text(int32_t v) { return reader::is_unfit(v) ? "****" : std::to_string(v); }

std::string deck_real_text(double x) {
  // Tested before isnan, so a field that did not fit prints as "****" even when its stored value
  // is a NaN.
  if (reader::is_unfit(x)) return "****";
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // to_chars without a precision gives the shortest text that reads back exactly: 0.1 gives "0.1",
  // 1e300 gives "1e+300".
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

std::string deck_field_name(const reader::FamilySchema& schema, int column, int component) {
  const reader::ColumnSchema& c = schema.columns[static_cast<size_t>(column)];
  if (c.components == 1) return std::string(c.name);
  // Only row 0 of the first card is searched; with no match, component 2 of "nodes" falls back to
  // "nodes[2]".
  for (const reader::CardItem& item : schema.cards[0].items) {
    if (item.column == column && item.component == component && item.row == 0) return std::string(item.name);
  }
  return std::string(c.name) + "[" + std::to_string(component) + "]";
}

std::string deck_entity_name(const reader::Rows& rows, int64_t row) {
  const reader::FamilySchema& schema = *rows.schema;
  if (schema.single) return std::string(schema.card);
  const int number = reader::column_index(schema, "number");
  std::string name(schema.entity);
  if (number >= 0 && row < rows.count) {
    const int32_t n = rows.ints(number)[static_cast<size_t>(row)];
    if (!reader::is_unfit(n)) return name + " " + std::to_string(n);
  }
  // Row 2 of an unnumbered family, or one whose number did not fit, gives "node 3".
  return name + " " + std::to_string(row + 1);
}

std::string deck_error_line(const std::string& path, const reader::ReadError& error) {
  return path + ": " + error.text();
}

void write_read_notes(const std::string& path, const reader::ReadNotes& notes, std::ostream& err) {
  constexpr int64_t kShown = 10;
  int64_t shown = 0;
  for (const reader::ReadError& note : notes.first) {
    if (shown == kShown) break;
    err << "binp: warning: " << deck_error_line(path, note) << '\n';
    ++shown;
  }
  // With 13 notes and 10 shown, this writes "3 more fields".
  if (notes.count > shown) {
    err << "binp: warning: " << path << ": " << notes.count - shown << " more field"
        << (notes.count - shown == 1 ? "" : "s") << " the solver reads otherwise than the text suggests\n";
  }
}

}  // namespace mkdeck::binp

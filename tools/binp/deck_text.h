// Text forms of what the deck reader reads, shared by binp's deck commands:
// values as read, field and entity names.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "reader/deck.h"

namespace mkdeck::binp {

// An int32 as read: its digits, or "****" for a field that did not fit.
std::string deck_int_text(int32_t v);
// A real as read: the shortest decimal that reads back to it, "NaN",
// "Infinity", "-Infinity", or "****" for a field that did not fit.
std::string deck_real_text(double x);

// The name of value `component` of a column: the column's name when it holds
// one value per row, otherwise the name of the card field that holds it ("x",
// "node 3", "value 6").
std::string deck_field_name(const reader::FamilySchema& schema, int column, int component);

// A row as a person names it: "node 123", "solid PROPT 7", "load step 2",
// "KUKAN pair 3", or the card's name for a single card ("CNTRL"). Rows that
// carry a number are named by it, the others by their 1-based position.
std::string deck_entity_name(const reader::Rows& rows, int64_t row);

// One line describing why a deck could not be read (path and the error's text).
std::string deck_error_line(const std::string& path, const reader::ReadError& error);

// The fields of a deck the solver reads otherwise than their text suggests
// (ReadNotes): a "binp: warning: PATH: line ..." line for each of the first
// ten, then how many more there are.
void write_read_notes(const std::string& path, const reader::ReadNotes& notes, std::ostream& err);

}  // namespace mkdeck::binp

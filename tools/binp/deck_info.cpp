// binp deck info DECK: what a solver deck holds, read back with the deck
// reader: its dialect, whether it is complete, the cards of every family, the
// count and control cards field by field, the load steps with their kinds
// and items, links, element groups, bodies, and the fields that did not fit.
//
// A deck that ends before its END card (the deck of a failed run) is shown as
// far as it goes, and the exit status is 2 all the same, as for any other
// fault, which is named with its line and columns on standard error. Fields
// the solver reads otherwise than their text suggests (implied decimals, a
// blank field read as 0, a value beyond a real32) are counted, each named
// with its line and columns in a warning on standard error, and the exit
// status is then 1.

#include <array>
#include <iomanip>
#include <iostream>
#include <iterator>

#include "base/codes.h"
#include "reader/deck.h"
#include "tools/binp/binp.h"
#include "tools/binp/deck_commands.h"
#include "tools/binp/deck_text.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

using reader::Family;
using reader::Rows;

// "name value" for every field of a single card, all on one line.
void write_fields(const Rows& rows, std::ostream& out) {
  const reader::FamilySchema& schema = *rows.schema;
  out << "  " << std::left << std::setw(6) << schema.card << std::right;
  if (rows.count == 0) {
    out << " (none)\n";
    return;
  }
  for (size_t c = 0; c < schema.columns.size(); ++c) {
    const reader::ColumnSchema& column = schema.columns[c];
    out << "  " << column.name;
    for (size_t k = 0; k < column.components; ++k) {
      out << ' '
          << (column.type == reader::ValueType::kInt32 ? deck_int_text(rows.columns[c].ints[k])
                                                       : deck_real_text(rows.columns[c].reals[k]));
    }
  }
  out << '\n';
}

// A step's kind as the reader gives it (the kind its item cards tell, -1
// without them): the keyword of its item cards, or "none".
const char* kind_name(int32_t kind) {
  const CodeName* k = kLoadStepKinds.find(kind);
  return k != nullptr ? k->card : "none";
}

// The family of the item cards of a kind of step.
Family item_family(LoadStepKind kind) {
  switch (kind) {
    case LoadStepKind::kForce: return Family::kForce;
    case LoadStepKind::kDisplacement: return Family::kDisp;
    case LoadStepKind::kPressure: return Family::kPress;
    case LoadStepKind::kDirectionalForce: return Family::kDirfc;
  }
  return Family::kForce;
}

// The rows of `children` that belong to parent `p` (children in parent order).
std::pair<int64_t, int64_t> children_of(const Rows& children, int64_t p, int64_t& from) {
  const auto& parent = children.ints(0);
  const int64_t first = from;
  while (from < children.count && parent[static_cast<size_t>(from)] == p) ++from;
  return {first, from};
}

void write_load_steps(const reader::Deck& deck, std::ostream& out) {
  const Rows& steps = deck.rows(Family::kLoadSteps);
  // The item cards of each kind of step (by its code), and the next row of each.
  std::array<const Rows*, std::size(kLoadStepKindCodes)> items{};
  for (const CodeName& k : kLoadStepKinds.codes) {
    items[static_cast<size_t>(k.value)] = &deck.rows(item_family(static_cast<LoadStepKind>(k.value)));
  }
  const Rows& table = deck.rows(Family::kTblld);
  std::array<int64_t, std::size(kLoadStepKindCodes)> next{};
  int64_t next_point = 0;
  out << "\nload steps\n";
  if (steps.schema == nullptr || steps.count == 0) {
    out << "  (none)\n";
    return;
  }
  out << "  step  kind   points   items  table                 values\n";
  for (int64_t s = 0; s < steps.count; ++s) {
    const size_t k = static_cast<size_t>(s);
    const int32_t kind = steps.ints("item_kind")[k];
    out << std::setw(6) << deck_int_text(steps.ints("number")[k]) << "  " << std::left << std::setw(5)
        << kind_name(kind) << std::right << std::setw(8) << deck_int_text(steps.ints("point_count")[k])
        << std::setw(8) << deck_int_text(steps.ints("item_count")[k]) << "  ";
    // The table: its first and last point.
    const auto [p0, p1] = children_of(table, s, next_point);
    auto point = [&](int64_t r) {
      std::string text(1, '(');
      text += deck_real_text(table.reals("a")[static_cast<size_t>(r)]);
      text += ", ";
      text += deck_real_text(table.reals("b")[static_cast<size_t>(r)]);
      text += ')';
      return text;
    };
    std::string points;
    if (p1 > p0) points = point(p0);
    if (p1 - p0 > 1) {
      points += " .. ";
      points += point(p1 - 1);
    }
    out << std::left << std::setw(22) << points << std::right;
    if (kLoadStepKinds.find(kind) != nullptr && items[static_cast<size_t>(kind)]->schema != nullptr) {
      const Rows& rows = *items[static_cast<size_t>(kind)];
      const auto [i0, i1] = children_of(rows, s, next[static_cast<size_t>(kind)]);
      if (i1 > i0 && kind == code(LoadStepKind::kPressure)) {
        out << "pressure " << deck_real_text(rows.reals("value")[static_cast<size_t>(i0)]);
      } else if (i1 > i0 && kind == code(LoadStepKind::kDirectionalForce)) {
        out << "dir " << deck_int_text(rows.ints("dir")[2 * static_cast<size_t>(i0)]) << ' '
            << deck_int_text(rows.ints("dir")[2 * static_cast<size_t>(i0) + 1]) << ", magnitudes";
      } else if (i1 > i0) {
        out << (kind == code(LoadStepKind::kForce) ? "six per node" : "three per node");
      }
      // Nodes of the items, the first few.
      if (i1 > i0 && kind != code(LoadStepKind::kPressure)) {
        out << ", nodes";
        for (int64_t r = i0; r < std::min(i1, i0 + 5); ++r) out << ' ' << deck_int_text(rows.ints("node")[static_cast<size_t>(r)]);
        if (i1 - i0 > 5) out << " ...";
      }
    }
    out << '\n';
  }
}

void write_info(const reader::Deck& deck, const std::string& path, std::ostream& out) {
  const reader::DeckSummary& s = deck.summary;
  out << "deck      " << path << '\n';
  out << "size      " << s.bytes << " bytes, " << s.cards << " cards\n";
  if (deck.rows(Family::kCntnd).schema == nullptr) return;  // not even a TITLE card
  out << "dialect   " << reader::dialect_name(s.dialect) << " (TITLE \""
      << reader::title_card(s.dialect).substr(5) << "\")\n";
  if (s.complete) {
    out << "complete  yes (END on line " << s.cards << ")\n";
  } else {
    out << "complete  no: " << s.incomplete.text() << '\n';
  }

  out << "\ncards\n";
  out << "  family          keyword              cards       rows  first line\n";
  for (const Rows& rows : deck.families) {
    if (rows.schema == nullptr || rows.schema->single) continue;
    out << "  " << std::left << std::setw(16) << rows.schema->name << std::setw(19) << rows.schema->card << std::right
        << std::setw(7) << rows.cards << std::setw(11) << rows.count << std::setw(12);
    if (rows.first_line > 0) {
      out << rows.first_line;
    } else {
      out << "-";
    }
    out << '\n';
  }

  out << "\ncount and control cards\n";
  for (const Rows& rows : deck.families) {
    if (rows.schema != nullptr && rows.schema->single) write_fields(rows, out);
  }

  const Rows& kukan = deck.rows(Family::kKukan);
  out << "\nKUKAN     " << kukan.count << (kukan.count == 1 ? " pair" : " pairs") << " (value, steps)";
  for (int64_t k = 0; k < kukan.count; ++k) {
    out << (k == 0 ? ": " : ", ") << "(" << deck_real_text(kukan.reals("value")[static_cast<size_t>(k)]) << ", "
        << deck_int_text(kukan.ints("steps")[static_cast<size_t>(k)]) << ")";
  }
  out << '\n';

  write_load_steps(deck, out);

  out << '\n';
  const Rows& links = deck.rows(Family::kLinks);
  out << "links     " << links.count << " (" << counted(deck.rows(Family::kPlnk).count, "PLNK node", "PLNK nodes")
      << ")\n";
  if (deck.rows(Family::kVel).schema != nullptr) {
    out << "groups    " << deck.rows(Family::kVel).count << " (VEL cards)\n";
  }
  out << "bodies    " << deck.rows(Family::kBodies).count << " ("
      << counted(deck.rows(Family::kCsurf).count, "CSURF face", "CSURF faces") << "), "
      << counted(deck.rows(Family::kSplnk).count, "node pair", "node pairs") << " (SPLNK), "
      << counted(deck.rows(Family::kCbody).count, "body pair", "body pairs") << " (CBODY)\n";

  out << "\ndoes not fit  " << s.unfit.count << (s.unfit.count == 1 ? " field" : " fields");
  if (!s.unfit.first.empty()) {
    const reader::UnfitField& u = s.unfit.first[0];
    const Rows& rows = deck.rows(u.family);
    out << " (first: line " << u.line << ", columns " << u.first_column << "-" << u.last_column << ", "
        << (rows.schema != nullptr ? std::string(rows.schema->card) : std::string()) << " card, field " << u.field << ")";
  }
  out << '\n';
  if (s.notes.count > 0) {
    const reader::ReadError& n = s.notes.first[0];
    out << "read otherwise than written  " << s.notes.count << (s.notes.count == 1 ? " field" : " fields")
        << " (first: line " << n.line << ", columns " << n.first_column << "-" << n.last_column << ", " << n.card
        << " card, field " << n.field << ")\n";
  }
}

}  // namespace

int run_deck_info(const std::string& path, std::ostream& out, std::ostream& err) {
  reader::Deck deck;
  reader::ReadError error;
  reader::ReadOptions options;
  options.allow_incomplete = true;
  if (reader::read_deck(path, deck, error, options) != 1) {
    err << "binp: " << deck_error_line(path, error) << '\n';
    return kExitFailure;
  }
  write_info(deck, path, out);
  if (finish_output(kExitOk, out, err) != kExitOk) return kExitFailure;
  write_read_notes(path, deck.summary.notes, err);
  if (!deck.complete()) {
    err << "binp: " << deck_error_line(path, deck.summary.incomplete) << '\n';
    return kExitFailure;
  }
  return deck.summary.notes.count > 0 ? kExitWarnings : kExitOk;
}

}  // namespace mkdeck::binp

/*
 * Builds, from a Model alone, the reader::Deck that reading its converted deck must give, so a
 * test can compare it with what the reader returns. Each value goes through a reference printer
 * (reference_integer, reference_exponent and the like) and is read back as printed, so rounding
 * and fields too narrow for their value show up as they would in the deck. Builder gathers rows by
 * column name into the dialect's families and counts one line per card, so header, controls,
 * propts, load_steps and links_and_bodies must run in the deck's card order, as expected_deck
 * calls them. same_deck then compares two decks value by value, bit for bit, and names the first
 * difference.
 */
#include "reader/expected_deck.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "convert/face_index.h"
#include "convert/surface.h"
#include "support/exact_decimal.h"

namespace mkdeck::test {
namespace {

using reader::Family;
using reader::kUnfitInt;

// ---------------------------------------------------------------------------
// Values as the fields print them

int32_t printed_int(const std::string& field, int32_t v) {
  // Any '*' in the printed field means the value did not fit; it reads back as the kUnfitInt
  // marker, otherwise as the value itself.
  return field.find('*') != std::string::npos ? kUnfitInt : v;
}
// I, Z, E, P and F give a value as it reads back from its field: width w, and d digits for reals,
// in the integer, zero-filled, exponent, scaled and fixed forms.
int32_t I(int w, int32_t v) { return printed_int(reference_integer(w, v), v); }
int32_t Z(int32_t v) { return printed_int(reference_zero_filled(6, 6, v), v); }
double E(int w, int d, double x) { return printed_real(reference_exponent(w, d, x)); }
double P(int w, int d, double x) { return printed_real(reference_scaled(w, d, x)); }
double F(int w, int d, double x) { return printed_real(reference_fixed(w, d, x)); }

// A real64 as the pipelines hand it to a real32 field: the nearest real32,
// ties to even, an infinity beyond the real32 range.
double to_float(double x) {
  // Halfway between the largest real32 and 2^128 rounds to 2^128 (even).
  if (std::abs(x) >= 0x1.ffffffp127) return std::copysign(std::numeric_limits<double>::infinity(), x);
  // The float widens back to double exactly, so the result holds only real32 precision.
  return static_cast<float>(x);
}

// A node index as a node field of ten columns prints it: plus 1, in int32.
int32_t node(int32_t index) { return I(10, static_cast<int32_t>(static_cast<uint32_t>(index) + 1u)); }

// ---------------------------------------------------------------------------
// Rows built by column name

struct Cell {
  // One column's values for one row: ints for an int32 column, reals otherwise, one entry per
  // component.
  std::string_view column;
  std::vector<int32_t> ints;
  std::vector<double> reals;
};
// i and r make a cell for an integer or a real column.
Cell i(std::string_view column, std::vector<int32_t> values) { return {column, std::move(values), {}}; }
Cell r(std::string_view column, std::vector<double> values) { return {column, {}, std::move(values)}; }

// Builds an expected Deck row by row; line_ numbers the cards in the order they are added, one
// line per card.
class Builder {
 public:
  // Starts with an empty Rows for every family of the dialect's schema, in family order, and marks
  // the deck complete, since expected_deck always closes it with END.
  explicit Builder(reader::Dialect dialect) {
    deck_.summary.dialect = dialect;
    deck_.summary.complete = true;
    for (int f = 0; f < reader::kFamilyCount; ++f) {
      deck_.families.push_back(reader::make_rows(reader::family_schema(dialect, static_cast<Family>(f))));
    }
  }

  // One card of `family` giving one row.
  void card(Family family, std::initializer_list<Cell> cells) {
    // The row goes in first, then the card is counted on the next line.
    add_row(family, cells);
    count_card(family);
  }
  // A row of a card that gives several (KUKAN).
  void row(Family family, std::initializer_list<Cell> cells) { add_row(family, cells); }
  // Counts a card of `family` on the next line; first_line is set by the family's first card only,
  // as 0 stands for none yet and line_ is at least 1 here.
  void count_card(Family family) {
    reader::Rows& rows = deck_.rows(family);
    ++line_;
    ++rows.cards;
    if (rows.first_line == 0) rows.first_line = line_;
  }
  void other_card() { ++line_; }  // TITLE, END

  // Every card is one line, so the line count is the card count; the deck is moved out, so finish
  // is called once.
  reader::Deck finish() {
    deck_.summary.cards = line_;
    return std::move(deck_);
  }

 private:
  // Appends one row: each cell's values go to the end of its column, so row k's components sit at
  // k * components; a column not named, a name the schema lacks or a wrong number of components
  // fails the test, but the row is still counted.
  void add_row(Family family, std::initializer_list<Cell> cells) {
    reader::Rows& rows = deck_.rows(family);
    const reader::FamilySchema& schema = *rows.schema;
    std::vector<bool> filled(schema.columns.size(), false);
    for (const Cell& cell : cells) {
      const int c = reader::column_index(schema, cell.column);
      if (c < 0) {
        ADD_FAILURE() << schema.name << " has no column " << cell.column;
        continue;
      }
      const reader::ColumnSchema& column = schema.columns[static_cast<size_t>(c)];
      // The component count is checked against the vector that matches the column's type; the
      // other vector is appended empty.
      const size_t given = column.type == reader::ValueType::kInt32 ? cell.ints.size() : cell.reals.size();
      EXPECT_EQ(given, column.components) << schema.name << "." << cell.column;
      reader::Column& values = rows.columns[static_cast<size_t>(c)];
      values.ints.insert(values.ints.end(), cell.ints.begin(), cell.ints.end());
      values.reals.insert(values.reals.end(), cell.reals.begin(), cell.reals.end());
      filled[static_cast<size_t>(c)] = true;
    }
    for (size_t c = 0; c < filled.size(); ++c) {
      EXPECT_TRUE(filled[c]) << schema.name << "." << schema.columns[c].name << " not given";
    }
    ++rows.count;
  }

  reader::Deck deck_;
  int64_t line_ = 0;
};

template <class T>
T at(const Array<T>& a, size_t k) {
  // An index past the end reads as T{}, e.g. 0 for an int32.
  return k < a.size() ? a[k] : T{};
}

// The 1-based number of the last group listing each element, 0 for none;
// members that name no element are ignored.
std::vector<int32_t> group_map(const Model& m, int32_t count, bool solids) {
  // Sized max(count, 0), so a negative count gives an empty map; a later group overwrites an
  // earlier one, e.g. solid 3 in groups 1 and 2 maps to 2.
  std::vector<int32_t> map(static_cast<size_t>(std::max(count, 0)), 0);
  int32_t g = 0;
  for (const ElementGroup& group : m.groups) {
    ++g;
    for (int32_t member : solids ? group.group_solids : group.group_shells) {
      // Members outside 0..count-1 are skipped rather than written out of bounds.
      if (member >= 0 && member < count) map[static_cast<size_t>(member)] = g;
    }
  }
  return map;
}

// The boundary faces of the solids whose three nodes are among `nodes`, in
// surface order, by the plain face test.
std::vector<std::array<int32_t, 3>> pressure_faces(const Model& m, const LoadStep& step) {
  int32_t count = 0;
  std::vector<int32_t> owners, nodes;
  // extract_surface must return 1; it gives count faces, three node indexes each in `nodes`; the
  // owners are not used here.
  EXPECT_EQ(extract_surface(m.nNodes, m.nSolid, m.solid_nodes.data(), nullptr, count, owners, nodes), 1);
  std::vector<int32_t> list(step.item_node.begin(), step.item_node.end());
  std::vector<std::array<int32_t, 3>> faces;
  for (int32_t f = 0; f < count; ++f) {
    const int32_t* face = nodes.data() + 3 * static_cast<size_t>(f);
    // face_in_node_list gives 1 when the face is among the step's item nodes; kept faces stay in
    // surface order.
    if (face_in_node_list(step.nItem, list.data(), face) == 1) faces.push_back({face[0], face[1], face[2]});
  }
  return faces;
}

// The value comes back as a float, so expected load values start at real32 precision.
float value(const LoadStep& step, int k, size_t item) { return item_value(step, k, item); }

// Cards in deck order: TITLE, CNTND with the node count, one NODE per node, CNTEL, then solids
// (and rubbers in V2), shells, and two-node gaps or, in V2, six-node gaps and trusses.
void header(Builder& b, const Model& m, bool v2) {
  b.other_card();  // TITLE
  b.card(Family::kCntnd, {i("count", {I(10, m.nNodes)})});
  for (int32_t n = 0; n < m.nNodes; ++n) {
    const size_t k = 3 * static_cast<size_t>(n);
    // Node numbers print 1-based; coordinates go through the scaled form, 15 columns with 8
    // digits.
    b.card(Family::kNodes, {i("number", {I(10, n + 1)}),
                            r("xyz", {P(15, 8, m.node_xyz[k]), P(15, 8, m.node_xyz[k + 1]),
                                      P(15, 8, m.node_xyz[k + 2])})});
  }
  if (v2) {
    // V2 counts rubbers apart from the ordinary solids and uses the six-node gap count; V1 counts
    // all solids and the two-node gaps.
    b.card(Family::kCntel, {i("solid_count", {I(10, m.nSolid - m.nRubb)}), i("shell_count", {I(10, m.nShell)}),
                            i("gap_count", {I(10, m.nGap6)}), i("rubber_count", {I(10, m.nRubb)}),
                            i("truss_count", {I(10, m.nTruss)})});
  } else {
    b.card(Family::kCntel, {i("solid_count", {I(10, m.nSolid)}), i("shell_count", {I(10, m.nShell)}),
                            i("gap_count", {I(10, m.nGap)})});
  }
  // In V2 the last nRubb solids are rubbers, e.g. nSolid 10 and nRubb 3 give solid rows 1 to 7 and
  // rubber rows 1 to 3 for solids 7 to 9; in V1 first_rubber is nSolid, so there are none.
  const int32_t first_rubber = v2 ? m.nSolid - m.nRubb : m.nSolid;
  for (int32_t s = 0; s < m.nSolid; ++s) {
    const size_t k = 4 * static_cast<size_t>(s);
    const bool rubber = s >= first_rubber;
    b.card(rubber ? Family::kRubbers : Family::kSolids,
           {i("number", {I(10, rubber ? s - first_rubber + 1 : s + 1)}),
            i("nodes", {node(m.solid_nodes[k]), node(m.solid_nodes[k + 1]), node(m.solid_nodes[k + 2]),
                        node(m.solid_nodes[k + 3])})});
  }
  for (int32_t s = 0; s < m.nShell; ++s) {
    const size_t k = 3 * static_cast<size_t>(s);
    // A shell row carries a fixed node count of 3 and its parameter in exponent form.
    b.card(Family::kShells, {i("number", {I(10, s + 1)}),
                             i("nodes", {node(m.shell_nodes[k]), node(m.shell_nodes[k + 1]), node(m.shell_nodes[k + 2])}),
                             i("node_count", {3}), r("param", {E(10, 3, m.shell_param[static_cast<size_t>(s)])})});
  }
  if (v2) {
    for (int32_t g = 0; g < m.nGap6; ++g) {
      std::vector<int32_t> nodes;
      // A V2 gap row has six nodes and no number column.
      for (size_t k = 0; k < 6; ++k) nodes.push_back(node(m.gap6_nodes[6 * static_cast<size_t>(g) + k]));
      b.card(Family::kGaps, {i("nodes", nodes)});
    }
    for (int32_t t = 0; t < m.nTruss; ++t) {
      const size_t k = 2 * static_cast<size_t>(t);
      b.card(Family::kTrusses,
             {i("number", {I(10, t + 1)}), i("nodes", {node(m.truss_nodes[k]), node(m.truss_nodes[k + 1])})});
    }
  } else {
    for (int32_t g = 0; g < m.nGap; ++g) {
      const size_t k = static_cast<size_t>(g);
      b.card(Family::kGaps, {i("number", {I(10, g + 1)}), i("nodes", {node(m.gap_nodes[2 * k]), node(m.gap_nodes[2 * k + 1])}),
                             r("param", {P(15, 8, m.gap_param[k])}),
                             r("vec", {P(15, 8, m.gap_vec[3 * k]), P(15, 8, m.gap_vec[3 * k + 1]),
                                       P(15, 8, m.gap_vec[3 * k + 2])})});
    }
  }
}

void controls(Builder& b, const Model& m, bool v2) {
  // The exponent is rounded to real32 first, out-of-range values becoming infinities; cntrl_fa is
  // only cast.
  const double e = to_float(m.cntrl_e);
  const double fa = static_cast<double>(static_cast<float>(m.cntrl_fa));
  if (v2) {
    // V2 fixes some fields whatever the model holds: cntrl_i2_plus_1 0, cntrl_e3 1.0, cntrl_d1 0
    // and cntrl_fb 3000; restart_flag and the three cntrl_digits print in one column each.
    b.card(Family::kCntrl,
           {i("restart_flag", {I(1, m.restart_flag)}),
            i("cntrl_digits", {I(1, m.cntrl_digits[0]), I(1, m.cntrl_digits[1]), I(1, m.cntrl_digits[2])}),
            i("cntrl_i3", {I(3, m.cntrl_i3)}), i("cntrl_i2_plus_1", {I(2, 0)}), r("cntrl_e", {E(10, 3, e)}),
            r("cntrl_e_repeat", {E(10, 3, e)}), r("cntrl_e3", {E(10, 3, 1.0)}), i("cntrl_i10", {I(10, m.cntrl_i10)}),
            i("cntrl_i8", {I(8, m.cntrl_i8)}), i("cntrl_d1", {I(1, 0)}), i("cntrl_d2", {I(1, m.cntrl_d2)}),
            r("cntrl_fa", {F(9, 0, fa)}), r("cntrl_fb", {F(10, 0, 3000.0)}), r("cntrl_fc", {F(10, 3, m.cntrl_fc)})});
  } else {
    // cntrl_i2 + 1 in unsigned arithmetic, so cntrl_i2 at the int32 maximum wraps to the minimum
    // instead of overflowing a signed int.
    const int32_t i2 = static_cast<int32_t>(static_cast<uint32_t>(m.cntrl_i2) + 1u);
    // V1 prints restart_flag as 1 for any nonzero value.
    b.card(Family::kCntrl,
           {i("restart_flag", {m.restart_flag != 0 ? 1 : 0}), i("cntrl_i3", {I(3, m.cntrl_i3)}),
            i("cntrl_i2_plus_1", {I(2, i2)}), r("cntrl_e", {E(10, 3, e)}), r("cntrl_e_repeat", {E(10, 3, e)}),
            r("cntrl_e3", {E(10, 3, m.cntrl_e3)}), i("cntrl_i10", {I(10, m.cntrl_i10)}),
            i("cntrl_i8", {I(8, m.cntrl_i8)}), i("cntrl_d1", {I(1, m.cntrl_d1)}), i("cntrl_d2", {I(1, m.cntrl_d2)}),
            r("cntrl_fa", {F(9, 0, fa)}), r("cntrl_fb", {F(10, 0, to_float(m.cntrl_fb))}),
            r("cntrl_fc", {F(10, 3, m.cntrl_fc)})});
  }
  if (v2) {
    // V2 adds cntr2_i5, printed as 3 when the model holds 1 and as held otherwise, e.g. 1 gives 3
    // and 2 gives 2.
    b.card(Family::kCntr2, {r("cntr2_r", {F(10, 3, m.cntr2_r)}), i("cntr2_i1", {I(5, m.cntr2_i1)}),
                            i("cntr2_i2", {I(3, m.cntr2_i2)}), i("cntr2_i3", {I(3, m.cntr2_i3)}),
                            i("cntr2_i4", {I(4, m.cntr2_i4)}), i("cntr2_i5", {I(3, m.cntr2_i5 == 1 ? 3 : m.cntr2_i5)})});
  } else {
    b.card(Family::kCntr2, {r("cntr2_r", {F(10, 3, m.cntr2_r)}), i("cntr2_i1", {I(5, m.cntr2_i1)}),
                            i("cntr2_i2", {I(3, m.cntr2_i2)}), i("cntr2_i3", {I(3, m.cntr2_i3)}),
                            i("cntr2_i4", {I(4, m.cntr2_i4)})});
  }
  std::vector<int32_t> values;
  for (int32_t v : m.cntr3_values) values.push_back(I(5, v));
  b.card(Family::kCntr3, {i("cntr3_values", values), i("cntr3_i7", {I(5, m.cntr3_i7)}), i("cntr3_i8", {I(5, m.cntr3_i8)})});
  b.card(Family::kPrplt, {i("prplt_d1", {I(1, m.prplt_d1)}), i("prplt_d2", {I(1, m.prplt_d2)}),
                          i("prplt_i", {I(5, m.prplt_i)}), r("prplt_r", {E(15, 8, m.prplt_r)})});
  std::vector<int32_t> digits;
  for (int32_t d : m.prpl2_digits) digits.push_back(I(1, d));
  b.card(Family::kPrpl2, {i("prpl2_digits", digits), i("prpl2_i", {I(3, m.prpl2_i)})});
  b.card(Family::kCntlp, {i("cntlp_i1", {I(5, m.cntlp_i1)}), i("cntlp_i2", {I(5, m.cntlp_i2)})});
  // CNTPR takes nothing from the model: digits 0 and 2 and six zero reals.
  b.card(Family::kCntpr, {i("first_digit", {0}), i("second_digit", {2}), r("values", std::vector<double>(6, 0.0))});
}

void propts(Builder& b, const Model& m, bool v2) {
  // Ordinary solids exclude the rubbers in V2, as in header.
  const int32_t ordinary = v2 ? m.nSolid - m.nRubb : m.nSolid;
  const std::vector<int32_t> solid_groups = group_map(m, m.nSolid, true);
  const std::vector<int32_t> shell_groups = group_map(m, m.nShell, false);
  // Props views one element kind's arrays; p[n - 1] is property n, and entry 6 is null because
  // prop07 is an integer array held apart, so prop(7) is never asked for.
  struct Props {
    const Array<int32_t>& code1;
    const Array<int32_t>& code2;
    const Array<int32_t>& prop07;
    const Array<float>* p[12];
  };
  const Props solid{m.solid_code1, m.solid_code2, m.solid_prop07,
                    {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04, &m.solid_prop05,
                     &m.solid_prop06, nullptr, &m.solid_prop08, &m.solid_prop09, &m.solid_prop10, &m.solid_prop11,
                     &m.solid_prop12}};
  const Props shell{m.shell_code1, m.shell_code2, m.shell_prop07,
                    {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03, &m.shell_prop04, &m.shell_prop05,
                     &m.shell_prop06, nullptr, &m.shell_prop08, &m.shell_prop09, &m.shell_prop10, &m.shell_prop11,
                     &m.shell_prop12}};
  // One PROPT row per element: V2 adds the group and gives properties 10, 11 and 12, V1 gives 08,
  // 09 and 10; every property goes through the scaled form of ten columns and three digits.
  auto nine = [&](Family family, const Props& p, int32_t count, const std::vector<int32_t>& groups) {
    for (int32_t e = 0; e < count; ++e) {
      const size_t k = static_cast<size_t>(e);
      auto prop = [&](int n) { return P(10, 3, (*p.p[n - 1])[k]); };
      if (v2) {
        b.card(family, {i("number", {I(10, e + 1)}), i("code1", {I(1, p.code1[k])}), i("group", {I(1, groups[k])}),
                        i("code2", {I(1, p.code2[k])}), i("prop07", {I(1, p.prop07[k])}), r("prop01", {prop(1)}),
                        r("prop02", {prop(2)}), r("prop03", {prop(3)}), r("prop04", {prop(4)}), r("prop05", {prop(5)}),
                        r("prop06", {prop(6)}), r("prop10", {prop(10)}), r("prop11", {prop(11)}),
                        r("prop12", {prop(12)})});
      } else {
        b.card(family, {i("number", {I(10, e + 1)}), i("code1", {I(1, p.code1[k])}), i("code2", {I(1, p.code2[k])}),
                        i("prop07", {I(1, p.prop07[k])}), r("prop01", {prop(1)}), r("prop02", {prop(2)}),
                        r("prop03", {prop(3)}), r("prop04", {prop(4)}), r("prop05", {prop(5)}), r("prop06", {prop(6)}),
                        r("prop08", {prop(8)}), r("prop09", {prop(9)}), r("prop10", {prop(10)})});
      }
    }
  };
  nine(Family::kSolidPropt, solid, ordinary, solid_groups);
  nine(Family::kShellPropt, shell, m.nShell, shell_groups);
  // V1 ends with gap PROPT rows, three gap_props and one gap_prop4 per gap; it has no rubber or
  // truss rows.
  if (!v2) {
    for (int32_t g = 0; g < m.nGap; ++g) {
      const size_t k = static_cast<size_t>(g);
      b.card(Family::kGapPropt, {i("number", {I(10, g + 1)}),
                                 r("gap_props", {P(10, 3, m.gap_props[3 * k]), P(10, 3, m.gap_props[3 * k + 1]),
                                                 P(10, 3, m.gap_props[3 * k + 2])}),
                                 r("gap_prop4", {P(10, 3, m.gap_prop4[k])})});
    }
    return;
  }
  for (int32_t e = 0; e < m.nRubb; ++e) {
    // Rubber e is solid ordinary + e, so it reads the solid arrays and the solid group map at that
    // index.
    const size_t k = static_cast<size_t>(ordinary + e);
    b.card(Family::kRubberPropt,
           {i("number", {I(10, e + 1)}), i("code1", {I(1, m.solid_code1[k])}), i("group", {I(1, solid_groups[k])}),
            r("prop01", {P(10, 3, m.solid_prop01[k])}), r("prop03", {P(10, 3, m.solid_prop03[k])}),
            r("prop04", {P(10, 3, m.solid_prop04[k])}), r("prop06", {P(10, 3, m.solid_prop06[k])}),
            r("prop11", {P(10, 3, m.solid_prop11[k])}), r("prop12", {P(10, 3, m.solid_prop12[k])})});
  }
  for (int32_t t = 0; t < m.nTruss; ++t) {
    // A truss code prints in a four-column field.
    b.card(Family::kTrussPropt, {i("number", {I(10, t + 1)}), i("code", {I(4, m.truss_code[static_cast<size_t>(t)])})});
  }
  // Truss tables follow only when there is at least one truss; each table's number is 1-based,
  // while its point rows link to it by the 0-based table_index.
  if (m.nTruss > 0) {
    int32_t table = 0;
    for (const TrussTable& t : m.truss_tables) {
      b.card(Family::kTrussTables, {i("number", {I(5, table + 1)}), i("point_count", {I(5, t.nPoint)})});
      for (int32_t p = 0; p < t.nPoint; ++p) {
        const size_t k = 2 * static_cast<size_t>(p);
        b.card(Family::kTrussPoints, {i("table_index", {table}), r("a", {P(15, 8, t.table_points[k])}),
                                      r("b", {P(15, 8, t.table_points[k + 1])})});
      }
      ++table;
    }
  }
}

void load_steps(Builder& b, const Model& m, bool v2) {
  // KUKAN rows start at entry 1, entry 0 giving none; three rows share a card, so a card is
  // counted at k = 1, 4, 7 and so on, e.g. nKukan 5 gives rows 1 to 4 on two cards.
  if (m.nKukan >= 2) {
    for (int32_t k = 1; k < m.nKukan; ++k) {
      b.row(Family::kKukan, {r("value", {E(15, 7, to_float(m.kukan_value[k]))}),
                             i("steps", {I(10, m.kukan_step[k])})});
      if (k % 3 == 1) b.count_card(Family::kKukan);
    }
  }
  // NGLD prints nLoadStep as the model holds it.
  b.card(Family::kNgld, {i("count", {I(5, m.nLoadStep)})});
  int32_t number = 0;
  for (const LoadStep& step : m.load_steps) {
    // V2 skips steps whose kind lies outside 0..3; they take no number, so later steps keep
    // consecutive numbers.
    if (v2 && (step.kind < 0 || step.kind > 3)) continue;
    // index is the 0-based link the step's child rows carry; number, after the increment, is the
    // 1-based step number.
    const int32_t index = number++;
    std::vector<std::array<int32_t, 3>> faces;
    if (v2 && step.kind == 2) faces = pressure_faces(m, step);
    // A V2 pressure step counts the boundary faces found among its nodes, not nItem.
    const int32_t items = v2 && step.kind == 2 ? static_cast<int32_t>(faces.size()) : step.nItem;
    // item_kind is -1 when the step has no items, 0 for kind 0, 1 for any other kind in V1 and the
    // kind itself in V2; e.g. a V1 step of kind 3 with 2 items gives 1 and DISP rows.
    const int32_t kind = items <= 0 ? -1 : step.kind == 0 ? 0 : !v2 ? 1 : step.kind;
    b.card(Family::kLoadSteps, {i("number", {I(5, number)}), i("point_count", {I(5, step.nPoint)}),
                                i("item_count", {I(10, items)}), i("item_kind", {kind})});
    for (int32_t p = 0; p < step.nPoint; ++p) {
      const size_t k = static_cast<size_t>(p);
      // Each point's a and b are rounded to real32, then printed in exponent form of 15 columns
      // and 7 digits.
      b.card(Family::kTblld, {i("step_index", {index}), r("a", {E(15, 7, to_float(step.point_a[k]))}),
                              r("b", {E(15, 7, to_float(step.point_b[k]))})});
    }
    if (v2 && step.kind == 2) {
      // Every pressure face gets the one value of slot 1 of item 0.
      const double pressure = E(15, 8, value(step, 1, 0));
      for (const auto& f : faces) {
        b.card(Family::kPress, {i("step_index", {index}), i("nodes", {node(f[0]), node(f[1]), node(f[2])}),
                                r("value", {pressure})});
      }
      continue;
    }
    // std::max keeps a negative nItem from running the loop; kind is -1 only when nItem is at most
    // 0, so the last branch below gets only V2 kind 3.
    for (int32_t item = 0; item < std::max(step.nItem, 0); ++item) {
      const size_t k = static_cast<size_t>(item);
      const int32_t n = node(step.item_node[k]);
      auto v = [&](int slot) { return E(15, 8, value(step, slot, k)); };
      if (kind == 0) {
        // FORCE carries six values, DISP three and three zeros, DIRFC two direction numbers and
        // one value.
        b.card(Family::kForce, {i("step_index", {index}), i("node", {n}), r("values", {v(1), v(2), v(3), v(4), v(5), v(6)})});
      } else if (kind == 1) {
        b.card(Family::kDisp, {i("step_index", {index}), i("node", {n}), r("values", {v(1), v(2), v(3), 0.0, 0.0, 0.0})});
      } else {
        b.card(Family::kDirfc, {i("step_index", {index}), i("node", {n}), i("dir", {I(10, step.dir[0]), I(10, step.dir[1])}),
                                r("value", {v(1)})});
      }
    }
  }
}

void links_and_bodies(Builder& b, const Model& m, bool v2) {
  b.card(Family::kNglk, {i("count", {I(5, m.nLink)})});
  int32_t number = 0;
  for (const Link& link : m.links) {
    const int32_t index = number++;
    b.card(Family::kLinks, {i("number", {I(5, number)}), i("node_count", {I(7, link.nNode)})});
    uint32_t code = 0;
    // The dof flags read as decimal digits, e.g. {1, 1, 1, 0, 0, 0} gives 111000, printed in Z's
    // zero-filled form; the unsigned arithmetic wraps instead of overflowing.
    for (int32_t flag : link.dof) code = code * 10u + static_cast<uint32_t>(flag);
    for (int32_t n = 0; n < link.nNode; ++n) {
      b.card(Family::kPlnk, {i("link_index", {index}), i("node", {node(link.link_nodes[static_cast<size_t>(n)])}),
                             i("code", {Z(static_cast<int32_t>(code))})});
    }
  }
  // V2 gives one VEL row per group, numbered from 1.
  if (v2) {
    int32_t group = 0;
    for (const ElementGroup& g : m.groups) {
      b.card(Family::kVel, {i("number", {I(5, ++group)}), r("velocity", {E(15, 8, g.vel[0]), E(15, 8, g.vel[1]), E(15, 8, g.vel[2])})});
    }
  }
  // With body_flag 0 no node-pair, body or body-pair rows follow.
  if (m.body_flag == 0) return;
  for (int32_t p = 0; p < m.nNodePair; ++p) {
    const size_t k = 2 * static_cast<size_t>(p);
    // Each node pair gets the fixed code 111000.
    b.card(Family::kSplnk, {i("nodes", {node(m.node_pairs[k]), node(m.node_pairs[k + 1])}), i("code", {111000})});
  }
  // Without bodies neither NBODY nor the body pairs are written, even when nBodyPair is positive.
  if (m.nBody <= 0) return;
  b.card(Family::kNbody, {i("count", {I(5, m.nBody)})});
  int32_t index = 0;
  for (const Body& body : m.bodies) {
    b.card(Family::kBodies, {i("id", {I(5, body.body_id)}), i("face_count", {I(10, body.body_nface)})});
    // Each face is three nodes, linked to its body by the body's 0-based index.
    for (int32_t f = 0; f < body.body_nface; ++f) {
      const size_t k = 3 * static_cast<size_t>(f);
      b.card(Family::kCsurf, {i("body_index", {index}), i("nodes", {node(body.body_faces[k]), node(body.body_faces[k + 1]),
                                                                    node(body.body_faces[k + 2])})});
    }
    ++index;
  }
  for (int32_t p = 0; p < m.nBodyPair; ++p) {
    const size_t k = static_cast<size_t>(p);
    if (v2) {
      // V2 body pairs add r1 and r2 in exponent form.
      b.card(Family::kCbody, {i("pair", {I(5, m.body_pairs[2 * k]), I(5, m.body_pairs[2 * k + 1])}),
                              r("r1", {E(10, 3, m.body_pair_r1[k])}), r("r2", {E(10, 3, m.body_pair_r2[k])})});
    } else {
      b.card(Family::kCbody, {i("pair", {I(5, m.body_pairs[2 * k]), I(5, m.body_pairs[2 * k + 1])})});
    }
  }
}

std::string shown(double x) {
  // Seventeen significant digits tell any two doubles apart; the unfit marker is named instead of
  // shown as a number.
  if (reader::is_unfit(x)) return "(does not fit)";
  std::ostringstream s;
  s.precision(17);
  s << x;
  return s.str();
}

std::string shown(int32_t v) { return reader::is_unfit(v) ? "(does not fit)" : std::to_string(v); }

}  // namespace

// Reads a printed field back: leading blanks dropped, all stars as the unfit marker, the words
// NaN, Infinity or Inf, otherwise a number whose exponent may lack its E.
double printed_real(const std::string& field) {
  const size_t start = field.find_first_not_of(' ');
  const std::string text = start == std::string::npos ? "" : field.substr(start);
  if (!text.empty() && text.find_first_not_of('*') == std::string::npos) return reader::unfit_real();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity" || text == "Inf") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity" || text == "-Inf") return -std::numeric_limits<double>::infinity();
  // "-0.123E+05", "1.00000000+100", "123.5": the mantissa, then "e" and the
  // exponent with its sign.
  std::string mantissa = text;
  std::string exponent = "0";
  const size_t letter = text.find('E');
  // Without an E the exponent's sign is searched from index 1, so a leading minus stays in the
  // mantissa: "1.00000000+100" splits at index 10 into "1.00000000" and "100", giving
  // "1.00000000e100"; "-0.123E+05" becomes "-0.123e05"; "123.5" has no sign after its start and
  // becomes "123.5e0".
  size_t sign = letter != std::string::npos ? letter : text.find_first_of("+-", 1);
  if (sign != std::string::npos) {
    mantissa = text.substr(0, sign);
    exponent = text.substr(letter != std::string::npos ? sign + 1 : sign);
    if (!exponent.empty() && exponent[0] == '+') exponent = exponent.substr(1);
  }
  const std::string normal = mantissa + "e" + exponent;
  double x = 0.0;
  const auto parsed = std::from_chars(normal.data(), normal.data() + normal.size(), x);
  // The whole text must parse; a blank field, "e0" after the split, fails here and reads as 0.
  EXPECT_TRUE(parsed.ec == std::errc() && parsed.ptr == normal.data() + normal.size()) << "\"" << field << "\"";
  return x;
}

reader::Deck expected_deck(const Model& m) {
  // solver_type 1 chooses V2, any other value V1.
  const bool v2 = m.solver_type == 1;
  Builder b(v2 ? reader::Dialect::kV2 : reader::Dialect::kV1);
  // The steps run in card order because Builder numbers lines as cards arrive.
  header(b, m, v2);
  controls(b, m, v2);
  propts(b, m, v2);
  load_steps(b, m, v2);
  links_and_bodies(b, m, v2);
  b.other_card();  // END
  return b.finish();
}

::testing::AssertionResult same_deck(const reader::Deck& expected, const reader::Deck& actual) {
  // Checks go from the whole deck down to single values and stop at the first difference, which
  // the message names.
  if (expected.dialect() != actual.dialect()) return ::testing::AssertionFailure() << "dialects differ";
  if (expected.complete() != actual.complete()) {
    return ::testing::AssertionFailure() << "complete: expected " << expected.complete() << ", read "
                                         << actual.complete();
  }
  if (expected.summary.cards != actual.summary.cards) {
    return ::testing::AssertionFailure() << "cards: expected " << expected.summary.cards << ", read "
                                         << actual.summary.cards;
  }
  for (int f = 0; f < reader::kFamilyCount; ++f) {
    const reader::Rows& e = expected.families[static_cast<size_t>(f)];
    const reader::Rows& a = actual.families[static_cast<size_t>(f)];
    // Schemas are compared by address.
    if (e.schema != a.schema) return ::testing::AssertionFailure() << "family " << f << ": different schemas";
    // A family with no schema in this dialect has no rows to compare.
    if (e.schema == nullptr) continue;
    const std::string name(e.schema->name);
    if (e.count != a.count || e.cards != a.cards || e.first_line != a.first_line) {
      return ::testing::AssertionFailure() << name << ": expected " << e.count << " rows in " << e.cards
                                           << " cards from line " << e.first_line << ", read " << a.count
                                           << " in " << a.cards << " from line " << a.first_line;
    }
    for (size_t c = 0; c < e.schema->columns.size(); ++c) {
      const reader::ColumnSchema& column = e.schema->columns[c];
      const size_t n = column.components;
      const reader::Column& ec = e.columns[c];
      const reader::Column& ac = a.columns[c];
      if (ec.ints.size() != ac.ints.size() || ec.reals.size() != ac.reals.size()) {
        return ::testing::AssertionFailure() << name << "." << column.name << ": sizes differ";
      }
      for (size_t k = 0; k < ec.ints.size(); ++k) {
        if (ec.ints[k] != ac.ints[k]) {
          // Values are stored component by component, so entry k is row k / n, component k % n;
          // e.g. entry 7 of the three-component xyz is row 2, component 1.
          return ::testing::AssertionFailure() << name << " row " << k / n << " " << column.name << "[" << k % n
                                               << "]: expected " << shown(ec.ints[k]) << ", read " << shown(ac.ints[k]);
        }
      }
      for (size_t k = 0; k < ec.reals.size(); ++k) {
        // Reals are compared by their bits, so NaNs of the same bits match and 0.0 and -0.0
        // differ.
        if (std::bit_cast<uint64_t>(ec.reals[k]) != std::bit_cast<uint64_t>(ac.reals[k])) {
          return ::testing::AssertionFailure() << name << " row " << k / n << " " << column.name << "[" << k % n
                                               << "]: expected " << shown(ec.reals[k]) << ", read "
                                               << shown(ac.reals[k]);
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace mkdeck::test

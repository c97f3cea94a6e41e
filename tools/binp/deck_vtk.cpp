// binp deck vtk DECK OUT.vtu: a deck's mesh as `binp vtk` writes a model's,
// read back from the deck's cards.
//
// Points are the NODE cards in deck order (Float64, the values as read), with
// their node numbers as point data. Cells, in the order of `binp vtk`: the
// solids (SOLID, then RUBB cards: a model's solids with its rubber solids
// last), shells, gaps (V1 two-node lines, V2 six-node wedges), trusses, then
// the boundary triangles that the surface extraction finds over all solids.
// The cell data and the load steps' arrays are those of every VTU file of
// binp (tools/binp/vtu_file.h), where the deck holds them:
//   element_kind    by the element cards (RUBB cards: rubber solids)
//   element_number  1-based number within the kind; a solid's place among all
//                   solids (a rubber solid's RUBB number plus the SOLID cards)
//   group           column 7 of the element's PROPT card (V2), else 0
//   propt_code1     column 6 of the PROPT card (the truss code for trusses)
//   propt_code2     column 8 of the PROPT card of solids and shells, else 0
//   pressure_step_N for each load step N whose items are PRESS cards: 1 on the
//                   boundary triangles that its PRESS cards name
// Point data per load step N whose items are FORCE, DISP or DIRFC cards, by
// the kind its items tell, from them (the field data of a directional force
// from its first DIRFC card).
// A field of asterisks gives -2147483648 in an Int32 array and a NaN in a
// Float64 one.
//
// A cell whose node number no NODE card has cannot be drawn: it is left out
// and counted, as is a PRESS face that is no boundary triangle of the
// solids; both make the exit status 1.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <deque>
#include <map>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "base/storage.h"
#include "convert/surface.h"
#include "tools/binp/binp.h"
#include "tools/binp/deck_commands.h"
#include "tools/binp/deck_text.h"
#include "tools/binp/vtu_file.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

static_assert(std::endian::native == std::endian::little, "the appended data is written as held");

using reader::Family;
using reader::Rows;

// Node numbers to point indices.
class NodePoints {
 public:
  explicit NodePoints(const Rows& nodes) {
    count_ = nodes.schema == nullptr ? 0 : nodes.count;
    if (count_ == 0) return;
    const auto& numbers = nodes.ints("number");
    for (int64_t i = 0; i < count_; ++i) {
      if (numbers[static_cast<size_t>(i)] != i + 1) identity_ = false;
    }
    if (identity_) return;
    for (int64_t i = 0; i < count_; ++i) map_.emplace(numbers[static_cast<size_t>(i)], i);  // the first one
  }
  int64_t point(int32_t number) const {
    if (identity_) return number >= 1 && number <= count_ ? number - 1 : -1;
    const auto it = map_.find(number);
    return it == map_.end() ? -1 : it->second;
  }
  int64_t count() const { return count_; }

 private:
  int64_t count_ = 0;
  bool identity_ = true;
  std::unordered_map<int32_t, int64_t> map_;
};

struct Cells : CellColumns {
  // Adds the cell when every node number is a node's; its index, or -1.
  int64_t add(const int32_t* numbers, size_t n, uint8_t type, const CellValues& v, const NodePoints& points) {
    std::array<int64_t, 6> at{};
    for (size_t k = 0; k < n; ++k) {
      at[k] = points.point(numbers[k]);
      if (at[k] < 0) {
        ++skipped;
        return -1;
      }
    }
    return push(at.data(), n, type, v);
  }
};

// Column `name` of row `row`, 0 when the family or the row is not there.
int32_t value_at(const Rows& rows, std::string_view name, int64_t row) {
  if (rows.schema == nullptr || row >= rows.count || reader::column_index(*rows.schema, name) < 0) return 0;
  return rows.ints(name)[static_cast<size_t>(row)];
}

// The rows of a child family that belong to each parent, in parent order.
std::vector<std::pair<int64_t, int64_t>> groups(const Rows& children, int64_t parents) {
  std::vector<std::pair<int64_t, int64_t>> g(static_cast<size_t>(std::max<int64_t>(parents, 0)), {0, 0});
  if (children.schema == nullptr) return g;
  const auto& parent = children.ints(0);
  int64_t row = 0;
  for (int64_t p = 0; p < parents; ++p) {
    const int64_t first = row;
    while (row < children.count && parent[static_cast<size_t>(row)] == p) ++row;
    g[static_cast<size_t>(p)] = {first, row};
  }
  return g;
}

int build_and_write(const reader::Deck& deck, const std::string& path, std::span<const InputFile> inputs,
                    DeckVtuSummary& summary, std::string& error) {
  const bool v2 = deck.dialect() == reader::Dialect::kV2;
  const Rows& nodes = deck.rows(Family::kNodes);
  const NodePoints points(nodes);
  const Rows& solids = deck.rows(Family::kSolids);
  const Rows& rubbers = deck.rows(Family::kRubbers);
  const Rows& solid_propt = deck.rows(Family::kSolidPropt);
  const Rows& rubber_propt = deck.rows(Family::kRubberPropt);
  const int64_t ordinary = solids.count;
  const int64_t all_solids = ordinary + (rubbers.schema != nullptr ? rubbers.count : 0);

  // Every solid's node numbers and cell values, ordinary solids first.
  std::vector<int32_t> solid_nodes;
  std::vector<CellValues> solid_values;
  solid_nodes.reserve(4 * static_cast<size_t>(all_solids));
  solid_values.reserve(static_cast<size_t>(all_solids));
  for (int64_t s = 0; s < all_solids; ++s) {
    const bool rubber = s >= ordinary;
    const Rows& rows = rubber ? rubbers : solids;
    const int64_t row = rubber ? s - ordinary : s;
    const Rows& propt = rubber ? rubber_propt : solid_propt;
    const int32_t* n = rows.ints("nodes").data() + 4 * row;
    solid_nodes.insert(solid_nodes.end(), n, n + 4);
    CellValues v;
    v.kind = rubber ? ElementKind::kRubber : ElementKind::kSolid;
    v.number = static_cast<int32_t>(s + 1);
    v.rubber = rubber ? 1 : 0;
    v.group = v2 ? value_at(propt, "group", row) : 0;
    v.code1 = value_at(propt, "code1", row);
    v.code2 = rubber ? 0 : value_at(propt, "code2", row);
    solid_values.push_back(v);
  }

  Cells cells;
  for (int64_t s = 0; s < all_solids; ++s) {
    cells.add(solid_nodes.data() + 4 * s, 4, kVtkTetra, solid_values[static_cast<size_t>(s)], points);
  }
  const Rows& shells = deck.rows(Family::kShells);
  const Rows& shell_propt = deck.rows(Family::kShellPropt);
  for (int64_t s = 0; s < shells.count; ++s) {
    const CellValues v{ElementKind::kShell, value_at(shells, "number", s), 0,
                       v2 ? value_at(shell_propt, "group", s) : 0, value_at(shell_propt, "code1", s),
                       value_at(shell_propt, "code2", s)};
    cells.add(shells.ints("nodes").data() + 3 * s, 3, kVtkTriangle, v, points);
  }
  const Rows& gaps = deck.rows(Family::kGaps);
  for (int64_t g = 0; g < gaps.count; ++g) {
    if (v2) {
      cells.add(gaps.ints("nodes").data() + 6 * g, 6, kVtkWedge,
                CellValues{ElementKind::kGap6, static_cast<int32_t>(g + 1), 0, 0, 0, 0}, points);
    } else {
      cells.add(gaps.ints("nodes").data() + 2 * g, 2, kVtkLine,
                CellValues{ElementKind::kGap, value_at(gaps, "number", g), 0, 0, 0, 0}, points);
    }
  }
  const Rows& trusses = deck.rows(Family::kTrusses);
  const Rows& truss_propt = deck.rows(Family::kTrussPropt);
  for (int64_t t = 0; trusses.schema != nullptr && t < trusses.count; ++t) {
    const CellValues v{ElementKind::kTruss, value_at(trusses, "number", t), 0, 0, value_at(truss_propt, "code", t), 0};
    cells.add(trusses.ints("nodes").data() + 2 * t, 2, kVtkLine, v, points);
  }

  // The boundary triangles of all solids, found on node numbers less 1 (so
  // that they are those of the model the deck was written from).
  std::vector<int32_t> ids(solid_nodes.size());
  std::transform(solid_nodes.begin(), solid_nodes.end(), ids.begin(),
                 [](int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) - 1u); });
  if (all_solids > INT32_MAX) {
    error = "too many solids";
    return -1;
  }
  int32_t face_count = 0;
  std::vector<int32_t> owners, face_ids;
  if (extract_surface(static_cast<int32_t>(std::min<int64_t>(points.count(), INT32_MAX)),
                      static_cast<int32_t>(all_solids), ids.data(), nullptr, face_count, owners, face_ids) != 1) {
    error = "the surface extraction ran out of storage";
    return -1;
  }
  std::map<std::array<int32_t, 3>, std::vector<int64_t>> face_cells;  // node numbers in face order -> cells
  for (int32_t f = 0; f < face_count; ++f) {
    std::array<int32_t, 3> numbers{};
    for (int k = 0; k < 3; ++k) {
      numbers[static_cast<size_t>(k)] =
          static_cast<int32_t>(static_cast<uint32_t>(face_ids[3 * static_cast<size_t>(f) + static_cast<size_t>(k)]) + 1u);
    }
    CellValues v = solid_values[static_cast<size_t>(owners[static_cast<size_t>(f)])];
    v.boundary = true;
    const int64_t cell = cells.add(numbers.data(), 3, kVtkTriangle, v, points);
    if (cell >= 0) {
      ++summary.faces;
      face_cells[numbers].push_back(cell);
    }
  }

  const size_t cell_count = cells.types.size();
  std::vector<DataArray> cell_data = cells.cell_data();

  // Loads, step by step, by the kind their items tell.
  const Rows& steps = deck.rows(Family::kLoadSteps);
  const int64_t step_count = steps.schema != nullptr ? steps.count : 0;
  const Rows& press = deck.rows(Family::kPress);
  const auto press_of = groups(press, step_count);
  const size_t point_count = static_cast<size_t>(points.count());
  std::vector<std::vector<int32_t>> marks;
  std::deque<StepPointData<double>> loads;
  std::vector<DataArray> point_data;
  std::vector<DataArray> field_data;
  std::vector<int32_t> node_numbers(point_count);
  for (size_t p = 0; p < point_count; ++p) node_numbers[p] = nodes.ints("number")[p];
  point_data.push_back(array("node_number", "Int32", 1, node_numbers));
  marks.reserve(static_cast<size_t>(step_count));
  int64_t skipped_items = 0;
  // The item cards of each kind of nodal load, and the rows of each step.
  struct Items {
    LoadStepKind kind;
    const Rows& rows;
    std::vector<std::pair<int64_t, int64_t>> of;
  };
  const Rows& force = deck.rows(Family::kForce);
  const Rows& disp = deck.rows(Family::kDisp);
  const Rows& dirfc = deck.rows(Family::kDirfc);
  const Items nodal[] = {{LoadStepKind::kForce, force, groups(force, step_count)},
                         {LoadStepKind::kDisplacement, disp, groups(disp, step_count)},
                         {LoadStepKind::kDirectionalForce, dirfc, groups(dirfc, step_count)}};
  for (int64_t s = 0; s < step_count; ++s) {
    const size_t k = static_cast<size_t>(s);
    const int32_t kind = steps.ints("item_kind")[k];
    if (kind == code(LoadStepKind::kPressure)) {
      std::vector<int32_t>& m = marks.emplace_back(cell_count, 0);
      for (int64_t r = press_of[k].first; r < press_of[k].second; ++r) {
        const int32_t* f = press.ints("nodes").data() + 3 * r;
        const auto it = face_cells.find({f[0], f[1], f[2]});
        if (it == face_cells.end()) {
          ++summary.faces_off_surface;
          continue;
        }
        for (int64_t cell : it->second) m[static_cast<size_t>(cell)] = 1;
      }
      cell_data.push_back(array(step_array(LoadStepKind::kPressure, s + 1), "Int32", 1, m));
      ++summary.pressure_steps;
      continue;
    }
    const Items* items = nullptr;
    for (const Items& i : nodal) {
      if (code(i.kind) == kind) items = &i;
    }
    if (items == nullptr) continue;
    StepPointData<double>& data = loads.emplace_back(kind, point_count);
    const auto [first, end] = items->of[k];
    if (items->kind == LoadStepKind::kDirectionalForce && end > first) {
      const auto& dir = items->rows.ints("dir");
      data.set_dir(dir[2 * static_cast<size_t>(first)], dir[2 * static_cast<size_t>(first) + 1]);
    }
    for (int64_t r = first; r < end; ++r) {
      const size_t row = static_cast<size_t>(r);
      const int64_t p = points.point(items->rows.ints("node")[row]);
      if (p < 0) {
        ++skipped_items;
        continue;
      }
      const double* values = items->kind == LoadStepKind::kDirectionalForce ? &items->rows.reals("value")[row]
                                                                            : &items->rows.reals("values")[6 * row];
      data.add(static_cast<size_t>(p), values);
    }
    data.put(s + 1, point_data, field_data);
    ++summary.load_steps;
  }

  const DataArray xyz = {"Points", "Float64", 3, nodes.reals("xyz").data(), point_count * 3 * sizeof(double)};
  const std::vector<DataArray> cell_arrays = cells.cell_arrays();
  summary.points = static_cast<int64_t>(point_count);
  summary.cells = static_cast<int64_t>(cell_count);
  summary.skipped_cells = cells.skipped + skipped_items;
  VtuContent content;
  content.points = static_cast<int64_t>(point_count);
  content.cells = static_cast<int64_t>(cell_count);
  content.field_data = std::move(field_data);
  content.xyz = xyz;
  content.cell_arrays = cell_arrays;
  content.point_data = std::move(point_data);
  content.point_scalars = "node_number";
  content.cell_data = std::move(cell_data);
  bool to_standard_output = false;
  return write_vtu(path, content, inputs, to_standard_output, error);
}

// write_deck_vtu, refusing a `path` that is one of `inputs` (-1, `error` set).
int write_deck_vtu_of(const reader::Deck& deck, const std::string& path, std::span<const InputFile> inputs,
                      DeckVtuSummary& summary, std::string& error) {
  summary = DeckVtuSummary{};
  if (deck.rows(Family::kNodes).schema == nullptr) {
    error = "the deck holds nothing to draw";
    return -1;
  }
  return with_storage([&] { return build_and_write(deck, path, inputs, summary, error); },
                      [&] { error = "out of memory"; });
}

}  // namespace

int write_deck_vtu(const reader::Deck& deck, const std::string& path, DeckVtuSummary& summary, std::string& error) {
  return write_deck_vtu_of(deck, path, {}, summary, error);
}

int run_deck_vtk(const std::string& path, const std::string& out_path, bool allow_incomplete, std::ostream& out,
                 std::ostream& err) {
  // The output may not be the deck it is made from: refused before the read.
  const InputFile input = input_file(path);
  std::string problem;
  if (check_not_an_input(out_path, {&input, 1}, problem) != 1) {
    err << "binp: " << problem << '\n';
    return kExitFailure;
  }
  reader::Deck deck;
  reader::ReadError error;
  reader::ReadOptions options;
  options.allow_incomplete = allow_incomplete;
  if (reader::read_deck(path, deck, error, options) != 1) {
    err << "binp: " << deck_error_line(path, error) << '\n';
    return kExitFailure;
  }
  DeckVtuSummary summary;
  if (write_deck_vtu_of(deck, out_path, {&input, 1}, summary, problem) != 1) {
    err << "binp: " << problem << '\n';
    return kExitFailure;
  }
  out << "wrote " << out_path << ": " << counted(summary.points, "point", "points") << ", "
      << counted(summary.cells - summary.faces, "element", "elements") << ", "
      << counted(summary.faces, "boundary triangle", "boundary triangles") << ", "
      << counted(summary.pressure_steps, "pressure step", "pressure steps") << ", "
      << counted(summary.load_steps, "nodal load step", "nodal load steps") << '\n';
  int status = kExitOk;
  if (summary.skipped_cells > 0) {
    err << "binp: warning: " << counted(summary.skipped_cells, "cell or item", "cells or items")
        << " left out for node numbers that no NODE card has\n";
    status = kExitWarnings;
  }
  if (summary.faces_off_surface > 0) {
    err << "binp: warning: " << counted(summary.faces_off_surface, "PRESS face", "PRESS faces")
        << " not among the boundary triangles of the solids\n";
    status = kExitWarnings;
  }
  if (!deck.complete()) err << "binp: note: " << deck_error_line(path, deck.summary.incomplete) << '\n';
  return finish_output(status, out, err);
}

}  // namespace mkdeck::binp

// binp info: a model file described in plain aligned text.

#include <algorithm>
#include <string>
#include <vector>

#include "base/codes.h"
#include "tools/binp/binp.h"
#include "model/model_file_writer.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// Rows of cells printed in aligned columns: text columns flush left, number
// columns flush right, two spaces apart, the first row a heading.
class Table {
 public:
  // `align`: one letter per column, 'l' or 'r'.
  explicit Table(std::string align) : align_(std::move(align)) {}

  // Appends one row and returns the table, so calls chain as in write_info. A row may hold fewer
  // cells than there are columns; cells beyond the alignment string's length are never printed.
  Table& row(std::vector<std::string> cells) {
    rows_.push_back(std::move(cells));
    return *this;
  }

  // Works in two passes: the first finds each column's widest cell over all rows, the heading
  // included; the second pads every cell to that width. For Table("lr") with rows {"nNodes","12"}
  // and {"nGap","3"}, the widths are 6 and 2, and the second row prints as "nGap  " then two
  // spaces then " 3".
  void print(std::ostream& out, const std::string& indent) const {
    std::vector<size_t> width(align_.size(), 0);
    for (const auto& r : rows_) {
      for (size_t c = 0; c < r.size() && c < width.size(); ++c) width[c] = std::max(width[c], r[c].size());
    }
    for (const auto& r : rows_) {
      std::string line = indent;
      for (size_t c = 0; c < r.size() && c < width.size(); ++c) {
        // The first pass guarantees width[c] is at least this cell's size, so the subtraction
        // cannot wrap around.
        const std::string pad(width[c] - r[c].size(), ' ');
        if (c > 0) line += "  ";
        // A left-aligned cell is padded only when another cell follows it in the same row, so no
        // printed line ends in spaces.
        line += align_[c] == 'r' ? pad + r[c] : r[c] + (c + 1 < r.size() ? pad : "");
      }
      out << line << '\n';
    }
  }

 private:
  // One letter per column; its length sets how many columns are printed.
  std::string align_;
  std::vector<std::vector<std::string>> rows_;
};

std::string num(int64_t v) { return std::to_string(v); }

// Joins the first `n` values with single spaces, each formatted by plain_real.
std::string reals(const float* v, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += plain_real(v[i]);
  }
  return text;
}

std::string ints(const int32_t* v, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(v[i]);
  }
  return text;
}

// A solver_type missing from kSolverTypes is named "unknown", and the number is printed in both
// cases.
std::string dialect(int32_t solver_type) {
  const CodeName* d = kSolverTypes.find(solver_type);
  return std::string(d != nullptr ? d->name : "unknown") + " (solver_type " + std::to_string(solver_type) + ")";
}

// "3 directional force".
std::string step_kind(int32_t kind) {
  // A kind missing from kLoadStepKinds keeps its number and is described as laid out as a force.
  const CodeName* k = kLoadStepKinds.find(kind);
  if (k == nullptr) return std::to_string(kind) + " (laid out as a force)";
  std::string name = k->name;
  std::replace(name.begin(), name.end(), '_', ' ');
  return std::to_string(kind) + " " + name;
}

// Prints a blank line, then the title; with zero entries ": none" is added, and callers print a
// table only when there are entries.
void section(std::ostream& out, const char* title, size_t entries) {
  out << '\n' << title << (entries == 0 ? ": none" : "") << '\n';
}

}  // namespace

// Prints the sections in a fixed order: header, numbering, counts, blocks, truss tables, load
// steps, links, groups, then the body sections. The body sections appear only when body_flag is
// nonzero.
void write_info(const Model& m, const LoadReport& report, const std::string& path, std::ostream& out) {
  Table head("ll");
  head.row({"file", path})
      .row({"size", num(report.used_bytes + report.trailing_bytes) + " bytes"})
      .row({"dialect", dialect(m.solver_type)});
  head.print(out, "");

  out << "\nnumbering\n";
  Table numbering("ll");
  numbering.row({"node indices", "0-based, as in the file (the deck prints them plus 1)"})
      .row({"record numbers", "1-based, as in the deck (step, link, group, table, body, pair)"})
      .row({"body numbers", "as stored (body_id, body pairs)"});
  numbering.print(out, "  ");

  out << "\ncounts\n";
  Table counts("lr");
  counts.row({"nNodes", num(m.nNodes)})
      .row({"nSolid", num(m.nSolid)})
      .row({"nRubb", num(m.nRubb)})
      .row({"nShell", num(m.nShell)})
      .row({"nGap", num(m.nGap)})
      .row({"nGap6", num(m.nGap6)})
      .row({"nTruss", num(m.nTruss)})
      .row({"nTrussTable", num(m.nTrussTable)})
      .row({"nKukan", num(m.nKukan)})
      .row({"nLoadStep", num(m.nLoadStep)})
      .row({"nLink", num(m.nLink)})
      .row({"nGroup", num(m.nGroup)})
      .row({"body_flag", num(m.body_flag)});
  // The pair and body counts are listed only for a model whose body_flag is set.
  if (m.body_flag != 0) {
    counts.row({"nNodePair", num(m.nNodePair)}).row({"nBody", num(m.nBody)}).row({"nBodyPair", num(m.nBodyPair)});
  }
  counts.print(out, "  ");

  out << "\nblocks\n";
  Table blocks("lrr");
  blocks.row({"block", "start", "bytes"});
  for (const FileBlock& b : file_blocks(m)) blocks.row({b.name, num(b.start), num(b.size)});
  // Bytes after the last block are shown as one extra row that starts where the used bytes end.
  if (report.trailing_bytes > 0) blocks.row({"trailing bytes", num(report.used_bytes), num(report.trailing_bytes)});
  blocks.print(out, "  ");

  // Truss tables are listed only when the model has truss elements, whatever truss_tables holds.
  if (m.nTruss > 0) {
    section(out, "truss tables", m.truss_tables.size());
    if (!m.truss_tables.empty()) {
      Table t("rr");
      t.row({"table", "points"});
      int64_t i = 0;
      // Rows are numbered from 1, matching the record numbering printed above.
      for (const TrussTable& table : m.truss_tables) t.row({num(++i), num(table.nPoint)});
      t.print(out, "  ");
    }
  }

  section(out, "load steps", m.load_steps.size());
  if (!m.load_steps.empty()) {
    Table t("rlrrl");
    t.row({"step", "kind", "points", "items", "values"});
    int64_t i = 0;
    for (const LoadStep& s : m.load_steps) {
      std::string values;
      // A pressure step shows a single value, the one item_value returns for item 1, value 0.
      if (s.kind == code(LoadStepKind::kPressure)) {
        values = "pressure " + plain_real(item_value(s, 1, 0));
      } else if (s.kind == code(LoadStepKind::kDirectionalForce)) {
        // A directional force shows its two dir integers.
        values = "dir " + ints(s.dir, 2) + ", one magnitude per item";
      } else {
        values = "six per item";
      }
      t.row({num(++i), step_kind(s.kind), num(s.nPoint), num(s.nItem), values});
    }
    t.print(out, "  ");
  }

  section(out, "links", m.links.size());
  if (!m.links.empty()) {
    Table t("rrl");
    t.row({"link", "nodes", "dof"});
    int64_t i = 0;
    for (const Link& link : m.links) t.row({num(++i), num(link.nNode), ints(link.dof, 6)});
    t.print(out, "  ");
  }

  section(out, "groups", m.groups.size());
  if (!m.groups.empty()) {
    Table t("rrrrl");
    t.row({"group", "tag", "solids", "shells", "vel"});
    int64_t i = 0;
    for (const ElementGroup& g : m.groups) {
      t.row({num(++i), num(g.tag), num(g.nGroupSolid), num(g.nGroupShell), reals(g.vel, 3)});
    }
    t.print(out, "  ");
  }

  // With body_flag 0, the bodies, node pairs and body pairs sections are all replaced by this one
  // line.
  if (m.body_flag == 0) {
    out << "\nbodies: none (body_flag 0)\n";
    return;
  }
  section(out, "bodies", m.bodies.size());
  if (!m.bodies.empty()) {
    Table t("rrr");
    t.row({"body", "body_id", "faces"});
    int64_t i = 0;
    for (const Body& body : m.bodies) t.row({num(++i), num(body.body_id), num(body.body_nface)});
    t.print(out, "  ");
  }
  // node_pairs is flat, two nodes per pair, so 5 entries give 2 pairs; the loop's 2*i+1 bound
  // leaves a lone last entry unprinted.
  section(out, "node pairs", m.node_pairs.size() / 2);
  if (!m.node_pairs.empty()) {
    Table t("rrr");
    t.row({"pair", "first node", "second node"});
    for (size_t i = 0; 2 * i + 1 < m.node_pairs.size(); ++i) {
      t.row({num(int64_t(i) + 1), num(m.node_pairs[2 * i]), num(m.node_pairs[2 * i + 1])});
    }
    t.print(out, "  ");
  }
  section(out, "body pairs", m.body_pair_r1.size());
  if (!m.body_pair_r1.empty()) {
    Table t("rrrrr");
    t.row({"pair", "first body", "second body", "r1", "r2"});
    // The loop stops at whichever runs out first: r1, r2 or the flat body_pairs list.
    for (size_t i = 0; i < m.body_pair_r1.size() && 2 * i + 1 < m.body_pairs.size() && i < m.body_pair_r2.size();
         ++i) {
      t.row({num(int64_t(i) + 1), num(m.body_pairs[2 * i]), num(m.body_pairs[2 * i + 1]),
             plain_real(m.body_pair_r1[i]), plain_real(m.body_pair_r2[i])});
    }
    t.print(out, "  ");
  }
}

}  // namespace mkdeck::binp

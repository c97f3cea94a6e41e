// The model file, described once, as data: every field in file order with its
// name, its value type, how many values it holds (from fields read before
// it), when it is present (a small condition over fields read before it), its
// meaning in one line and where it lands in a deck: the card family and column
// of the deck reader's tables (reader/deck_layout.h) that print it, by name,
// which a test resolves and binp layout prints as cards and columns.
// Everything that reads, writes or explains the format follows this
// description: the loader (model/loader.cpp), the model-file writer
// (model/model_file_writer.cpp), the completion of a partial Model
// (model/completion.h), the run-time schema (model/schema.h) that binp build,
// binp layout, docs/format.md and the Python module read, the companion tool's
// JSON dump, and the tests' comparison of models. A new or changed field is
// one line here (and its member in the Model, model/model.h).
//
// The general rules of the format are kFormatRules below. The code numbers
// its fields hold (a load step's kind, the dialect word) and the kinds of the
// elements are named in base/codes.h; codes_of and elements_of below tie them
// to the fields.
//
// The description is a tree of constant nodes (blocks, conditions, fields,
// lists of records) that name the Model's members by member pointers, so the
// type a field states is checked against the Model's member at compile time,
// and the fixed sizes of the header and the control block are added up from
// the fields at compile time. The words it is written in (int32, real32_array,
// when, block, ...) are in model/layout_words.h.
//
// Walking the description over a Model (describe_model, and describe for one
// record) calls a visitor V with each field and where the Model holds it:
//
//   block(const BlockInfo&, const Condition&, body)  a block of the file
//   when(const Condition&, body)                     fields present only when the
//                                                    condition holds
//   magic(const Info&, char (&)[8])                  the 8 bytes that open the file
//   scalar(const Info&, T&)                          one value
//   scalar(const Info&, int32_t&, Limit)             one value that must not exceed a limit
//   count(const Info&, int32_t&)                     a count that must not be negative
//   fixed(const Info&, T (&)[N])                     N values held in the Model itself
//   slots(const Info&, T (&)[N], Count)              the first Count values of N slots
//   array(const Info&, Array<T>&, Count)             Count values
//   records(Records<R>)                              a list of records, each described
//                                                    by describe(v, R&) below
//
// (T is int32_t, float or double.) Conditions and counts read the values the
// visitor has seen: a loader sees the values it has just read, a writer the
// Model's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/codes.h"
#include "model/layout_words.h"
#include "model/model.h"

namespace mkdeck::layout {

// Conditions on a field that holds codes (base/codes.h), by name.
template <class O, class E>
  requires std::is_enum_v<E>
consteval Cond<O> is(int32_t O::*field, E value) {
  return is(field, code(value));
}
template <class O, class E>
  requires std::is_enum_v<E>
consteval Cond<O> is_not(int32_t O::*field, E value) {
  return is_not(field, code(value));
}

// ---------------------------------------------------------------------------
// The rules every field follows.

inline constexpr const char* kFormatRules[] = {
    "All values are little-endian: int32 is a 4-byte two's-complement integer, real32 and real64 are IEEE "
    "binary32 and binary64.",
    "The file is packed: fields follow one another with no padding, so a real64 may start at any multiple of 4.",
    "There are no markers and no lengths besides the counts: a reader knows where it is only by reading every "
    "field in order.",
    "Arrays are stored whole, one after another; arrays of several values per element hold them element by "
    "element. Lists of records store each record whole before the next.",
    "A field present only when a count is positive is absent when that count is 0 or negative.",
    "Node and element references are 0-based indices; the deck prints them plus 1.",
    "Nothing follows the last field; bytes after it are never read.",
};

// ---------------------------------------------------------------------------
// Records

// A truss table: nPoint points, each its value a then its value b (16 bytes).
inline constexpr auto kTrussTable = record<TrussTable>(
    "TrussTable",
    int32_count("nPoint", &TrussTable::nPoint, "number of points of the table",
                on(column("truss_tables", "point_count").v2())),
    real64_array("table_points", &TrussTable::table_points, of(&TrussTable::nPoint, 2),
                 "the points: value a, then value b, printed from the real64 values",
                 on(column("truss_points", "a").v2(), column("truss_points", "b").v2())));

// A load step. Its values are laid out by kind: six arrays for a force or a
// displacement (and for a negative kind), one value for a pressure, one
// magnitude per item for a directional force.
inline constexpr auto kLoadStep = record<LoadStep>(
    "LoadStep",
    int32("kind", &LoadStep::kind, Limit{code(kLastLoadStepKind), "load step kind"},
          "what the step is: the values its items hold and the cards of its block; a negative kind is laid out "
          "like a force"),
    int32_count("nPoint", &LoadStep::nPoint, "number of points of the step's table",
                on(column("load_steps", "point_count"))),
    real64_array("point_a", &LoadStep::point_a, of(&LoadStep::nPoint), "first column of the table, as real32",
                 on(column("tblld", "a"))),
    real64_array("point_b", &LoadStep::point_b, of(&LoadStep::nPoint), "second column of the table, as real32",
                 on(column("tblld", "b"))),
    int32_count("nItem", &LoadStep::nItem, "number of items (nodes)", on(column("load_steps", "item_count"))),
    when(is(&LoadStep::kind, LoadStepKind::kDirectionalForce),
         int32_fixed("dir", &LoadStep::dir, "the two integers of every DIRFC card of the step, as stored",
                     on(column("dirfc", "dir").v2()))),
    int32_array("item_node", &LoadStep::item_node, of(&LoadStep::nItem), "node index of each item (0-based)",
                on(column("force", "node"), column("disp", "node"), column("dirfc", "node").v2())),
    when(is_not(&LoadStep::kind, LoadStepKind::kPressure) && is_not(&LoadStep::kind, LoadStepKind::kDirectionalForce),
         real32_array("item_val1", &LoadStep::item_val1, of(&LoadStep::nItem), "value 1 of each item",
                      on(column("force", "values", 0), column("disp", "values", 0))),
         real32_array("item_val2", &LoadStep::item_val2, of(&LoadStep::nItem), "value 2 of each item",
                      on(column("force", "values", 1), column("disp", "values", 1))),
         real32_array("item_val3", &LoadStep::item_val3, of(&LoadStep::nItem), "value 3 of each item",
                      on(column("force", "values", 2), column("disp", "values", 2))),
         real32_array("item_val4", &LoadStep::item_val4, of(&LoadStep::nItem), "value 4 of each item",
                      on(column("force", "values", 3))),
         real32_array("item_val5", &LoadStep::item_val5, of(&LoadStep::nItem), "value 5 of each item",
                      on(column("force", "values", 4))),
         real32_array("item_val6", &LoadStep::item_val6, of(&LoadStep::nItem), "value 6 of each item",
                      on(column("force", "values", 5)))),
    // A pressure step holds its one pressure value, whatever nItem is.
    when(is(&LoadStep::kind, LoadStepKind::kPressure),
         real32_array("item_val1", &LoadStep::item_val1, exactly<LoadStep>(1),
                      "the one pressure value of the step, on every face it selects",
                      on(column("press", "value").v2()))),
    when(is(&LoadStep::kind, LoadStepKind::kDirectionalForce),
         real32_array("item_val1", &LoadStep::item_val1, of(&LoadStep::nItem), "the magnitude for each item",
                      on(column("dirfc", "value").v2()))));

inline constexpr auto kLink = record<Link>(
    "Link",
    int32_count("nNode", &Link::nNode, "number of nodes of the link", on(column("links", "node_count"))),
    int32_array("link_nodes", &Link::link_nodes, of(&Link::nNode), "node indices (0-based)",
                on(column("plnk", "node"))),
    int32_fixed("dof", &Link::dof, "six flags, packed into the six-digit code of every PLNK card",
                on(column("plnk", "code"))));

// An element group; its lists are present only when their counts are positive.
inline constexpr auto kElementGroup = record<ElementGroup>(
    "ElementGroup",
    int32("tag", &ElementGroup::tag, "read and kept; no deck uses it"),
    int32("nGroupSolid", &ElementGroup::nGroupSolid, "number of solids in the group"),
    int32("nGroupShell", &ElementGroup::nGroupShell, "number of shells in the group"),
    real32_fixed("vel", &ElementGroup::vel, "the three velocity components of the group",
                 on(column("vel", "velocity").v2())),
    int32_array("group_solids", &ElementGroup::group_solids, of(&ElementGroup::nGroupSolid),
                "solid indices (0-based); the group's number goes on their PROPT cards",
                on(column("solid_propt", "group").v2(), column("rubber_propt", "group").v2())),
    int32_array("group_shells", &ElementGroup::group_shells, of(&ElementGroup::nGroupShell),
                "shell indices (0-based); the group's number goes on their PROPT cards",
                on(column("shell_propt", "group").v2())));

// A body: its faces, 3 node indices each, present when body_nface >= 1.
inline constexpr auto kBody = record<Body>(
    "Body",
    int32("body_id", &Body::body_id, "the body's number, printed as stored", on(column("bodies", "id"))),
    int32("body_nface", &Body::body_nface, "number of surface faces", on(column("bodies", "face_count"))),
    int32_array("body_faces", &Body::body_faces, of(&Body::body_nface, 3),
                "three node indices per face (0-based), printed first, third, second", on(column("csurf", "nodes"))));

// ---------------------------------------------------------------------------
// The whole file: the header, the element block, the control block, the
// property block, the truss tables, the step block and the body block.

inline constexpr char kMagicPrefix[] = "EXE100";

inline constexpr auto kHeader = block(
    BlockInfo{"header", 40, "The file's kind, its dialect and the element counts, at fixed offsets"},
    Always<Model>{},
    magic("magic", &Model::magic, kMagicPrefix, "identifies a model file; the last 2 bytes are not examined"),
    int32("solver_type", &Model::solver_type, "the dialect of the deck (checked by the driver)",
          on(title())),
    int32_count("nNodes", &Model::nNodes, "number of nodes", on(column("cntnd", "count"))),
    int32_count("nSolid", &Model::nSolid,
                "number of 4-node solids, rubber solids included (V2 counts the ordinary ones: nSolid - nRubb)",
                on(column("cntel", "solid_count"))),
    int32("nRubb", &Model::nRubb, "number of rubber solids: the last nRubb solids",
          on(column("cntel", "rubber_count").v2())),
    int32("nShell", &Model::nShell, "number of 3-node shells (0 or negative: none)",
          on(column("cntel", "shell_count"))),
    int32("nGap", &Model::nGap, "number of two-node gaps, written to V1 decks (0 or negative: none)",
          on(column("cntel", "gap_count").v1())),
    int32("nGap6", &Model::nGap6, "number of six-node gaps, written to V2 decks (0 or negative: none)",
          on(column("cntel", "gap_count").v2())),
    int32("nTruss", &Model::nTruss, "number of two-node trusses, written to V2 decks (0 or negative: none)",
          on(column("cntel", "truss_count").v2())));

// The counts of shells, gaps and trusses only decide whether their arrays are
// present: 0 or negative means absent.
inline constexpr auto kElementBlock = block(
    BlockInfo{"element_block", -1, "Nodes and element connectivity"}, Always<Model>{},
    real32_array("node_xyz", &Model::node_xyz, of(&Model::nNodes, 3), "x, y, z of each node",
                 on(column("nodes", "xyz"))),
    int32_array("solid_code1", &Model::solid_code1, of(&Model::nSolid), "first code digit of each solid",
                on(column("solid_propt", "code1"), column("rubber_propt", "code1").v2())),
    int32_array("solid_code2", &Model::solid_code2, of(&Model::nSolid), "second code digit of each solid",
                on(column("solid_propt", "code2"))),
    int32_array("solid_nodes", &Model::solid_nodes, of(&Model::nSolid, 4), "four node indices per solid (0-based)",
                on(column("solids", "nodes"), column("rubbers", "nodes").v2())),
    when(above(&Model::nShell, 0),
         int32_array("shell_code1", &Model::shell_code1, of(&Model::nShell), "first code digit of each shell",
                     on(column("shell_propt", "code1"))),
         int32_array("shell_code2", &Model::shell_code2, of(&Model::nShell), "second code digit of each shell",
                     on(column("shell_propt", "code2"))),
         int32_array("shell_nodes", &Model::shell_nodes, of(&Model::nShell, 3),
                     "three node indices per shell (0-based), printed first, third, second",
                                                    on(column("shells", "nodes"))),
         real32_array("shell_param", &Model::shell_param, of(&Model::nShell), "the real of each shell",
                      on(column("shells", "param")))),
    when(above(&Model::nGap, 0),
         int32_array("gap_nodes", &Model::gap_nodes, of(&Model::nGap, 2), "two node indices per gap (0-based)",
                     on(column("gaps", "nodes").v1())),
         real32_array("gap_param", &Model::gap_param, of(&Model::nGap), "first real of each gap",
                      on(column("gaps", "param").v1())),
         real32_array("gap_vec", &Model::gap_vec, of(&Model::nGap, 3), "second to fourth reals of each gap",
                      on(column("gaps", "vec").v1()))),
    when(above(&Model::nGap6, 0),
         int32_array("gap6_nodes", &Model::gap6_nodes, of(&Model::nGap6, 6),
                     "six node indices per six-node gap (0-based)", on(column("gaps", "nodes").v2())),
         int32_array("gap6_word1", &Model::gap6_word1, of(&Model::nGap6), "read and kept; no deck uses it"),
         int32_array("gap6_word2", &Model::gap6_word2, of(&Model::nGap6), "read and kept; no deck uses it")),
    when(above(&Model::nTruss, 0),
         int32_array("truss_code", &Model::truss_code, of(&Model::nTruss), "the four-digit code of each truss",
                     on(column("truss_propt", "code").v2())),
         int32_array("truss_nodes", &Model::truss_nodes, of(&Model::nTruss, 2),
                     "two node indices per truss (0-based)", on(column("trusses", "nodes").v2()))));

// The Model declares prplt_d1 after prplt_r; the file stores it after
// cntr3_values.
inline constexpr auto kControlBlock = block(
    BlockInfo{"control_block", 208, "Analysis control values"}, Always<Model>{},
    int32("cntrl_i2", &Model::cntrl_i2, "CNTRL two-digit field, printed plus 1",
          on(column("cntrl", "cntrl_i2_plus_1").v1())),
    int32_fixed("cntrl_digits", &Model::cntrl_digits, "CNTRL one-digit fields",
                on(column("cntrl", "cntrl_digits").v2())),
    int32("cntrl_i3", &Model::cntrl_i3, "CNTRL three-digit field", on(column("cntrl", "cntrl_i3"))),
    real64("cntrl_e", &Model::cntrl_e, "CNTRL real, printed twice, as real32",
           on(column("cntrl", "cntrl_e"), column("cntrl", "cntrl_e_repeat"))),
    int32("cntlp_i1", &Model::cntlp_i1, "CNTLP first field", on(column("cntlp", "cntlp_i1"))),
    int32("cntlp_i2", &Model::cntlp_i2, "CNTLP second field", on(column("cntlp", "cntlp_i2"))),
    int32("prplt_d2", &Model::prplt_d2, "PRPLT second one-digit field", on(column("prplt", "prplt_d2"))),
    int32("prplt_i", &Model::prplt_i, "PRPLT five-digit field", on(column("prplt", "prplt_i"))),
    real64("prplt_r", &Model::prplt_r, "PRPLT real, printed from the real64 value", on(column("prplt", "prplt_r"))),
    int32("cntrl_i10", &Model::cntrl_i10, "CNTRL ten-digit field", on(column("cntrl", "cntrl_i10"))),
    int32("cntrl_d1", &Model::cntrl_d1, "CNTRL first one-digit field after the fixed 1 (V2 prints 0)",
          on(column("cntrl", "cntrl_d1").v1())),
    int32("cntrl_i8", &Model::cntrl_i8, "CNTRL eight-digit field", on(column("cntrl", "cntrl_i8"))),
    int32("cntr3_i7", &Model::cntr3_i7, "CNTR3 seventh field", on(column("cntr3", "cntr3_i7"))),
    int32("cntr3_i8", &Model::cntr3_i8, "CNTR3 eighth field", on(column("cntr3", "cntr3_i8"))),
    int32("cntrl_d2", &Model::cntrl_d2, "CNTRL second one-digit field after the fixed 1",
          on(column("cntrl", "cntrl_d2"))),
    int32("cntrl_fa", &Model::cntrl_fa, "CNTRL F9.0 field, converted to a real", on(column("cntrl", "cntrl_fa"))),
    real64("cntrl_fb", &Model::cntrl_fb, "CNTRL F10.0 field, as real32 (V2 prints 3000.0)",
           on(column("cntrl", "cntrl_fb").v1())),
    real32("cntrl_e3", &Model::cntrl_e3, "CNTRL third E10.3 field (V2 prints 1.0)",
           on(column("cntrl", "cntrl_e3").v1())),
    real32("cntrl_fc", &Model::cntrl_fc, "CNTRL F10.3 field", on(column("cntrl", "cntrl_fc"))),
    real32("cntr2_r", &Model::cntr2_r, "CNTR2 F10.3 field", on(column("cntr2", "cntr2_r"))),
    int32("cntr2_i1", &Model::cntr2_i1, "CNTR2 five-digit field", on(column("cntr2", "cntr2_i1"))),
    int32("cntr2_i2", &Model::cntr2_i2, "CNTR2 first three-digit field", on(column("cntr2", "cntr2_i2"))),
    int32("cntr2_i3", &Model::cntr2_i3, "CNTR2 second three-digit field", on(column("cntr2", "cntr2_i3"))),
    int32("cntr2_i4", &Model::cntr2_i4, "CNTR2 four-digit field", on(column("cntr2", "cntr2_i4"))),
    int32("cntr2_i5", &Model::cntr2_i5, "CNTR2 last three-digit field; a stored 1 is printed as 3",
          on(column("cntr2", "cntr2_i5").v2())),
    int32_fixed("cntr3_values", &Model::cntr3_values, "CNTR3 fields 1 to 6", on(column("cntr3", "cntr3_values"))),
    int32("prplt_d1", &Model::prplt_d1, "PRPLT first one-digit field", on(column("prplt", "prplt_d1"))),
    int32_fixed("prpl2_digits", &Model::prpl2_digits, "PRPL2 one-digit fields", on(column("prpl2", "prpl2_digits"))),
    int32("prpl2_i", &Model::prpl2_i, "PRPL2 three-digit field", on(column("prpl2", "prpl2_i"))),
    int32("restart_flag", &Model::restart_flag,
          "0 initial analysis, any other value restart: V1 CNTRL INIT or REST, V2 the first CNTRL digit",
          on(column("cntrl", "restart_flag"))));

// Of the twelve property arrays, V1 prints 01 to 10 and V2 prints 01 to 07,
// 10, 11 and 12; V2 prints 01, 03, 04, 06, 11 and 12 for rubber solids.
inline constexpr auto kPropertyBlock = block(
    BlockInfo{"property_block", -1, "Material properties per element, ending with the number of truss tables"},
    Always<Model>{},
    real32_array("solid_prop01", &Model::solid_prop01, of(&Model::nSolid), "solid property 1",
                 on(column("solid_propt", "prop01"), column("rubber_propt", "prop01").v2())),
    real32_array("solid_prop02", &Model::solid_prop02, of(&Model::nSolid), "solid property 2",
                 on(column("solid_propt", "prop02"))),
    real32_array("solid_prop03", &Model::solid_prop03, of(&Model::nSolid), "solid property 3",
                 on(column("solid_propt", "prop03"), column("rubber_propt", "prop03").v2())),
    real32_array("solid_prop04", &Model::solid_prop04, of(&Model::nSolid), "solid property 4",
                 on(column("solid_propt", "prop04"), column("rubber_propt", "prop04").v2())),
    real32_array("solid_prop05", &Model::solid_prop05, of(&Model::nSolid), "solid property 5",
                 on(column("solid_propt", "prop05"))),
    real32_array("solid_prop06", &Model::solid_prop06, of(&Model::nSolid), "solid property 6",
                 on(column("solid_propt", "prop06"), column("rubber_propt", "prop06").v2())),
    int32_array("solid_prop07", &Model::solid_prop07, of(&Model::nSolid), "solid property 7, one digit",
                on(column("solid_propt", "prop07"))),
    real32_array("solid_prop08", &Model::solid_prop08, of(&Model::nSolid), "solid property 8",
                 on(column("solid_propt", "prop08").v1())),
    real32_array("solid_prop09", &Model::solid_prop09, of(&Model::nSolid), "solid property 9",
                 on(column("solid_propt", "prop09").v1())),
    real32_array("solid_prop10", &Model::solid_prop10, of(&Model::nSolid), "solid property 10",
                 on(column("solid_propt", "prop10"))),
    real32_array("solid_prop11", &Model::solid_prop11, of(&Model::nSolid), "solid property 11",
                 on(column("solid_propt", "prop11").v2(), column("rubber_propt", "prop11").v2())),
    real32_array("solid_prop12", &Model::solid_prop12, of(&Model::nSolid), "solid property 12",
                 on(column("solid_propt", "prop12").v2(), column("rubber_propt", "prop12").v2())),
    when(above(&Model::nShell, 0),
         real32_array("shell_prop01", &Model::shell_prop01, of(&Model::nShell), "shell property 1",
                      on(column("shell_propt", "prop01"))),
         real32_array("shell_prop02", &Model::shell_prop02, of(&Model::nShell), "shell property 2",
                      on(column("shell_propt", "prop02"))),
         real32_array("shell_prop03", &Model::shell_prop03, of(&Model::nShell), "shell property 3",
                      on(column("shell_propt", "prop03"))),
         real32_array("shell_prop04", &Model::shell_prop04, of(&Model::nShell), "shell property 4",
                      on(column("shell_propt", "prop04"))),
         real32_array("shell_prop05", &Model::shell_prop05, of(&Model::nShell), "shell property 5",
                      on(column("shell_propt", "prop05"))),
         real32_array("shell_prop06", &Model::shell_prop06, of(&Model::nShell), "shell property 6",
                      on(column("shell_propt", "prop06"))),
         int32_array("shell_prop07", &Model::shell_prop07, of(&Model::nShell), "shell property 7, one digit",
                     on(column("shell_propt", "prop07"))),
         real32_array("shell_prop08", &Model::shell_prop08, of(&Model::nShell), "shell property 8",
                      on(column("shell_propt", "prop08").v1())),
         real32_array("shell_prop09", &Model::shell_prop09, of(&Model::nShell), "shell property 9",
                      on(column("shell_propt", "prop09").v1())),
         real32_array("shell_prop10", &Model::shell_prop10, of(&Model::nShell), "shell property 10",
                      on(column("shell_propt", "prop10"))),
         real32_array("shell_prop11", &Model::shell_prop11, of(&Model::nShell), "shell property 11",
                      on(column("shell_propt", "prop11").v2())),
         real32_array("shell_prop12", &Model::shell_prop12, of(&Model::nShell), "shell property 12",
                      on(column("shell_propt", "prop12").v2()))),
    when(above(&Model::nGap, 0),
         real32_array("gap_props", &Model::gap_props, of(&Model::nGap, 3), "first three reals of each gap's PROPT card",
                      on(column("gap_propt", "gap_props").v1())),
         real32_array("gap_prop4", &Model::gap_prop4, of(&Model::nGap), "fourth real of each gap's PROPT card",
                      on(column("gap_propt", "gap_prop4").v1()))),
    int32("nTrussTable", &Model::nTrussTable, "number of truss tables (in the file only with trusses)",
          on(cards("truss_tables").v2())));

// Truss tables, only when there are trusses (whatever nTrussTable says
// otherwise); nTrussTable must then not be negative.
inline constexpr auto kTrussTables = block(
    BlockInfo{"truss_tables", -1, "The truss tables"}, Always<Model>{},
    when(above(&Model::nTruss, 0),
         records("tables", &Model::truss_tables, &Model::nTrussTable, "nTrussTable", "truss_tables", "TrussTable",
                 "truss table", "table_npoint", "the truss tables, each complete before the next")));

inline constexpr auto kStepBlock = block(
    BlockInfo{"step_block", -1, "KUKAN pairs, load steps, links and element groups, ending with body_flag"},
    Always<Model>{},
    real64("reserved_real", &Model::reserved_real, "read and kept; no deck uses it"),
    // At most 11 KUKAN pairs; a negative nKukan means none.
    int32("nKukan", &Model::nKukan, Limit{kKukanSlots, "nKukan"},
          "number of KUKAN value/step pairs; the first pair is the start point, not printed",
          on(cards("kukan"))),
    real64_slots("kukan_value", &Model::kukan_value, at_most(&Model::nKukan, kKukanSlots),
                 "the value of each pair, as real32", on(column("kukan", "value"))),
    int32_slots("kukan_step", &Model::kukan_step, at_most(&Model::nKukan, kKukanSlots), "the step count of each pair",
                on(column("kukan", "steps"))),
    int32_count("nLoadStep", &Model::nLoadStep, "number of load steps", on(column("ngld", "count"))),
    records("load_steps", &Model::load_steps, &Model::nLoadStep, "nLoadStep", "load_steps", "LoadStep", "load step",
            "load_steps", "the load steps, each an NLOAD card, its TBLLD cards and its condition cards"),
    int32_count("nLink", &Model::nLink, "number of links", on(column("nglk", "count"))),
    records("links", &Model::links, &Model::nLink, "nLink", "links", "Link", "link", "links",
            "the links, each an NPLNK card and its PLNK cards"),
    int32_count("nGroup", &Model::nGroup, "number of element groups", on(cards("vel").v2())),
    records("groups", &Model::groups, &Model::nGroup, "nGroup", "groups", "ElementGroup", "group", "groups",
            "the element groups, numbered from 1 in file order"),
    int32("body_flag", &Model::body_flag, "0: the file ends here; any other value: the body block follows"));

// The end of the file.
inline constexpr auto kBodyBlock = block(
    BlockInfo{"body_block", -1, "Node pairs, bodies and body pairs; the end of the file", true},
    is_not(&Model::body_flag, 0),
    int32("nNodePair", &Model::nNodePair, "number of node pairs", on(cards("splnk"))),
    int32_array("node_pairs", &Model::node_pairs, of(&Model::nNodePair, 2),
                "two node indices per pair (0-based), printed second first", on(column("splnk", "nodes"))),
    int32_count("nBody", &Model::nBody, "number of bodies", on(column("nbody", "count"))),
    records("bodies", &Model::bodies, &Model::nBody, "nBody", "bodies", "Body", "body", "body_id",
            "the bodies, each a BODY card and its CSURF cards"),
    int32_count("nBodyPair", &Model::nBodyPair, "number of body pairs", on(cards("cbody"))),
    int32_array("body_pairs", &Model::body_pairs, of(&Model::nBodyPair, 2), "the two body numbers of each pair",
                on(column("cbody", "pair"))),
    real32_array("body_pair_r1", &Model::body_pair_r1, of(&Model::nBodyPair), "first real of each pair",
                 on(column("cbody", "r1").v2())),
    real32_array("body_pair_r2", &Model::body_pair_r2, of(&Model::nBodyPair), "second real of each pair",
                 on(column("cbody", "r2").v2())));

inline constexpr auto kModelFile =
    record<Model>("Model", kHeader, kElementBlock, kControlBlock, kPropertyBlock, kTrussTables, kStepBlock,
                  kBodyBlock);

// The description of each record type.
constexpr const auto& layout_of(std::type_identity<TrussTable>) { return kTrussTable; }
constexpr const auto& layout_of(std::type_identity<LoadStep>) { return kLoadStep; }
constexpr const auto& layout_of(std::type_identity<Link>) { return kLink; }
constexpr const auto& layout_of(std::type_identity<ElementGroup>) { return kElementGroup; }
constexpr const auto& layout_of(std::type_identity<Body>) { return kBody; }
constexpr const auto& layout_of(std::type_identity<Model>) { return kModelFile; }

// ---------------------------------------------------------------------------
// Code numbers (base/codes.h): the fields whose values are codes, and the
// kinds of the elements each connectivity array holds. The run-time schema
// gives them with the fields (model/schema.h).

constexpr const CodeSet* codes_of(int32_t Model::*field) {
  return field == &Model::solver_type ? &kSolverTypes : nullptr;
}
constexpr const CodeSet* codes_of(int32_t LoadStep::*field) {
  return field == &LoadStep::kind ? &kLoadStepKinds : nullptr;
}
template <class O>
constexpr const CodeSet* codes_of(int32_t O::*) {
  return nullptr;
}

struct ElementKinds {
  std::array<ElementKind, 2> kinds{};
  int count = 0;
};
constexpr ElementKinds elements_of(Array<int32_t> Model::*field) {
  if (field == &Model::solid_nodes) return {{ElementKind::kSolid, ElementKind::kRubber}, 2};
  if (field == &Model::shell_nodes) return {{ElementKind::kShell}, 1};
  if (field == &Model::gap_nodes) return {{ElementKind::kGap}, 1};
  if (field == &Model::gap6_nodes) return {{ElementKind::kGap6}, 1};
  if (field == &Model::truss_nodes) return {{ElementKind::kTruss}, 1};
  return {};
}
template <class O>
constexpr ElementKinds elements_of(Array<int32_t> O::*) {
  return {};
}

// ---------------------------------------------------------------------------
// Walking the description (the visitor's members: above).

// The whole file. M is Model or const Model.
template <class V, class M>
void describe_model(V& v, M& m) {
  walk_detail::walk_items(v, m, kModelFile.items);
}

// One record. S is the record type, const for visitors that only read.
template <class V, class S>
  requires(!std::is_same_v<std::remove_const_t<S>, Model>)
void describe(V& v, S& record) {
  walk_detail::walk_items(v, record, layout_of(std::type_identity<std::remove_const_t<S>>{}).items);
}

// ---------------------------------------------------------------------------
// Checks of the description itself, at compile time.

namespace check_detail {

// The bytes a block holds when every field in it has a fixed size; -1 when
// one does not (an array, a list, a condition).
template <class N>
constexpr int64_t fixed_bytes(const N&) {
  return -1;
}
template <class O, class M>
constexpr int64_t fixed_bytes(const ScalarNode<O, M>&) {
  return sizeof(M);
}
template <class O>
constexpr int64_t fixed_bytes(const CountNode<O>&) {
  return 4;
}
template <class O>
constexpr int64_t fixed_bytes(const MagicNode<O>&) {
  return 8;
}
template <class O, class T, size_t N>
constexpr int64_t fixed_bytes(const FixedNode<O, T, N>&) {
  return static_cast<int64_t>(N * sizeof(T));
}
template <class Tuple, size_t... K>
constexpr int64_t fixed_bytes_of(const Tuple& items, std::index_sequence<K...>) {
  const int64_t sizes[] = {0, fixed_bytes(std::get<K>(items))...};
  int64_t sum = 0;
  for (int64_t size : sizes) {
    if (size < 0) return -1;
    sum += size;
  }
  return sum;
}
template <class O, class... I>
constexpr int64_t fixed_bytes(const BlockNode<O, I...>& b) {
  if (b.cond.count != 0) return -1;
  return fixed_bytes_of(b.items, std::index_sequence_for<I...>{});
}

constexpr bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The int32 fields seen so far in one owner, for the checks that counts and
// conditions name a field read before them.
template <class O>
struct Seen {
  std::array<int32_t O::*, 128> member{};
  std::array<const char*, 128> name{};
  int count = 0;
  constexpr bool has(int32_t O::*m) const {
    for (int i = 0; i < count; ++i) {
      if (member[static_cast<size_t>(i)] == m) return true;
    }
    return false;
  }
  constexpr const char* name_of(int32_t O::*m) const {
    for (int i = 0; i < count; ++i) {
      if (member[static_cast<size_t>(i)] == m) return name[static_cast<size_t>(i)];
    }
    return nullptr;
  }
  constexpr void add(int32_t O::*m, const char* n) {
    if (!has(m) && count < 128) {
      member[static_cast<size_t>(count)] = m;
      name[static_cast<size_t>(count)] = n;
      ++count;
    }
  }
};

template <class O>
constexpr bool earlier(const Seen<O>& seen, const Size<O>& s) {
  return s.of == nullptr || seen.has(s.of);
}
template <class O>
constexpr bool earlier(const Seen<O>& seen, const Cond<O>& c) {
  for (int i = 0; i < c.count; ++i) {
    if (!seen.has(c.tests[static_cast<size_t>(i)].field)) return false;
  }
  return true;
}

template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const std::tuple<I...>& items);

template <class O, class M>
constexpr bool refers_back(Seen<O>& seen, const ScalarNode<O, M>& n) {
  if constexpr (std::is_same_v<M, int32_t>) seen.add(n.member, n.info.name);
  return true;
}
template <class O>
constexpr bool refers_back(Seen<O>& seen, const CountNode<O>& n) {
  seen.add(n.member, n.info.name);
  return true;
}
template <class O>
constexpr bool refers_back(Seen<O>&, const MagicNode<O>&) {
  return true;
}
template <class O, class T, size_t N>
constexpr bool refers_back(Seen<O>&, const FixedNode<O, T, N>&) {
  return true;
}
template <class O, class T, size_t N>
constexpr bool refers_back(Seen<O>& seen, const SlotsNode<O, T, N>& n) {
  return earlier(seen, n.size);
}
template <class O, class T>
constexpr bool refers_back(Seen<O>& seen, const ArrayNode<O, T>& n) {
  return earlier(seen, n.size);
}
template <class O, class R>
constexpr bool refers_back(Seen<O>& seen, const ListNode<O, R>& n) {
  Seen<R> inner;
  return seen.has(n.count) && same_text(seen.name_of(n.count), n.count_name) &&
         refers_back(inner, layout_of(std::type_identity<R>{}).items);
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const WhenNode<O, I...>& n) {
  return earlier(seen, n.cond) && refers_back(seen, n.items);
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const BlockNode<O, I...>& n) {
  return earlier(seen, n.cond) && refers_back(seen, n.items);
}
template <class O, class Tuple, size_t... K>
constexpr bool refers_back_each(Seen<O>& seen, const Tuple& items, std::index_sequence<K...>) {
  bool ok = true;
  ((ok = refers_back(seen, std::get<K>(items)) && ok), ...);
  return ok;
}
template <class O, class... I>
constexpr bool refers_back(Seen<O>& seen, const std::tuple<I...>& items) {
  return refers_back_each(seen, items, std::index_sequence_for<I...>{});
}

constexpr bool counts_and_conditions_refer_back() {
  Seen<Model> seen;
  return refers_back(seen, kModelFile.items);
}

}  // namespace check_detail

// The header and the control block have the sizes their blocks state.
static_assert(check_detail::fixed_bytes(kHeader) == kHeader.info.bytes, "the header is 40 bytes");
static_assert(check_detail::fixed_bytes(kControlBlock) == kControlBlock.info.bytes,
              "the control block is 208 bytes");
// Every count, condition and list count names an int32 field read before it.
static_assert(check_detail::counts_and_conditions_refer_back(),
              "a count or condition names a field that is not read before it");

namespace check_detail {

template <class M, class N>
constexpr bool is_member(const N& node, M Model::*member) {
  if constexpr (requires { node.member; }) {
    if constexpr (std::is_same_v<decltype(node.member), M Model::*>) return node.member == member;
  }
  return false;
}
template <class M, class Tuple, size_t... K>
constexpr int64_t offset_in(const Tuple& items, M Model::*member, std::index_sequence<K...>) {
  const bool here[] = {false, is_member(std::get<K>(items), member)...};
  const int64_t sizes[] = {0, fixed_bytes(std::get<K>(items))...};
  int64_t at = 0;
  for (size_t k = 1; k < sizeof here; ++k) {
    if (here[k]) return at;
    at += sizes[k];
  }
  return -1;
}

}  // namespace check_detail

// Where a header field starts in the file (the header is at fixed offsets).
template <class M>
constexpr int64_t header_offset(M Model::*member) {
  return check_detail::offset_in(kHeader.items, member,
                                 std::make_index_sequence<std::tuple_size_v<decltype(kHeader.items)>>{});
}

// What every model file starts with, and the bytes it takes with the dialect
// word after it (the driver reads no more before it dispatches).
inline constexpr size_t kMagicPrefixLength = sizeof kMagicPrefix - 1;
inline constexpr int64_t kHeaderBytes = kHeader.info.bytes;
inline constexpr int64_t kSolverTypeOffset = header_offset(&Model::solver_type);
static_assert(header_offset(&Model::magic) == 0, "the magic opens the file");

}  // namespace mkdeck::layout

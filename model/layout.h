// The model file, described once: every field in file order, with its name,
// its value type, how many values it holds (from fields read before it) and
// when it is present. Everything that reads or writes the format walks this
// description with a visitor: the loader (model/loader.cpp), the model-file
// writer (model/model_file_writer.cpp), the sizes of the file's blocks, the
// companion tool's JSON dump and build, and the tests' comparison of models.
// A new or changed field is one edit here.
//
// General rules of the format: all values are little-endian; int32 is a 4-byte
// two's-complement integer, real32 and real64 are IEEE binary32 and binary64.
// The file is packed: fields follow one another with no padding, so a real64
// may start at any multiple of 4. There are no markers or lengths besides the
// counts. Lists of records store each record whole before the next.
//
// A visitor V provides these members (T is int32_t, float or double):
//
//   block(name, present, body)       a block of the file; absent when !present
//   when(condition, body)            fields present only when condition holds
//   magic(name, char (&)[8])         the 8 bytes that open the file
//   scalar(name, T&)                 one value
//   scalar(name, int32_t&, Limit)    one value that must not exceed a limit
//   count(name, int32_t&)            a count that must not be negative
//   fixed(name, T (&)[N])            N values held in the Model itself
//   slots(name, T (&)[N], Count)     the first Count values of N slots
//   array(name, Array<T>&, Count)    Count values
//   records(list, Records<R>)        a list of records, each described by
//                                    describe(v, R&) below
//
// Conditions and counts read the values the visitor has seen: a loader sees
// the values it has just read, a writer the Model's own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "model/model.h"

namespace mkdeck::layout {

// How many values a field holds: `per` values for every one of the things a
// count field (read before it) counts, or a fixed number. A count that only
// decides whether a field is present counts as 0 when negative.
struct Count {
  const int32_t* of = nullptr;  // the count field; nullptr: `fixed` values
  int64_t per = 1;
  int64_t fixed = 0;
  int64_t most = std::numeric_limits<int64_t>::max();  // things at most

  int64_t things() const {
    if (of == nullptr) return fixed;
    return std::min<int64_t>(std::max<int64_t>(*of, 0), most);
  }
  int64_t values() const { return of == nullptr ? fixed : things() * per; }
};

// `per` values for each of `count`.
inline Count of(const int32_t& count, int64_t per = 1) { return Count{&count, per}; }
// Exactly n values.
inline Count exactly(int64_t n) { return Count{nullptr, 1, n}; }
// One value for each of `count`, at most `most` of them.
inline Count at_most(const int32_t& count, int64_t most) {
  return Count{&count, 1, 0, most};
}

// A value that makes the file invalid above `most`; the reason reads
// "<what> <value> is above <most>".
struct Limit {
  int32_t most;
  const char* what;
};

// A list of records: its name in the Model, the name of one record (failures
// are reported as "load step 3: item_node"), the name a failure of the list as a
// whole is reported under, the count field read before it, and the list (L is
// RecordList<R>, const for visitors that only read).
template <class R, class L>
struct RecordsOf {
  const char* name;
  const char* record;
  const char* list_field;
  const char* count_name;
  const int32_t& count;
  L& list;
};
template <class R>
using Records = RecordsOf<R, RecordList<R>>;
template <class R>
using ConstRecords = RecordsOf<R, const RecordList<R>>;

template <class R, class L>
RecordsOf<R, L> records(const char* name, const char* record, const char* list_field, const char* count_name,
                        const int32_t& count, L& list) {
  return {name, record, list_field, count_name, count, list};
}

// The block and when members of a visitor that sees only the fields the file
// holds (a visitor that must see every field, present or not, defines its own).
struct FollowsConditions {
  template <class F>
  void block(const char*, bool present, F&& body) {
    if (present) body();
  }
  template <class F>
  void when(bool condition, F&& body) {
    if (condition) body();
  }
};

// The scalar and fixed members of a visitor that passes over them: a visitor
// that works only on arrays and lists derives from it (and defines block,
// when, array and records itself).
struct SkipsValues {
  void magic(const char*, const char (&)[8]) {}
  template <class T>
  void scalar(const char*, const T&) {}
  void scalar(const char*, const int32_t&, Limit) {}
  void count(const char*, const int32_t&) {}
  template <class T, size_t N>
  void fixed(const char*, const T (&)[N]) {}
  template <class T, size_t N>
  void slots(const char*, const T (&)[N], Count) {}
};

// ---------------------------------------------------------------------------
// Records. S is the record type, const for visitors that only read.

template <class S, class R>
concept RecordOf = std::is_same_v<std::remove_const_t<S>, R>;

// A truss table: nPoint points, each its value a then its value b (16 bytes).
template <class V, RecordOf<TrussTable> S>
void describe(V& v, S& t) {
  v.count("nPoint", t.nPoint);
  v.array("table_points", t.table_points, of(t.nPoint, 2));
}

// A load step. kind: 0 nodal force, 1 prescribed displacement, 2 pressure on
// surface faces, 3 directional force; above 3 the file is invalid; negative
// kinds are stored like 0 and 1.
template <class V, RecordOf<LoadStep> S>
void describe(V& v, S& s) {
  v.scalar("kind", s.kind, Limit{3, "load step kind"});
  v.count("nPoint", s.nPoint);
  v.array("point_a", s.point_a, of(s.nPoint));
  v.array("point_b", s.point_b, of(s.nPoint));
  v.count("nItem", s.nItem);
  v.when(s.kind == 3, [&] { v.fixed("dir", s.dir); });
  v.array("item_node", s.item_node, of(s.nItem));
  v.when(s.kind != 2 && s.kind != 3, [&] {
    v.array("item_val1", s.item_val1, of(s.nItem));
    v.array("item_val2", s.item_val2, of(s.nItem));
    v.array("item_val3", s.item_val3, of(s.nItem));
    v.array("item_val4", s.item_val4, of(s.nItem));
    v.array("item_val5", s.item_val5, of(s.nItem));
    v.array("item_val6", s.item_val6, of(s.nItem));
  });
  // A pressure step holds its one pressure value, whatever nItem is.
  v.when(s.kind == 2, [&] { v.array("item_val1", s.item_val1, exactly(1)); });
  v.when(s.kind == 3, [&] { v.array("item_val1", s.item_val1, of(s.nItem)); });
}

template <class V, RecordOf<Link> S>
void describe(V& v, S& link) {
  v.count("nNode", link.nNode);
  v.array("link_nodes", link.link_nodes, of(link.nNode));
  v.fixed("dof", link.dof);
}

// An element group; its lists are present only when their counts are positive.
template <class V, RecordOf<ElementGroup> S>
void describe(V& v, S& g) {
  v.scalar("tag", g.tag);
  v.scalar("nGroupSolid", g.nGroupSolid);
  v.scalar("nGroupShell", g.nGroupShell);
  v.fixed("vel", g.vel);
  v.array("group_solids", g.group_solids, of(g.nGroupSolid));
  v.array("group_shells", g.group_shells, of(g.nGroupShell));
}

// A body: its faces, 3 node indices each, present when body_nface >= 1.
template <class V, RecordOf<Body> S>
void describe(V& v, S& b) {
  v.scalar("body_id", b.body_id);
  v.scalar("body_nface", b.body_nface);
  v.array("body_faces", b.body_faces, of(b.body_nface, 3));
}

// ---------------------------------------------------------------------------
// The whole file. M is Model or const Model.

template <class V, class M>
void describe_model(V& v, M& m) {
  // Header: 40 bytes at fixed offsets.
  v.block("header", true, [&] {
    v.magic("magic", m.magic);  // "EXE100" and two bytes that are not examined
    v.scalar("solver_type", m.solver_type);  // 0 = V1, 1 = V2 (checked by the driver)
    v.count("nNodes", m.nNodes);
    v.count("nSolid", m.nSolid);
    v.scalar("nRubb", m.nRubb);  // the last nRubb solids are rubber
    v.scalar("nShell", m.nShell);
    v.scalar("nGap", m.nGap);    // two-node gaps (V1)
    v.scalar("nGap6", m.nGap6);  // six-node gaps (V2)
    v.scalar("nTruss", m.nTruss);
  });

  // Element block. The counts of shells, gaps and trusses only decide whether
  // their arrays are present: 0 or negative means absent.
  v.block("element_block", true, [&] {
    v.array("node_xyz", m.node_xyz, of(m.nNodes, 3));
    v.array("solid_code1", m.solid_code1, of(m.nSolid));
    v.array("solid_code2", m.solid_code2, of(m.nSolid));
    v.array("solid_nodes", m.solid_nodes, of(m.nSolid, 4));
    v.when(m.nShell > 0, [&] {
      v.array("shell_code1", m.shell_code1, of(m.nShell));
      v.array("shell_code2", m.shell_code2, of(m.nShell));
      v.array("shell_nodes", m.shell_nodes, of(m.nShell, 3));
      v.array("shell_param", m.shell_param, of(m.nShell));
    });
    v.when(m.nGap > 0, [&] {
      v.array("gap_nodes", m.gap_nodes, of(m.nGap, 2));
      v.array("gap_param", m.gap_param, of(m.nGap));
      v.array("gap_vec", m.gap_vec, of(m.nGap, 3));
    });
    v.when(m.nGap6 > 0, [&] {
      v.array("gap6_nodes", m.gap6_nodes, of(m.nGap6, 6));
      v.array("gap6_word1", m.gap6_word1, of(m.nGap6));
      v.array("gap6_word2", m.gap6_word2, of(m.nGap6));
    });
    v.when(m.nTruss > 0, [&] {
      v.array("truss_code", m.truss_code, of(m.nTruss));
      v.array("truss_nodes", m.truss_nodes, of(m.nTruss, 2));
    });
  });

  // Control block: always 208 bytes. The Model declares prplt_d1 after
  // prplt_r; the file stores it after cntr3_values.
  v.block("control_block", true, [&] {
    v.scalar("cntrl_i2", m.cntrl_i2);
    v.fixed("cntrl_digits", m.cntrl_digits);
    v.scalar("cntrl_i3", m.cntrl_i3);
    v.scalar("cntrl_e", m.cntrl_e);
    v.scalar("cntlp_i1", m.cntlp_i1);
    v.scalar("cntlp_i2", m.cntlp_i2);
    v.scalar("prplt_d2", m.prplt_d2);
    v.scalar("prplt_i", m.prplt_i);
    v.scalar("prplt_r", m.prplt_r);
    v.scalar("cntrl_i10", m.cntrl_i10);
    v.scalar("cntrl_d1", m.cntrl_d1);
    v.scalar("cntrl_i8", m.cntrl_i8);
    v.scalar("cntr3_i7", m.cntr3_i7);
    v.scalar("cntr3_i8", m.cntr3_i8);
    v.scalar("cntrl_d2", m.cntrl_d2);
    v.scalar("cntrl_fa", m.cntrl_fa);
    v.scalar("cntrl_fb", m.cntrl_fb);
    v.scalar("cntrl_e3", m.cntrl_e3);
    v.scalar("cntrl_fc", m.cntrl_fc);
    v.scalar("cntr2_r", m.cntr2_r);
    v.scalar("cntr2_i1", m.cntr2_i1);
    v.scalar("cntr2_i2", m.cntr2_i2);
    v.scalar("cntr2_i3", m.cntr2_i3);
    v.scalar("cntr2_i4", m.cntr2_i4);
    v.scalar("cntr2_i5", m.cntr2_i5);
    v.fixed("cntr3_values", m.cntr3_values);
    v.scalar("prplt_d1", m.prplt_d1);
    v.fixed("prpl2_digits", m.prpl2_digits);
    v.scalar("prpl2_i", m.prpl2_i);
    v.scalar("restart_flag", m.restart_flag);
  });

  // Property block, ending with the number of truss tables.
  v.block("property_block", true, [&] {
    v.array("solid_prop01", m.solid_prop01, of(m.nSolid));
    v.array("solid_prop02", m.solid_prop02, of(m.nSolid));
    v.array("solid_prop03", m.solid_prop03, of(m.nSolid));
    v.array("solid_prop04", m.solid_prop04, of(m.nSolid));
    v.array("solid_prop05", m.solid_prop05, of(m.nSolid));
    v.array("solid_prop06", m.solid_prop06, of(m.nSolid));
    v.array("solid_prop07", m.solid_prop07, of(m.nSolid));
    v.array("solid_prop08", m.solid_prop08, of(m.nSolid));
    v.array("solid_prop09", m.solid_prop09, of(m.nSolid));
    v.array("solid_prop10", m.solid_prop10, of(m.nSolid));
    v.array("solid_prop11", m.solid_prop11, of(m.nSolid));
    v.array("solid_prop12", m.solid_prop12, of(m.nSolid));
    v.when(m.nShell > 0, [&] {
      v.array("shell_prop01", m.shell_prop01, of(m.nShell));
      v.array("shell_prop02", m.shell_prop02, of(m.nShell));
      v.array("shell_prop03", m.shell_prop03, of(m.nShell));
      v.array("shell_prop04", m.shell_prop04, of(m.nShell));
      v.array("shell_prop05", m.shell_prop05, of(m.nShell));
      v.array("shell_prop06", m.shell_prop06, of(m.nShell));
      v.array("shell_prop07", m.shell_prop07, of(m.nShell));
      v.array("shell_prop08", m.shell_prop08, of(m.nShell));
      v.array("shell_prop09", m.shell_prop09, of(m.nShell));
      v.array("shell_prop10", m.shell_prop10, of(m.nShell));
      v.array("shell_prop11", m.shell_prop11, of(m.nShell));
      v.array("shell_prop12", m.shell_prop12, of(m.nShell));
    });
    v.when(m.nGap > 0, [&] {
      v.array("gap_props", m.gap_props, of(m.nGap, 3));
      v.array("gap_prop4", m.gap_prop4, of(m.nGap));
    });
    v.scalar("nTrussTable", m.nTrussTable);
  });

  // Truss tables, only when there are trusses (whatever nTrussTable says
  // otherwise); nTrussTable must then not be negative.
  v.block("truss_tables", true, [&] {
    v.when(m.nTruss > 0, [&] {
      v.records(records<TrussTable>("tables", "truss table", "table_npoint", "nTrussTable",
                                    m.nTrussTable, m.truss_tables));
    });
  });

  // Step block, ending with body_flag.
  v.block("step_block", true, [&] {
    v.scalar("reserved_real", m.reserved_real);
    // At most 11 KUKAN pairs; a negative nKukan means none.
    v.scalar("nKukan", m.nKukan, Limit{kKukanSlots, "nKukan"});
    v.slots("kukan_value", m.kukan_value, at_most(m.nKukan, kKukanSlots));
    v.slots("kukan_step", m.kukan_step, at_most(m.nKukan, kKukanSlots));
    v.count("nLoadStep", m.nLoadStep);
    v.records(records<LoadStep>("load_steps", "load step", "load_steps", "nLoadStep", m.nLoadStep,
                                m.load_steps));
    v.count("nLink", m.nLink);
    v.records(records<Link>("links", "link", "links", "nLink", m.nLink, m.links));
    v.count("nGroup", m.nGroup);
    v.records(records<ElementGroup>("groups", "group", "groups", "nGroup", m.nGroup, m.groups));
    v.scalar("body_flag", m.body_flag);  // 0: the file ends here
  });

  // Body block, only when body_flag is not 0; the end of the file.
  v.block("body_block", m.body_flag != 0, [&] {
    v.scalar("nNodePair", m.nNodePair);
    v.array("node_pairs", m.node_pairs, of(m.nNodePair, 2));
    v.count("nBody", m.nBody);
    v.records(records<Body>("bodies", "body", "body_id", "nBody", m.nBody, m.bodies));
    v.count("nBodyPair", m.nBodyPair);
    v.array("body_pairs", m.body_pairs, of(m.nBodyPair, 2));
    v.array("body_pair_r1", m.body_pair_r1, of(m.nBodyPair));
    v.array("body_pair_r2", m.body_pair_r2, of(m.nBodyPair));
  });
}

}  // namespace mkdeck::layout

// The model loader: reads a model file, field after field in file order, into a
// Model, and releases it again.
//
// Every read goes through one BinaryReader, which checks each field and array
// against the bytes left in the file before it obtains storage for it; the
// first failure stops the load, and the reader keeps where and why.

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "model/binary_reader.h"
#include "model/load_diagnostic.h"
#include "model/model.h"

namespace mkdeck {
namespace {

long g_fail_storage_in = 0;  // test seam countdown; 0 = off

// The least number of bytes one record of each list takes in the file.
constexpr int64_t kTableMinBytes = 4;      // nPoint
constexpr int64_t kLoadStepMinBytes = 12;  // kind, nPoint, nItem
constexpr int64_t kLinkMinBytes = 28;      // nNode, dof
constexpr int64_t kGroupMinBytes = 24;     // tag, two counts, vel
constexpr int64_t kBodyMinBytes = 8;       // body_id, body_nface

// Counts that only decide whether a block is present count as 0 when negative.
int64_t present(int32_t count) { return count > 0 ? count : 0; }

bool read_header(BinaryReader& in, Model& m) {
  if (!in.read_into(m.magic, 8, "magic")) return false;
  if (std::memcmp(m.magic, "EXE100", 6) != 0) return in.reject(0, "magic", "bad magic");
  return in.read(m.solver_type, "solver_type") && in.read_count(m.nNodes, "nNodes") &&
         in.read_count(m.nSolid, "nSolid") && in.read(m.nRubb, "nRubb") &&
         in.read(m.nShell, "nShell") && in.read(m.nGap, "nGap") && in.read(m.nGap6, "nGap6") &&
         in.read(m.nTruss, "nTruss");
}

bool read_element_block(BinaryReader& in, Model& m) {
  const int64_t nodes = m.nNodes, solids = m.nSolid;
  if (!in.read_array(m.node_xyz, 3 * nodes, "node_xyz") ||
      !in.read_array(m.solid_code1, solids, "solid_code1") ||
      !in.read_array(m.solid_code2, solids, "solid_code2") ||
      !in.read_array(m.solid_nodes, 4 * solids, "solid_nodes")) {
    return false;
  }
  if (const int64_t shells = present(m.nShell); shells > 0) {
    if (!in.read_array(m.shell_code1, shells, "shell_code1") ||
        !in.read_array(m.shell_code2, shells, "shell_code2") ||
        !in.read_array(m.shell_nodes, 3 * shells, "shell_nodes") ||
        !in.read_array(m.shell_param, shells, "shell_param")) {
      return false;
    }
  }
  if (const int64_t gaps = present(m.nGap); gaps > 0) {
    if (!in.read_array(m.gap_nodes, 2 * gaps, "gap_nodes") ||
        !in.read_array(m.gap_param, gaps, "gap_param") ||
        !in.read_array(m.gap_vec, 3 * gaps, "gap_vec")) {
      return false;
    }
  }
  if (const int64_t gaps6 = present(m.nGap6); gaps6 > 0) {
    if (!in.read_array(m.gap6_nodes, 6 * gaps6, "gap6_nodes") ||
        !in.read_array(m.gap6_word1, gaps6, "gap6_word1") ||
        !in.read_array(m.gap6_word2, gaps6, "gap6_word2")) {
      return false;
    }
  }
  if (const int64_t trusses = present(m.nTruss); trusses > 0) {
    if (!in.read_array(m.truss_code, trusses, "truss_code") ||
        !in.read_array(m.truss_nodes, 2 * trusses, "truss_nodes")) {
      return false;
    }
  }
  return true;
}

// The 208-byte control block. prplt_d1 is stored after cntr3_values in the file.
bool read_control_block(BinaryReader& in, Model& m) {
  return in.read(m.cntrl_i2, "cntrl_i2") && in.read_into(m.cntrl_digits, 3, "cntrl_digits") &&
         in.read(m.cntrl_i3, "cntrl_i3") && in.read(m.cntrl_e, "cntrl_e") &&
         in.read(m.cntlp_i1, "cntlp_i1") && in.read(m.cntlp_i2, "cntlp_i2") &&
         in.read(m.prplt_d2, "prplt_d2") && in.read(m.prplt_i, "prplt_i") &&
         in.read(m.prplt_r, "prplt_r") && in.read(m.cntrl_i10, "cntrl_i10") &&
         in.read(m.cntrl_d1, "cntrl_d1") && in.read(m.cntrl_i8, "cntrl_i8") &&
         in.read(m.cntr3_i7, "cntr3_i7") && in.read(m.cntr3_i8, "cntr3_i8") &&
         in.read(m.cntrl_d2, "cntrl_d2") && in.read(m.cntrl_fa, "cntrl_fa") &&
         in.read(m.cntrl_fb, "cntrl_fb") && in.read(m.cntrl_e3, "cntrl_e3") &&
         in.read(m.cntrl_fc, "cntrl_fc") && in.read(m.cntr2_r, "cntr2_r") &&
         in.read(m.cntr2_i1, "cntr2_i1") && in.read(m.cntr2_i2, "cntr2_i2") &&
         in.read(m.cntr2_i3, "cntr2_i3") && in.read(m.cntr2_i4, "cntr2_i4") &&
         in.read(m.cntr2_i5, "cntr2_i5") && in.read_into(m.cntr3_values, 6, "cntr3_values") &&
         in.read(m.prplt_d1, "prplt_d1") && in.read_into(m.prpl2_digits, 13, "prpl2_digits") &&
         in.read(m.prpl2_i, "prpl2_i") && in.read(m.restart_flag, "restart_flag");
}

bool read_property_block(BinaryReader& in, Model& m) {
  const int64_t solids = m.nSolid;
  if (!in.read_array(m.solid_prop01, solids, "solid_prop01") ||
      !in.read_array(m.solid_prop02, solids, "solid_prop02") ||
      !in.read_array(m.solid_prop03, solids, "solid_prop03") ||
      !in.read_array(m.solid_prop04, solids, "solid_prop04") ||
      !in.read_array(m.solid_prop05, solids, "solid_prop05") ||
      !in.read_array(m.solid_prop06, solids, "solid_prop06") ||
      !in.read_array(m.solid_prop07, solids, "solid_prop07") ||
      !in.read_array(m.solid_prop08, solids, "solid_prop08") ||
      !in.read_array(m.solid_prop09, solids, "solid_prop09") ||
      !in.read_array(m.solid_prop10, solids, "solid_prop10") ||
      !in.read_array(m.solid_prop11, solids, "solid_prop11") ||
      !in.read_array(m.solid_prop12, solids, "solid_prop12")) {
    return false;
  }
  if (const int64_t shells = present(m.nShell); shells > 0) {
    if (!in.read_array(m.shell_prop01, shells, "shell_prop01") ||
        !in.read_array(m.shell_prop02, shells, "shell_prop02") ||
        !in.read_array(m.shell_prop03, shells, "shell_prop03") ||
        !in.read_array(m.shell_prop04, shells, "shell_prop04") ||
        !in.read_array(m.shell_prop05, shells, "shell_prop05") ||
        !in.read_array(m.shell_prop06, shells, "shell_prop06") ||
        !in.read_array(m.shell_prop07, shells, "shell_prop07") ||
        !in.read_array(m.shell_prop08, shells, "shell_prop08") ||
        !in.read_array(m.shell_prop09, shells, "shell_prop09") ||
        !in.read_array(m.shell_prop10, shells, "shell_prop10") ||
        !in.read_array(m.shell_prop11, shells, "shell_prop11") ||
        !in.read_array(m.shell_prop12, shells, "shell_prop12")) {
      return false;
    }
  }
  if (const int64_t gaps = present(m.nGap); gaps > 0) {
    if (!in.read_array(m.gap_props, 3 * gaps, "gap_props") ||
        !in.read_array(m.gap_prop4, gaps, "gap_prop4")) {
      return false;
    }
  }
  return true;
}

// The tables follow only when there are trusses; nTrussTable is then a count
// that must not be negative.
bool read_truss_tables(BinaryReader& in, Model& m, int64_t count_at) {
  if (m.nTruss <= 0) return true;
  const int64_t tables = m.nTrussTable;
  if (tables < 0) return in.reject(count_at, "nTrussTable", "negative count");
  if (!in.room_for(tables, kTableMinBytes, "table_npoint") ||
      !in.obtain(m.table_npoint, tables, "table_npoint") ||
      !in.obtain(m.table_points, tables, "table_points")) {
    return false;
  }
  for (int64_t t = 0; t < tables; ++t) {
    in.in_record("truss table", t + 1);
    int32_t& points = m.table_npoint[static_cast<size_t>(t)];
    if (!in.read_count(points, "nPoint") ||
        !in.read_array(m.table_points[static_cast<size_t>(t)], 2 * int64_t{points},
                       "table_points")) {
      return false;
    }
  }
  in.in_record(nullptr, 0);
  return true;
}

bool read_kukan(BinaryReader& in, Model& m) {
  const int64_t at = in.offset();
  if (!in.read(m.nKukan, "nKukan")) return false;
  if (m.nKukan > kKukanSlots) {
    return in.reject(at, "nKukan", "nKukan " + std::to_string(m.nKukan) + " is above 11");
  }
  const int64_t pairs = present(m.nKukan);  // a negative count reads no pairs
  return in.read_into(m.kukan_value, pairs, "kukan_value") &&
         in.read_into(m.kukan_step, pairs, "kukan_step");
}

bool read_load_step(BinaryReader& in, LoadStep& s) {
  const int64_t kind_at = in.offset();
  if (!in.read(s.kind, "kind")) return false;
  if (s.kind > 3) {
    return in.reject(kind_at, "kind",
                     "load step kind " + std::to_string(s.kind) + " is above 3");
  }
  if (!in.read_count(s.nPoint, "nPoint") || !in.read_array(s.point_a, s.nPoint, "point_a") ||
      !in.read_array(s.point_b, s.nPoint, "point_b") || !in.read_count(s.nItem, "nItem")) {
    return false;
  }
  if (s.kind == 3 && !in.read_into(s.dir, 2, "dir")) return false;
  const int64_t items = s.nItem;
  if (!in.read_array(s.item_node, items, "item_node")) return false;
  if (s.kind < 2) {
    return in.read_array(s.item_val1, items, "item_val1") &&
           in.read_array(s.item_val2, items, "item_val2") &&
           in.read_array(s.item_val3, items, "item_val3") &&
           in.read_array(s.item_val4, items, "item_val4") &&
           in.read_array(s.item_val5, items, "item_val5") &&
           in.read_array(s.item_val6, items, "item_val6");
  }
  // Kinds 2 and 3 fill only item_val1; every value array still gets nItem slots,
  // and the slots the file does not fill hold 0.
  if (!in.obtain(s.item_val2, items, "item_val2") ||
      !in.obtain(s.item_val3, items, "item_val3") ||
      !in.obtain(s.item_val4, items, "item_val4") ||
      !in.obtain(s.item_val5, items, "item_val5") ||
      !in.obtain(s.item_val6, items, "item_val6")) {
    return false;
  }
  if (s.kind == 3) return in.read_array(s.item_val1, items, "item_val1");
  // Pressure: one value whatever nItem is. It is kept in the first slot; a step
  // without items has no slot, and its value is read and dropped.
  float pressure = 0.0f;
  if (!in.obtain(s.item_val1, items, "item_val1") || !in.read(pressure, "item_val1")) return false;
  if (items > 0) s.item_val1[0] = pressure;
  return true;
}

bool read_load_steps(BinaryReader& in, Model& m) {
  int32_t count = 0;
  if (!in.read_count(count, "nLoadStep") || !in.room_for(count, kLoadStepMinBytes, "load_steps")) {
    return false;
  }
  if (alloc_load_steps(m, count) != 1) {
    return in.reject(in.offset(), "load_steps", "no storage");
  }
  for (int32_t i = 0; i < count; ++i) {
    in.in_record("load step", int64_t{i} + 1);
    if (!read_load_step(in, m.load_steps[static_cast<size_t>(i)])) return false;
  }
  in.in_record(nullptr, 0);
  return true;
}

bool read_links(BinaryReader& in, Model& m) {
  int32_t count = 0;
  if (!in.read_count(count, "nLink") || !in.room_for(count, kLinkMinBytes, "links")) {
    return false;
  }
  if (alloc_links(m, count) != 1) return in.reject(in.offset(), "links", "no storage");
  for (int32_t i = 0; i < count; ++i) {
    in.in_record("link", int64_t{i} + 1);
    Link& link = m.links[static_cast<size_t>(i)];
    if (!in.read_count(link.nNode, "nNode") ||
        !in.read_array(link.link_nodes, link.nNode, "link_nodes") ||
        !in.read_into(link.dof, 6, "dof")) {
      return false;
    }
  }
  in.in_record(nullptr, 0);
  return true;
}

bool read_groups(BinaryReader& in, Model& m) {
  int32_t count = 0;
  if (!in.read_count(count, "nGroup") || !in.room_for(count, kGroupMinBytes, "groups")) {
    return false;
  }
  if (alloc_groups(m, count) != 1) return in.reject(in.offset(), "groups", "no storage");
  for (int32_t i = 0; i < count; ++i) {
    in.in_record("group", int64_t{i} + 1);
    ElementGroup& g = m.groups[static_cast<size_t>(i)];
    if (!in.read(g.tag, "tag") || !in.read(g.nGroupSolid, "nGroupSolid") ||
        !in.read(g.nGroupShell, "nGroupShell") || !in.read_into(g.vel, 3, "vel")) {
      return false;
    }
    if (g.nGroupSolid > 0 && !in.read_array(g.group_solids, g.nGroupSolid, "group_solids")) {
      return false;
    }
    if (g.nGroupShell > 0 && !in.read_array(g.group_shells, g.nGroupShell, "group_shells")) {
      return false;
    }
  }
  in.in_record(nullptr, 0);
  return true;
}

bool read_body_block(BinaryReader& in, Model& m) {
  if (!in.read(m.nNodePair, "nNodePair")) return false;
  if (m.nNodePair > 0 && !in.read_array(m.node_pairs, 2 * int64_t{m.nNodePair}, "node_pairs")) {
    return false;
  }
  if (!in.read_count(m.nBody, "nBody")) return false;
  const int64_t bodies = m.nBody;
  if (!in.room_for(bodies, kBodyMinBytes, "body_id") || !in.obtain(m.body_id, bodies, "body_id") ||
      !in.obtain(m.body_nface, bodies, "body_nface") ||
      !in.obtain(m.body_faces, bodies, "body_faces")) {
    return false;
  }
  for (int64_t b = 0; b < bodies; ++b) {
    in.in_record("body", b + 1);
    const size_t i = static_cast<size_t>(b);
    if (!in.read(m.body_id[i], "body_id") || !in.read(m.body_nface[i], "body_nface")) return false;
    if (m.body_nface[i] >= 1 &&
        !in.read_array(m.body_faces[i], 3 * int64_t{m.body_nface[i]}, "body_faces")) {
      return false;
    }
  }
  in.in_record(nullptr, 0);
  if (!in.read_count(m.nBodyPair, "nBodyPair")) return false;
  return in.read_array(m.body_pairs, 2 * int64_t{m.nBodyPair}, "body_pairs") &&
         in.read_array(m.body_pair_r1, m.nBodyPair, "body_pair_r1") &&
         in.read_array(m.body_pair_r2, m.nBodyPair, "body_pair_r2");
}

bool read_model(BinaryReader& in, Model& m) {
  if (!read_header(in, m) || !read_element_block(in, m) || !read_control_block(in, m) ||
      !read_property_block(in, m)) {
    return false;
  }
  const int64_t tables_at = in.offset();
  if (!in.read(m.nTrussTable, "nTrussTable") || !read_truss_tables(in, m, tables_at) ||
      !in.read(m.reserved_real, "reserved_real") || !read_kukan(in, m) ||
      !read_load_steps(in, m) || !read_links(in, m) || !read_groups(in, m) ||
      !in.read(m.body_flag, "body_flag")) {
    return false;
  }
  return m.body_flag == 0 || read_body_block(in, m);
}

void fill(LoadDiagnostic* diag, const BinaryReader& in, int result) {
  if (diag == nullptr) return;
  if (result == 1) {
    *diag = LoadDiagnostic{};
    diag->offset = in.offset();
    diag->bytes_left = in.left();
    return;
  }
  diag->offset = in.failed_at();
  diag->field = in.failed_field();
  diag->bytes_needed = in.failed_needed();
  diag->bytes_left = in.failed_left();
  diag->reason = in.failed_reason();
}

}  // namespace

bool storage_request_allowed() {
  if (g_fail_storage_in <= 0) return true;
  return --g_fail_storage_in != 0;
}

void loader_fail_storage(long k) { g_fail_storage_in = k > 0 ? k : 0; }

void init_model(Model& model) {
  release_model(model);
  model.nTruss = 0;
  model.nTrussTable = 0;
  model.nLoadStep = 0;
  model.nLink = 0;
  model.nGroup = 0;
  model.nBody = 0;
}

int load_model(const char* in_name, Model& model) {
  return load_model_diagnosed(in_name, model, nullptr);
}

int load_model_diagnosed(const char* in_name, Model& model, LoadDiagnostic* diag) {
  std::FILE* file = in_name != nullptr ? std::fopen(in_name, "rb") : nullptr;
  if (file == nullptr) {
    if (diag != nullptr) {
      *diag = LoadDiagnostic{};
      diag->reason = "cannot open";
    }
    return 0;
  }
  int result = -1;
  try {
    BinaryReader in(file);
    result = read_model(in, model) ? 1 : -1;
    in.close();
    fill(diag, in, result);
  } catch (const std::bad_alloc&) {
    // Only the account of a failure can get here; the load itself catches its own.
    result = -1;
  }
  if (result != 1) release_model(model);
  return result;
}

void release_model(Model& m) {
  free_ref(m.node_xyz);
  free_ref(m.solid_code1);
  free_ref(m.solid_code2);
  free_ref(m.solid_nodes);
  free_ref(m.shell_code1);
  free_ref(m.shell_code2);
  free_ref(m.shell_nodes);
  free_ref(m.shell_param);
  free_ref(m.gap_nodes);
  free_ref(m.gap_param);
  free_ref(m.gap_vec);
  free_ref(m.gap6_nodes);
  free_ref(m.gap6_word1);
  free_ref(m.gap6_word2);
  free_ref(m.truss_code);
  free_ref(m.truss_nodes);

  free_ref(m.solid_prop01);
  free_ref(m.solid_prop02);
  free_ref(m.solid_prop03);
  free_ref(m.solid_prop04);
  free_ref(m.solid_prop05);
  free_ref(m.solid_prop06);
  free_ref(m.solid_prop07);
  free_ref(m.solid_prop08);
  free_ref(m.solid_prop09);
  free_ref(m.solid_prop10);
  free_ref(m.solid_prop11);
  free_ref(m.solid_prop12);
  free_ref(m.shell_prop01);
  free_ref(m.shell_prop02);
  free_ref(m.shell_prop03);
  free_ref(m.shell_prop04);
  free_ref(m.shell_prop05);
  free_ref(m.shell_prop06);
  free_ref(m.shell_prop07);
  free_ref(m.shell_prop08);
  free_ref(m.shell_prop09);
  free_ref(m.shell_prop10);
  free_ref(m.shell_prop11);
  free_ref(m.shell_prop12);
  free_ref(m.gap_props);
  free_ref(m.gap_prop4);

  free_ref(m.table_npoint);
  for (auto& points : m.table_points) free_ref(points);
  free_ref(m.table_points);
  m.nTrussTable = 0;

  for (LoadStep& s : m.load_steps) {
    free_ref(s.point_a);
    free_ref(s.point_b);
    free_ref(s.item_node);
    free_ref(s.item_val1);
    free_ref(s.item_val2);
    free_ref(s.item_val3);
    free_ref(s.item_val4);
    free_ref(s.item_val5);
    free_ref(s.item_val6);
  }
  free_ref(m.load_steps);
  for (Link& link : m.links) free_ref(link.link_nodes);
  free_ref(m.links);
  for (ElementGroup& g : m.groups) {
    free_ref(g.group_solids);
    free_ref(g.group_shells);
  }
  free_ref(m.groups);

  free_ref(m.node_pairs);
  for (auto& faces : m.body_faces) free_ref(faces);
  free_ref(m.body_id);
  free_ref(m.body_nface);
  free_ref(m.body_faces);
  free_ref(m.body_pairs);
  free_ref(m.body_pair_r1);
  free_ref(m.body_pair_r2);
}

namespace {

// Replaces `list` by `count` fresh records; the list's count is set only on
// success. A count of 0 empties the list without obtaining storage.
template <class Record>
int alloc_list(std::vector<Record>& list, int32_t& list_count, int32_t count) {
  if (count < 0) return -1;
  if (count == 0) {
    free_ref(list);
    list_count = 0;
    return 1;
  }
  try {
    if (!storage_request_allowed()) return -1;
    std::vector<Record> fresh(static_cast<size_t>(count));
    list.swap(fresh);
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  list_count = count;
  return 1;
}

}  // namespace

// A fresh LoadStep has kind 0, both dir values 0 and every array empty.
int alloc_load_steps(Model& model, int32_t count) {
  return alloc_list(model.load_steps, model.nLoadStep, count);
}

int alloc_links(Model& model, int32_t count) { return alloc_list(model.links, model.nLink, count); }

int alloc_groups(Model& model, int32_t count) {
  return alloc_list(model.groups, model.nGroup, count);
}

}  // namespace mkdeck

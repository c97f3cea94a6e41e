#include "model/model_file_writer.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace mkdeck {
namespace {

static_assert(std::endian::native == std::endian::little, "values are written as they are held");

int64_t present(int32_t count) { return count > 0 ? count : 0; }

// Appends values to the image; the first array that is shorter than its count
// asks for marks the whole image as failed, and nothing is read past its end.
class ImageWriter {
 public:
  explicit ImageWriter(std::vector<uint8_t>& out) : out_(out) {}

  bool ok() const { return ok_; }

  template <class T>
  void put(const T& value) {
    put_raw(&value, sizeof(T));
  }

  // The first n values of a fixed array.
  template <class T>
  void put_values(const T* values, int64_t n) {
    if (n > 0) put_raw(values, static_cast<size_t>(n) * sizeof(T));
  }

  // The first n values of `values` (n <= 0 writes nothing).
  template <class T>
  void put_array(const std::vector<T>& values, int64_t n) {
    if (n <= 0) return;
    if (values.size() < static_cast<uint64_t>(n)) {
      ok_ = false;
      return;
    }
    put_values(values.data(), n);
  }

  // Whether `list` holds at least n records; marks the image failed otherwise.
  template <class T>
  bool holds(const std::vector<T>& list, int64_t n) {
    if (n > 0 && list.size() < static_cast<uint64_t>(n)) ok_ = false;
    return ok_;
  }

 private:
  void put_raw(const void* data, size_t bytes) {
    if (!ok_) return;
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + bytes);
  }

  std::vector<uint8_t>& out_;
  bool ok_ = true;
};

void put_header(ImageWriter& w, const Model& m) {
  w.put_values(m.magic, 8);
  w.put(m.solver_type);
  w.put(m.nNodes);
  w.put(m.nSolid);
  w.put(m.nRubb);
  w.put(m.nShell);
  w.put(m.nGap);
  w.put(m.nGap6);
  w.put(m.nTruss);
}

void put_element_block(ImageWriter& w, const Model& m) {
  const int64_t nodes = m.nNodes, solids = m.nSolid;
  w.put_array(m.node_xyz, 3 * nodes);
  w.put_array(m.solid_code1, solids);
  w.put_array(m.solid_code2, solids);
  w.put_array(m.solid_nodes, 4 * solids);
  const int64_t shells = present(m.nShell);
  w.put_array(m.shell_code1, shells);
  w.put_array(m.shell_code2, shells);
  w.put_array(m.shell_nodes, 3 * shells);
  w.put_array(m.shell_param, shells);
  const int64_t gaps = present(m.nGap);
  w.put_array(m.gap_nodes, 2 * gaps);
  w.put_array(m.gap_param, gaps);
  w.put_array(m.gap_vec, 3 * gaps);
  const int64_t gaps6 = present(m.nGap6);
  w.put_array(m.gap6_nodes, 6 * gaps6);
  w.put_array(m.gap6_word1, gaps6);
  w.put_array(m.gap6_word2, gaps6);
  const int64_t trusses = present(m.nTruss);
  w.put_array(m.truss_code, trusses);
  w.put_array(m.truss_nodes, 2 * trusses);
}

void put_control_block(ImageWriter& w, const Model& m) {
  w.put(m.cntrl_i2);
  w.put_values(m.cntrl_digits, 3);
  w.put(m.cntrl_i3);
  w.put(m.cntrl_e);
  w.put(m.cntlp_i1);
  w.put(m.cntlp_i2);
  w.put(m.prplt_d2);
  w.put(m.prplt_i);
  w.put(m.prplt_r);
  w.put(m.cntrl_i10);
  w.put(m.cntrl_d1);
  w.put(m.cntrl_i8);
  w.put(m.cntr3_i7);
  w.put(m.cntr3_i8);
  w.put(m.cntrl_d2);
  w.put(m.cntrl_fa);
  w.put(m.cntrl_fb);
  w.put(m.cntrl_e3);
  w.put(m.cntrl_fc);
  w.put(m.cntr2_r);
  w.put(m.cntr2_i1);
  w.put(m.cntr2_i2);
  w.put(m.cntr2_i3);
  w.put(m.cntr2_i4);
  w.put(m.cntr2_i5);
  w.put_values(m.cntr3_values, 6);
  w.put(m.prplt_d1);
  w.put_values(m.prpl2_digits, 13);
  w.put(m.prpl2_i);
  w.put(m.restart_flag);
}

void put_property_block(ImageWriter& w, const Model& m) {
  const int64_t solids = m.nSolid;
  w.put_array(m.solid_prop01, solids);
  w.put_array(m.solid_prop02, solids);
  w.put_array(m.solid_prop03, solids);
  w.put_array(m.solid_prop04, solids);
  w.put_array(m.solid_prop05, solids);
  w.put_array(m.solid_prop06, solids);
  w.put_array(m.solid_prop07, solids);
  w.put_array(m.solid_prop08, solids);
  w.put_array(m.solid_prop09, solids);
  w.put_array(m.solid_prop10, solids);
  w.put_array(m.solid_prop11, solids);
  w.put_array(m.solid_prop12, solids);
  const int64_t shells = present(m.nShell);
  w.put_array(m.shell_prop01, shells);
  w.put_array(m.shell_prop02, shells);
  w.put_array(m.shell_prop03, shells);
  w.put_array(m.shell_prop04, shells);
  w.put_array(m.shell_prop05, shells);
  w.put_array(m.shell_prop06, shells);
  w.put_array(m.shell_prop07, shells);
  w.put_array(m.shell_prop08, shells);
  w.put_array(m.shell_prop09, shells);
  w.put_array(m.shell_prop10, shells);
  w.put_array(m.shell_prop11, shells);
  w.put_array(m.shell_prop12, shells);
  const int64_t gaps = present(m.nGap);
  w.put_array(m.gap_props, 3 * gaps);
  w.put_array(m.gap_prop4, gaps);
  w.put(m.nTrussTable);
}

void put_truss_tables(ImageWriter& w, const Model& m) {
  if (m.nTruss <= 0) return;
  const int64_t tables = present(m.nTrussTable);
  if (!w.holds(m.table_npoint, tables) || !w.holds(m.table_points, tables)) return;
  for (int64_t t = 0; t < tables; ++t) {
    const int32_t points = m.table_npoint[static_cast<size_t>(t)];
    w.put(points);
    w.put_array(m.table_points[static_cast<size_t>(t)], 2 * int64_t{points});
  }
}

void put_load_step(ImageWriter& w, const LoadStep& s) {
  w.put(s.kind);
  w.put(s.nPoint);
  w.put_array(s.point_a, s.nPoint);
  w.put_array(s.point_b, s.nPoint);
  w.put(s.nItem);
  if (s.kind == 3) w.put_values(s.dir, 2);
  w.put_array(s.item_node, s.nItem);
  if (s.kind == 2) {
    w.put(s.item_val1.empty() ? 0.0f : s.item_val1[0]);
  } else if (s.kind == 3) {
    w.put_array(s.item_val1, s.nItem);
  } else {
    w.put_array(s.item_val1, s.nItem);
    w.put_array(s.item_val2, s.nItem);
    w.put_array(s.item_val3, s.nItem);
    w.put_array(s.item_val4, s.nItem);
    w.put_array(s.item_val5, s.nItem);
    w.put_array(s.item_val6, s.nItem);
  }
}

void put_step_block(ImageWriter& w, const Model& m) {
  w.put(m.reserved_real);
  w.put(m.nKukan);
  const int64_t pairs = m.nKukan < 0 ? 0 : (m.nKukan > kKukanSlots ? kKukanSlots : m.nKukan);
  w.put_values(m.kukan_value, pairs);
  w.put_values(m.kukan_step, pairs);

  w.put(m.nLoadStep);
  if (w.holds(m.load_steps, m.nLoadStep)) {
    for (int32_t i = 0; i < m.nLoadStep; ++i) put_load_step(w, m.load_steps[static_cast<size_t>(i)]);
  }
  w.put(m.nLink);
  if (w.holds(m.links, m.nLink)) {
    for (int32_t i = 0; i < m.nLink; ++i) {
      const Link& link = m.links[static_cast<size_t>(i)];
      w.put(link.nNode);
      w.put_array(link.link_nodes, link.nNode);
      w.put_values(link.dof, 6);
    }
  }
  w.put(m.nGroup);
  if (w.holds(m.groups, m.nGroup)) {
    for (int32_t i = 0; i < m.nGroup; ++i) {
      const ElementGroup& g = m.groups[static_cast<size_t>(i)];
      w.put(g.tag);
      w.put(g.nGroupSolid);
      w.put(g.nGroupShell);
      w.put_values(g.vel, 3);
      w.put_array(g.group_solids, g.nGroupSolid);
      w.put_array(g.group_shells, g.nGroupShell);
    }
  }
  w.put(m.body_flag);
}

void put_body_block(ImageWriter& w, const Model& m) {
  if (m.body_flag == 0) return;
  w.put(m.nNodePair);
  w.put_array(m.node_pairs, 2 * int64_t{m.nNodePair});
  w.put(m.nBody);
  const int64_t bodies = present(m.nBody);
  if (w.holds(m.body_id, bodies) && w.holds(m.body_nface, bodies) &&
      w.holds(m.body_faces, bodies)) {
    for (int64_t b = 0; b < bodies; ++b) {
      const size_t i = static_cast<size_t>(b);
      w.put(m.body_id[i]);
      w.put(m.body_nface[i]);
      w.put_array(m.body_faces[i], 3 * int64_t{m.body_nface[i]});
    }
  }
  w.put(m.nBodyPair);
  w.put_array(m.body_pairs, 2 * int64_t{m.nBodyPair});
  w.put_array(m.body_pair_r1, m.nBodyPair);
  w.put_array(m.body_pair_r2, m.nBodyPair);
}

}  // namespace

int encode_model(const Model& model, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  bool ok = false;
  try {
    ImageWriter w(out);
    put_header(w, model);
    put_element_block(w, model);
    put_control_block(w, model);
    put_property_block(w, model);
    put_truss_tables(w, model);
    put_step_block(w, model);
    put_body_block(w, model);
    ok = w.ok();
  } catch (const std::bad_alloc&) {
    ok = false;
  } catch (const std::length_error&) {
    ok = false;
  }
  if (!ok) {
    out.resize(start);
    return -1;
  }
  return 1;
}

int save_model(const Model& model, const char* path) {
  std::vector<uint8_t> image;
  if (encode_model(model, image) != 1) return -1;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return -1;
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : -1;
}

}  // namespace mkdeck

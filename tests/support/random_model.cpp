/*
 * Draws random Models from a std::mt19937, so a given seed and solver type reproduce the same
 * Model. random_model picks all counts first and calls size_arrays to size every array to them. It
 * then overwrites the sized arrays with random values and appends records through the fixture
 * add_* helpers, which keep their counts in step. Most values are small and ordinary, but now and
 * then they take edge values: digits too wide for one column, node indices outside the nodes,
 * NaNs, infinities, signed zeros, denormals and arbitrary bit patterns. The order of the draws
 * decides which Model a seed gives.
 */
#include "support/random_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "support/model_fixtures.h"

namespace mkdeck::test {
namespace {

int32_t uniform(std::mt19937& rng, int32_t low, int32_t high) {
  // Both bounds are inclusive.
  return std::uniform_int_distribution<int32_t>(low, high)(rng);
}

// True with probability 1/n.
bool one_in(std::mt19937& rng, int n) { return uniform(rng, 1, n) == 1; }

// Mostly a digit, now and then a value a one-column field cannot show.
int32_t random_digit(std::mt19937& rng) {
  // In 1 of 12 draws the result leaves 0..9: half the time it is 10..99, otherwise -1..-9.
  if (one_in(rng, 12)) return one_in(rng, 2) ? uniform(rng, 10, 99) : -uniform(rng, 1, 9);
  return uniform(rng, 0, 9);
}

// Mostly a small integer; now and then one of any size.
int32_t random_int(std::mt19937& rng) {
  // Ten equal cases: 1 in 10 any int32, 1 in 10 a negative down to -9999, 1 in 10 from 10000 to
  // 99999999, and 7 in 10 from 0 to 999.
  switch (uniform(rng, 0, 9)) {
    case 0:
      return static_cast<int32_t>(rng());  // any int32
    case 1:
      return -uniform(rng, 0, 9999);
    case 2:
      return uniform(rng, 10000, 99999999);
    default:
      return uniform(rng, 0, 999);
  }
}

// A node index: mostly one of the nodes; now and then one outside them.
int32_t random_node(std::mt19937& rng, int32_t nodes) {
  // With no nodes, every draw is one of the outside values; otherwise 1 draw in 25 is.
  if (nodes <= 0 || one_in(rng, 25)) {
    switch (uniform(rng, 0, 3)) {
      case 0:
        return -1;  // prints as node 0
      case 1:
        return std::numeric_limits<int32_t>::max();  // prints as an int32 that wraps
      case 2:
        return 999999999;  // fills its ten columns
      default:
        // At the last node's successor or a little past it; with nodes 0 this gives 0..5.
        return nodes + uniform(rng, 0, 5);
    }
  }
  return uniform(rng, 0, nodes - 1);
}

template <class T>
void fill(Array<T>& array, std::mt19937& rng, T (*draw)(std::mt19937&)) {
  // Overwrites every held entry and leaves the size as size_arrays set it.
  std::vector<T>& values = array.edit();
  for (T& v : values) v = draw(rng);
}

void fill_nodes(Array<int32_t>& array, std::mt19937& rng, int32_t nodes) {
  std::vector<int32_t>& values = array.edit();
  for (int32_t& v : values) v = random_node(rng, nodes);
}

// A list of `count` distinct node indices (a pressure step's nodes), or any
// nodes with repeats now and then.
std::vector<int32_t> node_list(std::mt19937& rng, int32_t nodes, int32_t count) {
  std::vector<int32_t> list;
  // In 5 of 6 calls when nodes exist, a shuffle of all indices is cut to count, so the entries are
  // distinct; a count above nodes yields only nodes entries.
  if (nodes > 0 && !one_in(rng, 6)) {
    std::vector<int32_t> all(static_cast<size_t>(nodes));
    for (int32_t k = 0; k < nodes; ++k) all[static_cast<size_t>(k)] = k;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(static_cast<size_t>(std::min(count, nodes)));
    return all;
  }
  for (int32_t k = 0; k < count; ++k) list.push_back(random_node(rng, nodes));
  return list;
}

std::vector<Point> random_points(std::mt19937& rng, int32_t count) {
  std::vector<Point> points;
  for (int32_t k = 0; k < count; ++k) points.emplace_back(random_real64(rng), random_real64(rng));
  return points;
}

std::vector<int32_t> random_members(std::mt19937& rng, int32_t elements) {
  std::vector<int32_t> members;
  // 0..5 members; when there are no elements, or in 1 of 10 otherwise, a member is an index past
  // the last element.
  const int32_t count = uniform(rng, 0, 5);
  for (int32_t k = 0; k < count; ++k) {
    // Members that name no element are ignored by the conversion.
    members.push_back(elements > 0 && !one_in(rng, 10) ? uniform(rng, 0, elements - 1)
                                                       : elements + uniform(rng, 0, 3));
  }
  return members;
}

void random_controls(Model& m, std::mt19937& rng) {
  // 1 in 10 draws take the int32 maximum, otherwise a value from -5 to 120.
  m.cntrl_i2 = one_in(rng, 10) ? std::numeric_limits<int32_t>::max() : uniform(rng, -5, 120);
  for (int32_t& d : m.cntrl_digits) d = random_digit(rng);
  m.cntrl_i3 = uniform(rng, -99, 1200);
  m.cntrl_e = random_real64(rng);
  m.cntlp_i1 = random_int(rng);
  m.cntlp_i2 = random_int(rng);
  m.prplt_d2 = random_digit(rng);
  m.prplt_i = random_int(rng);
  m.prplt_r = random_real64(rng);
  m.cntrl_i10 = random_int(rng);
  m.cntrl_d1 = random_digit(rng);
  m.cntrl_i8 = random_int(rng);
  m.cntr3_i7 = random_int(rng);
  m.cntr3_i8 = random_int(rng);
  m.cntrl_d2 = random_digit(rng);
  // 1 in 5 draws use random_int; otherwise the full 32 bits of rng() become any int32.
  m.cntrl_fa = one_in(rng, 5) ? random_int(rng) : static_cast<int32_t>(rng());
  m.cntrl_fb = random_real64(rng);
  m.cntrl_e3 = random_real32(rng);
  m.cntrl_fc = random_real32(rng);
  m.cntr2_r = random_real32(rng);
  m.cntr2_i1 = random_int(rng);
  m.cntr2_i2 = random_int(rng);
  m.cntr2_i3 = random_int(rng);
  m.cntr2_i4 = random_int(rng);
  m.cntr2_i5 = one_in(rng, 3) ? 1 : random_int(rng);
  for (int32_t& v : m.cntr3_values) v = random_int(rng);
  m.prplt_d1 = random_digit(rng);
  for (int32_t& d : m.prpl2_digits) d = random_digit(rng);
  m.prpl2_i = random_int(rng);
  // 1 in 3 draws give 0; the others give random_digit, which can also be 0.
  m.restart_flag = one_in(rng, 3) ? 0 : random_digit(rng);
}

// A count of elements: mostly a few, now and then none or a negative count
// (which the file reads as none).
int32_t random_count(std::mt19937& rng, int32_t most) {
  // 1 in 8 draws give zero, and 1 in 16 of the rest give -1..-3.
  if (one_in(rng, 8)) return 0;
  if (one_in(rng, 16)) return -uniform(rng, 1, 3);
  return uniform(rng, 1, most);
}

}  // namespace

float random_real32(std::mt19937& rng) {
  // 24 cases: nine fixed kinds and fifteen scaled values of mantissa in [-10, 10) times 2 to the
  // power -40..40.
  switch (uniform(rng, 0, 23)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return std::numeric_limits<float>::quiet_NaN();
    case 3:
      return std::numeric_limits<float>::infinity();
    case 4:
      return -std::numeric_limits<float>::infinity();
    case 5:
      return std::numeric_limits<float>::denorm_min();
    case 6:
      return -std::numeric_limits<float>::max();
    case 7:
      return std::bit_cast<float>(static_cast<uint32_t>(rng()));  // any bits, NaN payloads too
    case 8:
      return static_cast<float>(uniform(rng, -1000, 1000));  // a whole number
    default: {
      const float mantissa = std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng);
      return std::ldexp(mantissa, uniform(rng, -40, 40));
    }
  }
}

double random_real64(std::mt19937& rng) {
  // 20 cases: nine special kinds and eleven scaled values with exponents -60..60.
  switch (uniform(rng, 0, 19)) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    case 3:
      return -std::numeric_limits<double>::infinity();
    case 4:
      return std::numeric_limits<double>::denorm_min();
    case 5:
      // The magnitude reaches up to 1e101, past the float range.
      return 1e100 * std::uniform_real_distribution<double>(-10.0, 10.0)(rng);  // beyond real32
    case 6:
      return std::bit_cast<double>(static_cast<uint64_t>(rng()) << 32 | rng());
    case 7:
      // A widened real32 is exact, so the value can also be held as a float.
      return static_cast<double>(random_real32(rng));
    case 8:
      // Multiples of 1/8, which binary holds exactly.
      return static_cast<double>(uniform(rng, -1000000, 1000000)) / 8.0;
    default: {
      const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
      return std::ldexp(mantissa, uniform(rng, -60, 60));
    }
  }
}

Model random_model(std::mt19937& rng, int32_t solver_type) {
  // Only solver type 1 gets the V2 blocks; any other value is built as V1.
  const bool v2 = solver_type == 1;
  Model m = minimal_model(solver_type);
  m.nNodes = one_in(rng, 10) ? 0 : uniform(rng, 1, 40);
  // Solids are drawn only when there are at least 4 nodes, and then in 7 of 8 cases.
  m.nSolid = m.nNodes >= 4 && !one_in(rng, 8) ? uniform(rng, 1, 30) : 0;
  // In V1, nRubb may exceed nSolid by up to 2; in V2 it stays within 0..nSolid.
  m.nRubb = v2 ? (one_in(rng, 3) ? 0 : uniform(rng, 0, m.nSolid)) : uniform(rng, 0, m.nSolid + 2);
  m.nShell = random_count(rng, 6);
  // As in the samples, six-node gaps and trusses occur only in V2 and two-node gaps only in V1.
  if (v2) {
    m.nGap6 = random_count(rng, 3);
    m.nTruss = random_count(rng, 3);
  } else {
    m.nGap = random_count(rng, 4);
  }
  random_controls(m, rng);
  m.nTrussTable = m.nTruss > 0 ? uniform(rng, 0, 3) : 0;
  // body_flag is 0 half the time, otherwise 1..3; the node and body pair counts are drawn only
  // when it is set.
  m.body_flag = one_in(rng, 2) ? 0 : uniform(rng, 1, 3);
  if (m.body_flag != 0) {
    m.nNodePair = random_count(rng, 3);
    m.nBodyPair = uniform(rng, 0, 3);
  }
  // Must run after every count is set and before the fills, because fill and fill_nodes only
  // overwrite entries that already exist.
  size_arrays(m);

  // Element and property arrays.
  fill(m.node_xyz, rng, random_real32);
  fill_nodes(m.solid_nodes, rng, m.nNodes);
  fill_nodes(m.shell_nodes, rng, m.nNodes);
  fill_nodes(m.gap_nodes, rng, m.nNodes);
  fill_nodes(m.gap6_nodes, rng, m.nNodes);
  fill_nodes(m.truss_nodes, rng, m.nNodes);
  for (Array<int32_t>* codes : {&m.solid_code1, &m.solid_code2, &m.solid_prop07, &m.shell_code1, &m.shell_code2,
                                &m.shell_prop07}) {
    fill(*codes, rng, random_digit);
  }
  fill(m.truss_code, rng, random_int);
  fill(m.gap6_word1, rng, random_int);
  fill(m.gap6_word2, rng, random_int);
  for (Array<float>* reals :
       {&m.shell_param, &m.gap_param, &m.gap_vec, &m.gap_props, &m.gap_prop4, &m.solid_prop01, &m.solid_prop02,
        &m.solid_prop03, &m.solid_prop04, &m.solid_prop05, &m.solid_prop06, &m.solid_prop08, &m.solid_prop09,
        &m.solid_prop10, &m.solid_prop11, &m.solid_prop12, &m.shell_prop01, &m.shell_prop02, &m.shell_prop03,
        &m.shell_prop04, &m.shell_prop05, &m.shell_prop06, &m.shell_prop08, &m.shell_prop09, &m.shell_prop10,
        &m.shell_prop11, &m.shell_prop12}) {
    fill(*reals, rng, random_real32);
  }
  if (m.nTruss > 0) {
    const int32_t tables = m.nTrussTable;
    // The table list is rebuilt with add_truss_table so that nTrussTable matches the records; each
    // table gets 0..4 points.
    m.truss_tables.clear();
    m.nTrussTable = 0;
    for (int32_t t = 0; t < tables; ++t) add_truss_table(m, random_points(rng, uniform(rng, 0, 4)));
  }

  // Step block.
  m.reserved_real = random_real64(rng);
  // 1 in 10 models start from -1; add_kukan raises it to 0 on its first call, so -1 remains only
  // when no pairs are drawn.
  m.nKukan = one_in(rng, 10) ? -1 : 0;
  // Up to kKukanSlots pairs, so a model can fill every slot exactly.
  const int32_t kukan = uniform(rng, 0, kKukanSlots);
  for (int32_t k = 0; k < kukan; ++k) add_kukan(m, random_real64(rng), random_int(rng));

  const int32_t steps = uniform(rng, 0, 5);
  for (int32_t s = 0; s < steps; ++s) {
    const int32_t kind = v2 ? uniform(rng, 0, 3) : uniform(rng, -1, 3);
    // 1 step in 6 gets 13..15 points; the others get 0..4.
    const int32_t points = one_in(rng, 6) ? uniform(rng, 13, 15) : uniform(rng, 0, 4);
    std::vector<int32_t> nodes;
    if (kind == 2) {
      // Mostly many nodes, so that whole surface faces are among them.
      nodes = node_list(rng, m.nNodes, one_in(rng, 3) ? m.nNodes : uniform(rng, 0, m.nNodes + 1));
    } else {
      nodes = node_list(rng, m.nNodes, uniform(rng, 0, 6));
    }
    LoadStep step = make_load_step(kind, random_points(rng, points), nodes);
    // These arrays were sized by make_load_step for this kind, so only the values the kind holds
    // are filled.
    for (Array<float>* values : {&step.item_val1, &step.item_val2, &step.item_val3, &step.item_val4,
                                 &step.item_val5, &step.item_val6}) {
      fill(*values, rng, random_real32);
    }
    if (kind == 3) {
      step.dir[0] = random_int(rng);
      step.dir[1] = random_int(rng);
    }
    add_load_step(m, std::move(step));
  }

  const int32_t links = uniform(rng, 0, 3);
  for (int32_t l = 0; l < links; ++l) {
    std::array<int32_t, 6> dof{};
    // Mostly 0 or 1; 1 entry in 10 is a random digit, which may fall outside 0..9.
    for (int32_t& f : dof) f = one_in(rng, 10) ? random_digit(rng) : uniform(rng, 0, 1);
    add_link(m, make_link(node_list(rng, m.nNodes, uniform(rng, 0, 4)), dof));
  }

  const int32_t groups = one_in(rng, 8) ? 11 : uniform(rng, 0, 4);  // 10 and more do not fit column 7
  for (int32_t g = 0; g < groups; ++g) {
    add_group(m, make_group(random_int(rng), random_members(rng, m.nSolid), random_members(rng, m.nShell),
                            {random_real32(rng), random_real32(rng), random_real32(rng)}));
  }

  if (m.body_flag != 0) {
    // node_pairs was sized from nNodePair by size_arrays and is only filled here.
    fill_nodes(m.node_pairs, rng, m.nNodes);
    // random_count can be negative, in which case the loop adds no bodies.
    const int32_t bodies = random_count(rng, 3);
    for (int32_t b = 0; b < bodies; ++b) {
      std::vector<Face> faces(static_cast<size_t>(uniform(rng, 0, 3)));
      for (Face& f : faces) {
        for (int32_t& n : f) n = random_node(rng, m.nNodes);
      }
      add_body(m, random_int(rng), faces);
    }
    // The body pair arrays were sized from nBodyPair; the pair ids are random ints that need not
    // name a body.
    fill(m.body_pairs, rng, random_int);
    fill(m.body_pair_r1, rng, random_real32);
    fill(m.body_pair_r2, rng, random_real32);
  }
  return m;
}

}  // namespace mkdeck::test

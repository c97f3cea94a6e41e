// The census of a complete deck: how many cards of each per-item kind a model
// must give, compared with the cards that a deck holds. A deck reported as
// written must hold one NODE card per node, one SOLID or RUBB card per solid,
// one FORCE, DISP or DIRFC card per load-step item, one TBLLD card per table
// point, and so on; a lost or doubled card shows here.
// Used by the reliability suite and the conversion fuzz targets (no test
// framework needed).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "model/model.h"

namespace mkdeck::reliability {

// "" when the deck's cards agree with the model, otherwise the first kind that
// does not ("NODE: 7 cards, 8 expected"). dialect: 0 V1, 1 V2.
inline std::string census_mismatch(const Model& m, int dialect, const std::string& deck) {
  std::map<std::string, int64_t> got;
  for (size_t start = 0; start < deck.size();) {
    size_t end = deck.find("\r\n", start);
    if (end == std::string::npos) end = deck.size();
    ++got[deck.substr(start, std::min<size_t>(5, end - start))];
    start = end + 2;
  }
  auto positive = [](int64_t n) { return n > 0 ? n : 0; };
  std::map<std::string, int64_t> want;
  want["NODE "] = positive(m.nNodes);
  want["SOLID"] = dialect == 0 ? positive(m.nSolid) : positive(int64_t{m.nSolid} - m.nRubb);
  want["RUBB "] = dialect == 0 ? 0 : positive(m.nRubb);
  want["SHELL"] = positive(m.nShell);
  want["GAP  "] = dialect == 0 ? positive(m.nGap) : positive(m.nGap6);
  want["TRUSS"] = dialect == 0 ? 0 : positive(m.nTruss);
  want["NLOAD"] = m.nLoadStep;
  int64_t force = 0, disp = 0, dirfc = 0, points = 0;
  for (const LoadStep& s : m.load_steps) {
    points += positive(s.nPoint);
    if (s.kind == 0) force += positive(s.nItem);
    if (dialect == 0 ? s.kind != 0 : s.kind == 1) disp += positive(s.nItem);
    if (dialect == 1 && s.kind == 3) dirfc += positive(s.nItem);
  }
  want["FORCE"] = force;
  want["DISP "] = disp;
  want["DIRFC"] = dirfc;
  want["TBLLD"] = points;
  want["NPLNK"] = m.nLink;
  int64_t link_nodes = 0;
  for (const Link& l : m.links) link_nodes += positive(l.nNode);
  want["PLNK "] = link_nodes;
  want["VEL  "] = dialect == 0 ? 0 : m.nGroup;
  const bool bodies = m.body_flag != 0 && m.nBody > 0;
  want["NBODY"] = bodies ? 1 : 0;
  want["BODY "] = bodies ? m.nBody : 0;
  int64_t faces = 0;
  if (bodies) {
    for (const Body& body : m.bodies) faces += positive(body.body_nface);
  }
  want["CSURF"] = faces;
  want["CBODY"] = bodies ? positive(m.nBodyPair) : 0;
  want["SPLNK"] = -1;  // how many depends on the pairs per card; not counted
  want["END  "] = 1;
  for (const auto& [key, n] : want) {
    if (n < 0) continue;
    const int64_t have = got.count(key) != 0 ? got[key] : 0;
    if (have != n) {
      return key + ": " + std::to_string(have) + " cards, " + std::to_string(n) + " expected";
    }
  }
  return "";
}

}  // namespace mkdeck::reliability

// binp's commands on solver decks, read back with the deck reader
// (reader/deck.h):
//
//   binp deck info DECK                  dialect, completeness, every card family,
//                                        count and control fields, load steps
//   binp deck vtk DECK OUT.vtu [--incomplete]
//                                        the deck's mesh, cell arrays and loads
//   binp diff A B [--rtol R] [--atol A] [--max N] [--incomplete]   (diff.h)
//
// Exit status: 0 done; 1 done with warnings (deck info: fields the solver
// reads otherwise than their text suggests; deck vtk: cells left out) or, for
// diff, decks that differ; 2 for a usage error, a deck that cannot be read
// (named with its line and columns), an incomplete deck where a complete one
// is due, or any other failure.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "reader/deck.h"

namespace mkdeck::binp {

int run_deck_info(const std::string& path, std::ostream& out, std::ostream& err);
int run_deck_vtk(const std::string& path, const std::string& out_path, bool allow_incomplete, std::ostream& out,
                 std::ostream& err);
// binp deck SUBCOMMAND ...: `args` after "deck".
int run_deck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// binp diff A B [--rtol R] [--atol A] [--max N] [--incomplete]: exit 0 when
// the decks agree, 1 when they differ, 2 on an error.
int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct DeckVtuSummary {
  int64_t points = 0;
  int64_t cells = 0;               // written, boundary triangles included
  int64_t faces = 0;               // boundary triangles written
  int64_t skipped_cells = 0;       // left out: a node number no NODE card has
  int64_t pressure_steps = 0;      // steps whose items are PRESS cards
  int64_t faces_off_surface = 0;   // PRESS faces that are no boundary triangle
  int64_t load_steps = 0;          // steps with point data (FORCE, DISP, DIRFC)
};

// Writes the deck's mesh as a VTK XML UnstructuredGrid file, with the cell
// arrays of `binp vtk` where the deck holds them and point data for the
// nodal loads. 1 written; -1 with `error` set. (Part of the inspection
// library, with run_deck_vtk: deck_vtk.cpp.)
int write_deck_vtu(const reader::Deck& deck, const std::string& path, DeckVtuSummary& summary, std::string& error);

}  // namespace mkdeck::binp

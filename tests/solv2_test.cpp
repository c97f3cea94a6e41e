// The V2 conversion end to end: a unit cube split into six tetrahedra (the last
// two rubber) with every V2 card family, converted by the real program; the
// whole deck and the whole log are compared byte for byte with texts written
// from the card tables. The cube's twelve boundary triangles, in element and
// face order, are:
//   0 (0,1,3)  1 (1,7,3)  2 (0,5,1)  3 (5,7,1)  4 (0,3,2)  5 (3,7,2)
//   6 (0,2,6)  7 (2,7,6)  8 (0,4,5)  9 (4,7,5) 10 (0,6,4) 11 (6,7,4)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/solv2.h"
#include "deck/deck_unit.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::test {
namespace {

// The log of a full run: the data check, then the converter's counts for this model (8 nodes, 6
// solids of which 2 are rubber, 1 shell). The failing tests cut it at "   nNodes" or at the
// converter start to get the part they expect.
const std::string kLogHead =
    "\n--- DATA CHECK START ---\n\n"
    "\n SOLVER-TYPE = V2\n\n"
    "\n--- DATA CHECK COMPLETE ---\n\n\n"
    "\n--- DATA CONVERTER START ---\n\n"
    "   nNodes = 8\n\n   nSolid(nRubb) = 6(2)\n\n   nShell = 1\n\n";
const std::string kFlagsSet = "\n--- SET SOLID FLAG COMPLETE ---\n\n";
const std::string kWrite1to3 = "WRITE 1 COMPLETE\n\nWRITE 2 COMPLETE\n\nWRITE 3 COMPLETE\n\n";
// Runs through convert_model log kFuncFailed after this text. When write_solv2 is called directly,
// as in the truss test, the log ends at this text.
const std::string kWriteError = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n\n";
const std::string kFuncFailed = "\n### ERROR!! ###\n FUNC [write_solv2] failed\n\n";

// Node i + 2j + 4k of the cube sits at (i, 2j, 0.5k). The six tetrahedra run
// from node 0 to node 7, each numbered with a positive volume.
Model every_v2_family() {
  Model m = minimal_model(1);
  m.nNodes = 8;
  // The three low bits of n give x, y and z. Node 6 (binary 110) sits at (0, 2, 0.5) and is
  // written as NODE 7, because the deck numbers nodes from 1.
  for (int32_t n = 0; n < 8; ++n) {
    m.node_xyz.edit().insert(m.node_xyz.edit().end(),
                             {static_cast<float>(n & 1), 2.0f * static_cast<float>((n >> 1) & 1),
                              0.5f * static_cast<float>((n >> 2) & 1)});
  }
  m.nSolid = 6;
  m.nRubb = 2;
  // Each solid has four nodes. The last nRubb = 2 solids (0,4,5,7 and 0,6,4,7) come out as RUBB 1
  // and RUBB 2, numbered apart from the four SOLID cards, and every node index is written plus
  // one.
  m.solid_nodes = {0, 1, 3, 7, 0, 5, 1, 7, 0, 3, 2, 7, 0, 2, 6, 7, 0, 4, 5, 7, 0, 6, 4, 7};
  // Slot 7 is null because solid_prop07 holds integers and is filled on its own below. This table
  // fills the other eleven float properties.
  Array<float>* solid[] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04,
                                 &m.solid_prop05, &m.solid_prop06, nullptr,         &m.solid_prop08,
                                 &m.solid_prop09, &m.solid_prop10, &m.solid_prop11, &m.solid_prop12};
  for (int32_t s = 0; s < 6; ++s) {
    m.solid_code1.push_back(s + 1);
    m.solid_code2.push_back(9 - s);
    m.solid_prop07.push_back(s);
    // Property k of solid s is k + 100s, so every PROPT value shows where it came from. Solid 2's
    // prop03 is 203, written as 2.030E+02 in the third PROPT card.
    for (int k = 1; k <= 12; ++k) {
      if (k != 7) solid[k - 1]->push_back(static_cast<float>(k + 100 * s));
    }
  }
  m.nShell = 1;
  m.shell_code1 = {7};
  m.shell_code2 = {8};
  // The SHELL card lists these nodes 0, 1, 3 as 1 4 2.
  m.shell_nodes = {0, 1, 3};
  m.shell_param = {0.25f};
  Array<float>* shell[] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03, &m.shell_prop04,
                                 &m.shell_prop05, &m.shell_prop06, nullptr,         &m.shell_prop08,
                                 &m.shell_prop09, &m.shell_prop10, &m.shell_prop11, &m.shell_prop12};
  for (int k = 1; k <= 12; ++k) {
    // Shell property k is 0.5k. The shell PROPT card shows them in the same order as the solids,
    // prop02 (1.0) before prop01 (0.5).
    if (k != 7) *shell[k - 1] = {0.5f * static_cast<float>(k)};
  }
  m.shell_prop07 = {9};
  m.nGap6 = 1;
  m.gap6_nodes = {0, 1, 2, 4, 5, 6};
  m.gap6_word1 = {9};
  m.gap6_word2 = {9};
  m.nTruss = 1;
  m.truss_code = {12};
  m.truss_nodes = {3, 7};
  // The second table is empty. The deck writes TRSTB 1 with two rows of pairs, and TRSTB 2 with a
  // count of 0 and no rows.
  add_truss_table(m, {{0.0, 0.0}, {0.01, 2.1e5}});
  add_truss_table(m, {});

  m.restart_flag = 1;
  m.cntrl_digits[0] = 2, m.cntrl_digits[1] = 0, m.cntrl_digits[2] = 1;
  m.cntrl_i3 = 12;
  m.cntrl_i2 = 4;       // not used by V2
  m.cntrl_e = 0.001;
  m.cntrl_e3 = 2.5f;    // not used by V2
  m.cntrl_i10 = 1000;
  m.cntrl_i8 = 50;
  m.cntrl_d1 = 1;       // not used by V2
  m.cntrl_d2 = 2;
  m.cntrl_fa = 100;
  m.cntrl_fb = 1234.0;  // not used by V2
  m.cntrl_fc = 0.5f;
  m.cntr2_r = 1.5f;
  m.cntr2_i1 = 100, m.cntr2_i2 = 10, m.cntr2_i3 = 20, m.cntr2_i4 = 1000, m.cntr2_i5 = 1;
  for (int k = 0; k < 6; ++k) m.cntr3_values[k] = k + 1;
  m.cntr3_i7 = 7, m.cntr3_i8 = 8;
  m.prplt_d1 = 1, m.prplt_d2 = 2, m.prplt_i = 100, m.prplt_r = 0.1;
  // Alternating digits make the PRPL2 string 0101010101010, so a shifted or dropped digit shows up
  // in the comparison.
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = k % 2;
  m.prpl2_i = 5;
  m.cntlp_i1 = 5, m.cntlp_i2 = 10;

  // Of these two steps, only the second (1.0, 50) appears as a KUKAN card in the expected deck.
  add_kukan(m, 0.0, 1);
  add_kukan(m, 1.0, 50);
  // Kind 0 on node 7 writes NLOAD 1, whose second field is the table's row count (1). It then
  // writes one TBLLD row and FORCE 8 carrying 1.0 and five zeros.
  LoadStep force = make_load_step(0, {{0.0, 1.0}}, {7});
  force.item_val1 = {1.0f};
  add_load_step(m, force);
  // Kind 1 with no table writes NLOAD 2 with a row count of 0, then one DISP card of six zeros for
  // each of nodes 1 and 3.
  add_load_step(m, make_load_step(1, {}, {0, 2}));
  // Only boundary faces 1 (1,7,3) and 3 (5,7,1) have all three nodes in this set. The deck writes
  // exactly those two as PRESS 2 8 4 and PRESS 6 8 2, both with 4.5.
  LoadStep side = make_load_step(2, {{0.0, 0.0}, {1.0, 1.0}}, {1, 3, 5, 7});  // the side x = 1
  side.item_val1.edit()[0] = 4.5f;
  add_load_step(m, side);
  // The expected deck has four PRESS cards here: faces 8 to 11, which belong to the two rubber
  // tetrahedra. They come in face order, each with -1.0, and NLOAD's last field counts them as 4.
  LoadStep repeated = make_load_step(2, {}, {4, 4, 4});  // every face that holds node 4
  repeated.item_val1.edit()[0] = -1.0f;
  add_load_step(m, repeated);
  // Kind 3 writes one DIRFC card for each of nodes 5 and 6. Each card carries both dir values, 0
  // and 2, and its own value from item_val1.
  LoadStep directional = make_load_step(3, {}, {4, 5});
  directional.dir[0] = 0, directional.dir[1] = 2;
  directional.item_val1 = {2.0f, 3.0f};
  add_load_step(m, directional);

  // This writes NPLNK 1 with a node count of 2, then one PLNK card per node with the flags as the
  // digit string 000111.
  add_link(m, make_link({6, 7}, {0, 0, 0, 1, 1, 1}));
  add_group(m, make_group(10, {0, 1}, {0}, {1.0f, 0.0f, 0.0f}));
  add_group(m, make_group(20, {1, 4}, {}, {0.0f, -0.5f, 0.0f}));
  // VEL cards number the groups 1, 2, 3 by position, not by the ids 10, 20, 30. Group 30 still
  // gets its card.
  add_group(m, make_group(30, {1, 5, 99, -1}, {3}, {0.0f, 0.0f, 2.5f}));  // 99, -1, shell 3: no such elements
  // The face 4, 5, 7 is written as CSURF 5 8 6, the node order of boundary face 9 (4,7,5).
  add_body(m, 3, {{4, 5, 7}});
  add_body_pair(m, 3, 3, 0.5f, 0.0f);
  return m;
}

// kZero15 is the 15-column zero of NODE, FORCE, DISP, VEL and TRSTB rows; kZero10 is the 10-column
// zero of CNTPR.
const std::string kZero15 = " 0.00000000E+00";
const std::string kZero10 = " 0.000E+00";
// Twenty blank columns sit between the fourth and fifth values of each rubber PROPT card.
const std::string kBlank20(20, ' ');

// Each entry is one card with no line end of its own. The two-line CNTRL and PROPT entries are
// single cards joined from adjacent literals.
std::vector<std::string> every_v2_family_deck() {
  return {
      "TITLE QXv2.0 for OSTERVALE MODELER V11.0",
      "CNTND     " "         8",
      "NODE " "         1" + kZero15 + kZero15 + kZero15,
      "NODE " "         2" " 1.00000000E+00" + kZero15 + kZero15,
      "NODE " "         3" + kZero15 + " 2.00000000E+00" + kZero15,
      "NODE " "         4" " 1.00000000E+00" " 2.00000000E+00" + kZero15,
      "NODE " "         5" + kZero15 + kZero15 + " 5.00000000E-01",
      "NODE " "         6" " 1.00000000E+00" + kZero15 + " 5.00000000E-01",
      "NODE " "         7" + kZero15 + " 2.00000000E+00" " 5.00000000E-01",
      "NODE " "         8" " 1.00000000E+00" " 2.00000000E+00" " 5.00000000E-01",
      "CNTEL" "         4" "         1" "         1" "         2" "         1",
      "SOLID" "         1" "         1" "         2" "         4" "         8" "    4",
      "SOLID" "         2" "         1" "         6" "         2" "         8" "    4",
      "SOLID" "         3" "         1" "         4" "         3" "         8" "    4",
      "SOLID" "         4" "         1" "         3" "         7" "         8" "    4",
      "RUBB " "         1" "         1" "         5" "         6" "         8",
      "RUBB " "         2" "         1" "         7" "         5" "         8",
      "SHELL" "         1" "         1" "         4" "         2" "    3" " 0.250E+00",
      "GAP  " "         1" "         2" "         3" "         5" "         6" "         7",
      "TRUSS" "         1" "         4" "         8",
      "CNTRL" "1" "2" "0" "1" " " " 12" " 0" " 0.100E-02" " 0.100E-02" " 0.100E+01" "      1000"
      "      50" "               " "1" "0" "2" "     100." "     3000." "     0.500",
      "CNTR2" "     1.500" "  100" " 10" " 20" "1000" "  3",
      "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "    7" "    8",
      "PRPLT" "     " "1" "2" "   " "  100" " 0.10000000E+00",
      "PRPL2" "     " "0101010101010" "       " "  5",
      "CNTLP" "     " "    5" "   10",
      "CNTPR" "   " "0" "2" + kZero10 + kZero10 + kZero10 + kZero10 + kZero10 + kZero10,
      "PROPT" "1" "1" "9" "0" "2" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00" " 3.000E+00"
      " 4.000E+00" " 5.000E+00" " 1.100E+01" " 1.200E+01" " 1.000E+01",
      "PROPT" "2" "3" "8" "1" "2" "         2" " 1.020E+02" " 1.010E+02" " 1.060E+02" " 1.030E+02"
      " 1.040E+02" " 1.050E+02" " 1.110E+02" " 1.120E+02" " 1.100E+02",
      "PROPT" "3" "0" "7" "2" "2" "         3" " 2.020E+02" " 2.010E+02" " 2.060E+02" " 2.030E+02"
      " 2.040E+02" " 2.050E+02" " 2.110E+02" " 2.120E+02" " 2.100E+02",
      "PROPT" "4" "0" "6" "3" "2" "         4" " 3.020E+02" " 3.010E+02" " 3.060E+02" " 3.030E+02"
      " 3.040E+02" " 3.050E+02" " 3.110E+02" " 3.120E+02" " 3.100E+02",
      "PROPT" "7" "1" "8" "9" "1" "         1" " 1.000E+00" " 5.000E-01" " 3.000E+00" " 1.500E+00"
      " 2.000E+00" " 2.500E+00" " 5.500E+00" " 6.000E+00" " 5.000E+00",
      "PROPT" "5" "2" "0" " " "4" "         1" " 4.030E+02" " 4.040E+02" " 4.060E+02" " 4.010E+02" +
          kBlank20 + " 4.110E+02" " 4.120E+02",
      "PROPT" "6" "3" "0" " " "4" "         2" " 5.030E+02" " 5.040E+02" " 5.060E+02" " 5.010E+02" +
          kBlank20 + " 5.110E+02" " 5.120E+02",
      "PROPT" "  12" "5" "         1",
      "TRSTB" "    1" "    2",
      kZero15 + kZero15,
      " 1.00000000E-02" " 2.10000000E+05",
      "TRSTB" "    2" "    0",
      "KUKAN" "  0.1000000E+01" "        50" + std::string(40, ' ') + " ",
      "NGLD " "    5",
      "NLOAD" "    1" "    1" "         1",
      "TBLLD" "  0.0000000E+00" "  0.1000000E+01",
      "FORCE" "         8" " 0.10000000E+01" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "NLOAD" "    2" "    0" "         2",
      "DISP " "         1" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "DISP " "         3" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "NLOAD" "    3" "    2" "         2",
      "TBLLD" "  0.0000000E+00" "  0.0000000E+00",
      "TBLLD" "  0.1000000E+01" "  0.1000000E+01",
      "PRESS" "         2" "         8" "         4" " 0.45000000E+01",
      "PRESS" "         6" "         8" "         2" " 0.45000000E+01",
      "NLOAD" "    4" "    0" "         4",
      "PRESS" "         1" "         5" "         6" "-0.10000000E+01",
      "PRESS" "         5" "         8" "         6" "-0.10000000E+01",
      "PRESS" "         1" "         7" "         5" "-0.10000000E+01",
      "PRESS" "         7" "         8" "         5" "-0.10000000E+01",
      "NLOAD" "    5" "    0" "         2",
      "DIRFC" "         5" "         0" "         2" " 0.20000000E+01",
      "DIRFC" "         6" "         0" "         2" " 0.30000000E+01",
      "NGLK " "    1",
      "NPLNK" "    1" "      2",
      "PLNK " "         7" "000111",
      "PLNK " "         8" "000111",
      "VEL  " "    1" " 0.10000000E+01" + kZero15 + kZero15,
      "VEL  " "    2" + kZero15 + "-0.50000000E+00" + kZero15,
      "VEL  " "    3" + kZero15 + kZero15 + " 0.25000000E+01",
      "NBODY" "    1",
      "BODY " "    3" "         1",
      "CSURF" "         5" "         8" "         6",
      "CBODY" "    3" "    3" " 0.500E+00" " 0.000E+00",
      "END  ",
  };
}

// Returns the index of the first card that begins with start, or deck.size() when none does. Each
// caller here passes a prefix found in the full deck.
size_t card_index(const std::vector<std::string>& deck, const std::string& start) {
  auto at = std::find_if(deck.begin(), deck.end(),
                         [&](const std::string& c) { return c.compare(0, start.size(), start) == 0; });
  return static_cast<size_t>(at - deck.begin());
}

TEST(SolverV2, EveryCardFamily) {
  Conversion run = convert_model(every_v2_family());
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_EQ(run.deck, cards(every_v2_family_deck()));
  EXPECT_EQ(run.log, kLogHead + kFlagsSet + kWrite1to3 +
                         "WRITE 4 COMPLETE\n\nWRITE 5 COMPLETE\n\n--- DATA CONVERTER COMPLETE ---\n\n\n");
}

TEST(SolverV2, NegativeKindHasNoBlockAndFailsAtTheSecondCheckpoint) {
  Model m = every_v2_family();
  LoadStep none = make_load_step(-1, {{0.0, 1.0}}, {3});
  // The kind -1 step goes second, between the force and displacement steps. nLoadStep is raised so
  // that it still matches the list.
  m.load_steps.edit().insert(m.load_steps.edit().begin() + 1, none);
  m.nLoadStep += 1;
  Conversion run = convert_model(m);
  EXPECT_EQ(run.process.exit_status, 255);
  // Every block still numbered without a gap; links and VEL cards still
  // written; no END card.
  std::vector<std::string> expected = every_v2_family_deck();
  // NGLD counts the kind -1 step as well (5 + 1 = 6), although that step writes no block.
  expected[card_index(expected, "NGLD ")] = "NGLD " "    6";
  // Cutting at NBODY also drops BODY, CSURF and CBODY, so the deck ends right after the VEL cards.
  expected.erase(expected.begin() + static_cast<long>(card_index(expected, "NBODY")), expected.end());
  EXPECT_EQ(run.deck, cards(expected));
  EXPECT_EQ(run.log, kLogHead + kFlagsSet + kWrite1to3 + "WRITE 4 COMPLETE\n\n" + kWriteError + kFuncFailed);
}

TEST(SolverV2, AllSolidsRubber) {
  Model m = every_v2_family();
  // With all six solids rubber, CNTEL's first field drops from 4 to 0 and its fourth rises from 2
  // to 6. RUBB runs to 6, and solid 0's PROPT takes the rubber form instead of 1 1 9.
  m.nRubb = 6;
  std::string deck = convert_model(m).deck;
  EXPECT_NE(deck.find("CNTEL" "         0" "         1" "         1" "         6" "         1\r\n"),
            std::string::npos);
  EXPECT_EQ(deck.find("SOLID"), std::string::npos);
  EXPECT_NE(deck.find("RUBB " "         6"), std::string::npos);
  EXPECT_NE(deck.find("PROPT" "1" "1" "0" " " "4" "         1"), std::string::npos);
  EXPECT_EQ(deck.find("PROPT" "1" "1" "9"), std::string::npos);  // no ordinary solid PROPT
  EXPECT_NE(deck.find("END  \r\n"), std::string::npos);
}

TEST(SolverV2, RubberCountOutsideTheSolidsIsAnInvalidModel) {
  // -1 and 7 both lie outside 0..nSolid (6). Each one stops the run with status 255 before any
  // deck file exists.
  for (int32_t rubber : {-1, 7}) {
    Model m = every_v2_family();
    m.nRubb = rubber;
    Conversion run = convert_model(m);
    EXPECT_EQ(run.process.exit_status, 255);
    EXPECT_FALSE(run.deck_exists);
    // The counts line never reaches the log. The run reports the input as not being in .BINP
    // format instead.
    const std::string head = kLogHead.substr(0, kLogHead.find("   nNodes"));
    EXPECT_EQ(run.log, head + "\n### ERROR!! ###\nIN-NAME(m.binp) is not [.BINP] format !\n\n" + kFuncFailed);
  }
}

TEST(SolverV2, FailedTrussProptWritesNoTableAndEndsAtTheFirstCheckpoint) {
  TempDir dir;
  // write_solv2 reads its model from a file, so the model is saved first. save_model returning 1
  // counts as success.
  ASSERT_EQ(save_model(every_v2_family(), dir.file("m.binp").c_str()), 1);
  std::vector<std::string> full = every_v2_family_deck();
  const size_t truss_propt = card_index(full, "PROPT" "  12");
  RunOptions options;
  // fail_record numbers records from 1, as check_case uses it. The truss PROPT card at index i is
  // record i + 1, so that card and everything after it, the TRSTB tables included, are missing.
  options.deck.fail_record = static_cast<long>(truss_propt) + 1;
  RunLog log(dir.file("run.log"));
  EXPECT_EQ(write_solv2(dir.file("m.binp").c_str(), dir.file("out.inp").c_str(), log, options), -1);
  std::vector<std::string> expected(full.begin(), full.begin() + static_cast<long>(truss_propt));
  EXPECT_EQ(read_file(dir.file("out.inp")), cards(expected));
  // Called directly, write_solv2 logs from the converter start on. The data-check lines are
  // absent, and nothing follows the write error.
  const std::string head = kLogHead.substr(kLogHead.find("\n--- DATA CONVERTER START"));
  EXPECT_EQ(read_file(dir.file("run.log")),
            head + kFlagsSet + "WRITE 1 COMPLETE\n\nWRITE 2 COMPLETE\n\n" + kWriteError);
}

TEST(SolverV2, NoSolidsMeansNoPressureFaces) {
  Model m = every_v2_family();
  // Without solids there are no boundary faces, so the pressure steps count 0 faces. NLOAD 3 still
  // shows its 2 table rows and writes them.
  m.nSolid = 0;
  m.nRubb = 0;
  for (auto* v : {&m.solid_code1, &m.solid_code2, &m.solid_prop07}) v->clear();
  m.solid_nodes.clear();
  for (auto* v : {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04, &m.solid_prop05,
                  &m.solid_prop06, &m.solid_prop08, &m.solid_prop09, &m.solid_prop10, &m.solid_prop11,
                  &m.solid_prop12}) {
    v->clear();
  }
  Conversion run = convert_model(m);
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_NE(run.deck.find("NLOAD" "    3" "    2" "         0\r\nTBLLD"), std::string::npos);
  // Step 4 has no table and no faces, so NLOAD 5 follows straight after it.
  EXPECT_NE(run.deck.find("NLOAD" "    4" "    0" "         0\r\nNLOAD" "    5"), std::string::npos);
  EXPECT_EQ(run.deck.find("PRESS"), std::string::npos);
}

TEST(SolverV2, FullDeviceFailsTheRun) {
  // Writes to /dev/full fail for lack of space. The log reports the failure after WRITE 2.
  Conversion run = convert_model(every_v2_family(), "/dev/full");
  EXPECT_EQ(run.process.exit_status, 255);
  EXPECT_EQ(run.log, kLogHead + kFlagsSet + "WRITE 1 COMPLETE\n\nWRITE 2 COMPLETE\n\n" + kWriteError + kFuncFailed);
}

}  // namespace
}  // namespace mkdeck::test

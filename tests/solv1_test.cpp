// The V1 conversion end to end: a small model that uses every V1 card family,
// converted by the real program; the whole deck and the whole log are compared
// byte for byte with texts written from the card tables.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "model/header_check.h"
#include "model/model.h"
#include "model/model_file_writer.h"
#include "support/test_support.h"

namespace mkdeck::test {
namespace {

// Every run of this model that passes the check logs these lines first, even the cut file, whose
// format error follows straight after them; SOLVER-TYPE = V1 comes from solver_type 0.
const std::string kLogHead =
    "\n--- DATA CHECK START ---\n\n"
    "\n SOLVER-TYPE = V1\n\n"
    "\n--- DATA CHECK COMPLETE ---\n\n\n"
    "\n--- DATA CONVERTER START ---\n\n";
// The counts every_v1_family() gives: 4 nodes, 2 solids of which 1 is rubber, 1 shell. They are
// logged only once the model has been read, so the cut-file case has none.
const std::string kCounts = "   nNodes = 4\n\n   nSolid(nRubb) = 2(1)\n\n   nShell = 1\n\n";
// The full-device log ends with this message and then kFuncFailed, in that order.
const std::string kWriteError = "\n### ERROR!! ###\nOT-NAME is Write-Error !\n\n";
const std::string kFuncFailed = "\n### ERROR!! ###\n FUNC [write_solv1] failed\n\n";

// nPoint and nItem are taken from the sizes of `a` and `nodes`. All six value slots are
// zero-filled to one entry per node. values[item][v] then overwrites slot v of that item, so short
// rows and missing rows stay zero. For example, step(2, {0.0}, {1.0}, {0, 1, 2}, {{7.5f}}) leaves
// item_val1 = {7.5, 0, 0} and the other slots all zero. `values` may hold no more rows than nodes
// and no more than six values per row.
LoadStep step(int32_t kind, std::vector<double> a, std::vector<double> b, std::vector<int32_t> nodes,
              std::vector<std::vector<float>> values) {
  LoadStep s;
  s.kind = kind;
  s.nPoint = static_cast<int32_t>(a.size());
  s.point_a = a;
  s.point_b = b;
  s.nItem = static_cast<int32_t>(nodes.size());
  s.item_node = nodes;
  Array<float>* slots[] = {&s.item_val1, &s.item_val2, &s.item_val3,
                           &s.item_val4, &s.item_val5, &s.item_val6};
  // The slots must be sized before the loop below writes into them by index.
  for (size_t v = 0; v < 6; ++v) slots[v]->assign(nodes.size(), 0.0f);
  for (size_t item = 0; item < values.size(); ++item) {
    for (size_t v = 0; v < values[item].size(); ++v) slots[v]->edit()[item] = values[item][v];
  }
  return s;
}

// Four nodes, two solids (the second flagged rubber, which V1 ignores), one
// shell, one gap, four load steps (kinds 0, 1, 2, -1), two links, two bodies.
Model every_v1_family() {
  Model m;
  set_default_magic(m.magic);
  m.solver_type = 0;
  m.nNodes = 4;
  // Three floats per node. The float nearest -0.1 prints as -1.00000001E-01 on the fourth NODE
  // card.
  m.node_xyz = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 2.5f, 0.0f, 0.0f, 0.0f, -0.1f};
  m.nSolid = 2;
  m.nRubb = 1;
  m.solid_code1 = {1, 4};
  m.solid_code2 = {2, 5};
  // Node indices are zero-based, four per solid. The deck numbers from 1, so solid 2 is written as
  // nodes 2 3 4 1.
  m.solid_nodes = {0, 1, 2, 3, 1, 2, 3, 0};
  m.nShell = 1;
  m.shell_code1 = {7};
  m.shell_code2 = {8};
  m.shell_nodes = {0, 1, 2};
  m.shell_param = {0.25f};
  m.nGap = 1;
  m.gap_nodes = {0, 3};
  m.gap_param = {1.0e-3f};
  m.gap_vec = {0.0f, 0.0f, 1.0f};

  m.cntrl_i2 = 4;
  m.cntrl_i3 = 12;
  m.cntrl_e = 0.001;
  m.cntlp_i1 = 5;
  m.cntlp_i2 = 10;
  m.prplt_d1 = 1;
  m.prplt_d2 = 2;
  m.prplt_i = 100;
  m.prplt_r = 0.1;
  m.cntrl_i10 = 1000;
  m.cntrl_d1 = 1;
  m.cntrl_i8 = 50;
  m.cntr3_i7 = 7;
  m.cntr3_i8 = 8;
  m.cntrl_d2 = 2;
  m.cntrl_fa = 100;
  m.cntrl_fb = 3000.0;
  m.cntrl_e3 = 2.5f;
  m.cntrl_fc = 0.5f;
  m.cntr2_r = 1.5f;
  m.cntr2_i1 = 100;
  m.cntr2_i2 = 10;
  m.cntr2_i3 = 20;
  m.cntr2_i4 = 1000;
  m.cntr2_i5 = 1;  // not used by V1
  for (int k = 0; k < 6; ++k) m.cntr3_values[k] = k + 1;
  for (int k = 0; k < 13; ++k) m.prpl2_digits[k] = k % 2;
  m.prpl2_i = 5;
  m.restart_flag = 0;

  Array<float>* solid[] = {&m.solid_prop01, &m.solid_prop02, &m.solid_prop03, &m.solid_prop04,
                                 &m.solid_prop05, &m.solid_prop06, nullptr,         &m.solid_prop08,
                                 &m.solid_prop09, &m.solid_prop10, &m.solid_prop11, &m.solid_prop12};
  Array<float>* shell[] = {&m.shell_prop01, &m.shell_prop02, &m.shell_prop03, &m.shell_prop04,
                                 &m.shell_prop05, &m.shell_prop06, nullptr,         &m.shell_prop08,
                                 &m.shell_prop09, &m.shell_prop10, &m.shell_prop11, &m.shell_prop12};
  // Property k gets {k, -1000k} for the two solids and {0.5k} for the shell. Slot 7 is skipped
  // because it is filled from integers below. For example, solid_prop03 = {3, -3000} gives
  // -3.000E+03 in the second solid's PROPT card.
  for (int k = 1; k <= 12; ++k) {
    if (k == 7) continue;
    *solid[k - 1] = {static_cast<float>(k), -1000.0f * static_cast<float>(k)};
    *shell[k - 1] = {0.5f * static_cast<float>(k)};
  }
  // These third values appear in the PROPT cards beside the codes: 1 2 3 and 4 5 6 for the solids,
  // 7 8 9 for the shell.
  m.solid_prop07 = {3, 6};
  m.shell_prop07 = {9};
  m.gap_props = {1.0e6f, 2.0e6f, 3.0e6f};
  m.gap_prop4 = {0.3f};
  m.nTrussTable = 0;

  m.nKukan = 5;
  const double kukan[5] = {0.0, 0.1, 0.25, 1.5, 1.0e-5};
  // Entry 0 is (0.0, 1), and the expected KUKAN cards start at 0.1 with step 10, so only four of
  // the five entries are written. They go three to a card, and the second card is padded with 40
  // spaces.
  for (int k = 0; k < 5; ++k) m.kukan_value[k] = kukan[k], m.kukan_step[k] = k == 0 ? 1 : 10 * k;
  // NLOAD gives step number, point count, item count: 1 2 1, 2 0 2, 3 1 3, 4 0 1. In the expected
  // deck, kind 0 writes FORCE cards and the other kinds write DISP cards. Only the steps with
  // points write TBLLD cards.
  m.load_steps = {
      step(0, {0.0, 1.0}, {0.0, 100.0}, {1}, {{10.0f, -20.0f, 0.5f, 0.0f, 0.0f, 1.0e10f}}),
      step(1, {}, {}, {0, 3}, {{0.0f, 0.0f, 0.0f}, {1.5f, -2.0f, 0.25f}}),
      step(2, {0.0}, {1.0}, {0, 1, 2}, {{7.5f}}),
      step(-1, {}, {}, {3}, {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}}),
  };
  m.nLoadStep = 4;
  Link first, second;
  first.nNode = 2;
  first.link_nodes = {0, 3};
  // Degrees of freedom 1 to 3 set appear as 111000 on the PLNK cards.
  first.dof[0] = first.dof[1] = first.dof[2] = 1;
  second.dof[5] = 1;
  m.links = {first, second};
  m.nLink = 2;

  // A nonzero body_flag opens the block from SPLNK to the last CBODY.
  // NoBodyBlockAndNoBodiesEndAfterTheLinks relies on that span.
  m.body_flag = 1;
  m.nNodePair = 1;
  m.node_pairs = {3, 0};
  m.nBody = 2;
  m.bodies = {Body{7, 1, {0, 1, 2}}, Body{0, 0, {}}};
  m.nBodyPair = 1;
  m.body_pairs = {7, 0};
  m.body_pair_r1 = {0.5f};
  m.body_pair_r2 = {0.0f};
  return m;
}

// Zero in both 15-wide forms comes out the same, so one string serves for E15.8 and 1PE15.8.
const std::string kZero15 = " 0.00000000E+00";  // zero in E15.8 and 1PE15.8
const std::string kZero10 = " 0.000E+00";       // zero in 1PE10.3

// The deck of every_v1_family(), card by card from the card tables.
std::vector<std::string> every_v1_family_deck() {
  // The entries carry no line ending. The deck ends each card with CR LF, as the search string in
  // LongLoadTablesAreWrittenWhole shows.
  return {
      "TITLE QXv1.0 for OSTERVALE MODELER V11.0",
      "CNTND     " "         4",
      "NODE " "         1" + kZero15 + kZero15 + kZero15,
      "NODE " "         2" " 1.00000000E+00" + kZero15 + kZero15,
      "NODE " "         3" + kZero15 + " 2.50000000E+00" + kZero15,
      "NODE " "         4" + kZero15 + kZero15 + "-1.00000001E-01",
      "CNTEL" "         2" "         1" "         1",
      "SOLID" "         1" "         1" "         2" "         3" "         4" "    4",
      "SOLID" "         2" "         2" "         3" "         4" "         1" "    4",
      "SHELL" "         1" "         1" "         3" "         2" "    3" " 0.250E+00",
      "GAP  " "         1" "         1" "         4" " 1.00000005E-03" + kZero15 + kZero15 +
          " 1.00000000E+00",
      "CNTRL INIT" " 12" " 5" " 0.100E-02" " 0.100E-02" " 0.250E+01" "      1000" "      50"
      "               " "1" "1" "2" "     100." "     3000." "     0.500",
      "CNTR2" "     1.500" "  100" " 10" " 20" "1000",
      "CNTR3" "     " "    1" "    2" "    3" "    4" "    5" "    6" "    7" "    8",
      "PRPLT" "     " "1" "2" "   " "  100" " 0.10000000E+00",
      "PRPL2" "     " "0101010101010" "       " "  5",
      "CNTLP" "     " "    5" "   10",
      "CNTPR" "   " "0" "2" + kZero10 + kZero10 + kZero10 + kZero10 + kZero10 + kZero10,
      "PROPT" "1" " " "2" "3" "2" "         1" " 2.000E+00" " 1.000E+00" " 6.000E+00" " 3.000E+00"
      " 4.000E+00" " 5.000E+00" " 8.000E+00" " 9.000E+00" " 1.000E+01",
      "PROPT" "4" " " "5" "6" "2" "         2" "-2.000E+03" "-1.000E+03" "-6.000E+03" "-3.000E+03"
      "-4.000E+03" "-5.000E+03" "-8.000E+03" "-9.000E+03" "-1.000E+04",
      "PROPT" "7" " " "8" "9" "1" "         1" " 1.000E+00" " 5.000E-01" " 3.000E+00" " 1.500E+00"
      " 2.000E+00" " 2.500E+00" " 4.000E+00" " 4.500E+00" " 5.000E+00",
      "PROPT" "  " "0" " " "3" "         1" " 1.000E+06" " 2.000E+06" " 3.000E+06" " 3.000E-01",
      "KUKAN" "  0.1000000E+00" "        10" "  0.2500000E+00" "        20" "  0.1500000E+01"
      "        30" " ",
      "KUKAN" "  0.1000000E-04" "        40" + std::string(40, ' ') + " ",
      "NGLD " "    4",
      "NLOAD" "    1" "    2" "         1",
      "TBLLD" "  0.0000000E+00" "  0.0000000E+00",
      "TBLLD" "  0.1000000E+01" "  0.1000000E+03",
      "FORCE" "         2" " 0.10000000E+02" "-0.20000000E+02" " 0.50000000E+00" + kZero15 + kZero15 +
          " 0.10000000E+11",
      "NLOAD" "    2" "    0" "         2",
      "DISP " "         1" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "DISP " "         4" " 0.15000000E+01" "-0.20000000E+01" " 0.25000000E+00" + kZero15 + kZero15 +
          kZero15,
      "NLOAD" "    3" "    1" "         3",
      "TBLLD" "  0.0000000E+00" "  0.1000000E+01",
      "DISP " "         1" " 0.75000000E+01" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "DISP " "         2" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "DISP " "         3" + kZero15 + kZero15 + kZero15 + kZero15 + kZero15 + kZero15,
      "NLOAD" "    4" "    0" "         1",
      "DISP " "         4" " 0.10000000E+01" " 0.20000000E+01" " 0.30000000E+01" + kZero15 + kZero15 +
          kZero15,
      "NGLK " "    2",
      "NPLNK" "    1" "      2",
      "PLNK " "         1" "111000",
      "PLNK " "         4" "111000",
      "NPLNK" "    2" "      0",
      "SPLNK" "         1" "         4" "111000",
      "NBODY" "    2",
      "BODY " "    7" "         1",
      "CSURF" "         1" "         3" "         2",
      "BODY " "    0" "         0",
      "CBODY" "    7" "    0",
      "END  ",
  };
}

TEST(SolverV1, EveryCardFamily) {
  Conversion run = convert_model(every_v1_family());
  EXPECT_EQ(run.process.exit_status, 0);
  // The whole deck is compared byte for byte, so any change of width or order in one card family
  // fails here.
  EXPECT_EQ(run.deck, cards(every_v1_family_deck()));
  EXPECT_EQ(run.log, kLogHead + kCounts + "--- DATA CONVERTER COMPLETE ---\n\n\n");
}

// Both a positive and a negative restart_flag must select REST.
TEST(SolverV1, RestartModelWritesCntrlRest) {
  for (int32_t flag : {1, -1}) {
    Model m = every_v1_family();
    m.restart_flag = flag;
    std::vector<std::string> expected = every_v1_family_deck();
    // Index 11 is the CNTRL card: TITLE, CNTND, four NODE, CNTEL, two SOLID, SHELL and GAP come
    // before it. Only its first 10 characters change.
    expected[11].replace(0, 10, "CNTRL REST");
    Conversion run = convert_model(m);
    EXPECT_EQ(run.process.exit_status, 0);
    EXPECT_EQ(run.deck, cards(expected));
  }
}

TEST(SolverV1, NoBodyBlockAndNoBodiesEndAfterTheLinks) {
  // body_flag 0: nothing between the last link card and END. body_flag 1 with
  // no bodies: SPLNK, then END, even with body pairs.
  std::vector<std::string> full = every_v1_family_deck();
  // Index 44 counts the cards before SPLNK: 18 up to CNTPR, 4 PROPT, 2 KUKAN, 14 load cards and 6
  // link cards. A card added earlier in the deck moves it, which the assertion below catches.
  auto splnk = full.begin() + 44;
  ASSERT_EQ(splnk->substr(0, 5), "SPLNK");

  Model no_block = every_v1_family();
  no_block.body_flag = 0;
  // With body_flag 0 even SPLNK goes, so the deck runs up to the last NPLNK card and then END.
  std::vector<std::string> expected(full.begin(), splnk);
  expected.push_back("END  ");
  EXPECT_EQ(convert_model(no_block).deck, cards(expected));

  Model no_bodies = every_v1_family();
  no_bodies.nBody = 0;
  no_bodies.bodies.clear();
  // SPLNK is put back just before END. No NBODY card appears, although body_pairs and node_pairs
  // are still set.
  expected.insert(expected.end() - 1, *splnk);
  Conversion run = convert_model(no_bodies);
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_EQ(run.deck, cards(expected));
}

TEST(SolverV1, LongLoadTablesAreWrittenWhole) {
  Model m = every_v1_family();
  // The second step (kind 1) had no points before this.
  LoadStep& s = m.load_steps.edit()[1];
  s.nPoint = 15;
  s.point_a.assign(15, 0.5);
  s.point_b.assign(15, 2.0);
  std::string deck = convert_model(m).deck;
  const std::string tblld = "TBLLD" "  0.5000000E+00" "  0.2000000E+01\r\n";
  size_t found = 0;
  // No other card holds 0.5 and 2.0, so exactly 15 matches means every point was written once,
  // with none dropped or cut to a fixed card count.
  for (size_t at = deck.find(tblld); at != std::string::npos; at = deck.find(tblld, at + 1)) ++found;
  EXPECT_EQ(found, 15u);
  EXPECT_NE(deck.find("NLOAD" "    2" "   15" "         2"), std::string::npos);
}

TEST(SolverV1, FailurePaths) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;  // the model file; empty: none
    std::string out;
    std::string log_tail;
  };
  std::vector<uint8_t> good;
  // The bytes are encoded in the test, so every case reads the same model.
  ASSERT_EQ(encode_model(every_v1_family(), good), 1);
  // Dropping the last 3 bytes makes the file fail the format check before anything is counted, so
  // its log has no kCounts.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  const std::string not_binp = kLogHead + "\n### ERROR!! ###\nIN-NAME(m.binp) is not [.BINP] format !\n\n";
  std::vector<Case> cases = {
      {"cut file", cut, "out.inp", not_binp + kFuncFailed},
      {"missing directory", good, "no/such/dir/out.inp",
       kLogHead + kCounts + "\n### ERROR!! ###\nOT-NAME(no/such/dir/out.inp) is Open-Error !\n\n" + kFuncFailed},
      {"full device", good, "/dev/full", kLogHead + kCounts + kWriteError + kFuncFailed},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("m.binp"), c.bytes);
    ProcessResult r = run_mkdeck_program({"m.binp", c.out, "run.log"}, dir.path());
    // The program's -1 is seen here as the 8-bit exit status 255.
    EXPECT_EQ(r.exit_status, 255) << c.name;
    // The log is compared whole, so the error must come once and after the right stage: after the
    // counts for the open and write errors, before them for the cut file.
    EXPECT_EQ(read_file(dir.file("run.log")), c.log_tail) << c.name;
  }
}

}  // namespace
}  // namespace mkdeck::test

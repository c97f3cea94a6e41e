// binp deck info and binp deck vtk on decks that mkdeck writes, and on
// damaged ones (exit 2, with the line and the columns of the fault).

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "binp/binp_test_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::binp::test {
namespace {

using mkdeck::test::Conversion;
using mkdeck::test::TempDir;
using mkdeck::test::convert_model;
using mkdeck::test::write_file;

// Converts with mkdeck and returns the deck text. A failed conversion is recorded as a test
// failure, but its deck is still returned.
std::string deck_of(const Model& m) {
  const Conversion run = convert_model(m);
  EXPECT_EQ(run.process.exit_status, 0) << run.log;
  return run.deck;
}

// Splits on CR LF, as mkdeck ends every card. The line ends are not kept, so joined puts them back
// and rebuilds the same text.
std::vector<std::string> lines_of(const std::string& deck) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < deck.size();) {
    const size_t end = deck.find("\r\n", at);
    lines.push_back(deck.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// Returns the 0-based index of the nth line that starts with start; nth counts down on each match,
// so nth 3 gives the third. With no such line it records a failure and returns 0.
size_t index_of(const std::vector<std::string>& lines, const std::string& start, int nth = 1) {
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].compare(0, start.size(), start) == 0 && --nth == 0) return k;
  }
  ADD_FAILURE() << "no " << start;
  return 0;
}

TEST(DeckInfo, SampleDecksOfBothDialects) {
  TempDir dir;
  const std::string v1 = dir.file("v1.inp"), v2 = dir.file("v2.inp");
  write_file(v1, deck_of(mkdeck::test::sample_v1_model()));
  write_file(v2, deck_of(mkdeck::test::sample_v2_model()));

  const BinpRun one = binp({"deck", "info", v1});
  EXPECT_EQ(one.status, 0) << one.err;
  // Fragments of the info report for the V1 sample: its dialect and title, the END line, counts
  // per card family, the CNTRL and KUKAN values, and two load steps. Each must appear somewhere in
  // standard output.
  for (const char* expected :
       {"dialect   V1 (TITLE \" QXv1.0 for OSTERVALE MODELER V11.0\")", "complete  yes (END on line ",
        "  nodes           NODE                     8          8           3",
        "  gap_propt       PROPT kind 3             2          2",
        "  CNTRL   restart_flag 0  cntrl_i3 12  cntrl_i2_plus_1 5  cntrl_e 0.001",
        "KUKAN     3 pairs (value, steps): (0.5, 10), (0.75, 15), (1, 20)",
        "     1  FORCE       2       2  (0, 0) .. (1, 1000)   six per node, nodes 5 6",
        "     5  DISP        2       1  (0, 0) .. (3, 0.25)   three per node, nodes 4",
        "does not fit  0 fields"}) {
    EXPECT_NE(one.out.find(expected), std::string::npos) << expected << "\n" << one.out;
  }

  const BinpRun two = binp({"deck", "info", v2});
  EXPECT_EQ(two.status, 0) << two.err;
  for (const char* expected : {"dialect   V2", "  rubbers         RUBB                     2          2",
                               "  truss_points    truss table point        5          5",
                               "     3  PRESS       2       2  (0, 0) .. (1, 4)      pressure 4.5",
                               "     4  DIRFC       2       2  (0, 0) .. (1, 1)      dir 1 3, magnitudes, nodes 9 12",
                               "groups    3 (VEL cards)"}) {
    EXPECT_NE(two.out.find(expected), std::string::npos) << expected << "\n" << two.out;
  }
}

TEST(DeckInfo, FieldsThatDoNotFitAreCountedAndPlaced) {
  Model m = mkdeck::test::sample_v2_model();
  // A code of 12 needs two digits in a one-column field (column 6 of the PROPT kind 2 card). Info
  // still exits 0 but counts the field and names its place.
  m.solid_code1.edit()[1] = 12;  // one column
  TempDir dir;
  write_file(dir.file("d.inp"), deck_of(m));
  const BinpRun run = binp({"deck", "info", dir.file("d.inp")});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("does not fit  1 field (first: line "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", columns 6-6, PROPT kind 2 card, field code1)"), std::string::npos) << run.out;
}

// The damaged decks of the reader's own tests, through the program: exit 2
// and the line and columns on standard error.
TEST(DeckInfo, DamagedDecksExitTwoWithLineAndColumns) {
  const std::string deck = deck_of(mkdeck::test::sample_v2_model());
  const std::vector<std::string> lines = lines_of(deck);
  struct Case {
    const char* name;
    std::string bytes;
    std::string where;  // "line N, column(s) ..."
  };
  std::vector<Case> cases;
  {
    std::vector<std::string> l = lines;
    // The deck is cut 30 characters into the SHELL card, with no line end. The reader reports
    // column 31, where the card runs out; lines are numbered from 1, hence k + 1.
    const size_t k = index_of(l, "SHELL");
    std::string cut;
    for (size_t j = 0; j < k; ++j) cut += l[j] + "\r\n";
    cases.push_back({"cut mid-card", cut + l[k].substr(0, 30), "line " + std::to_string(k + 1) + ", column 31"});
  }
  {
    std::vector<std::string> l = lines;
    const size_t k = index_of(l, "NODE ", 3);
    // Index 40 is column 41, inside the 31-45 field of the third NODE card, so the fault names the
    // whole field rather than the one column.
    l[k][40] = 'Q';
    cases.push_back({"a digit turned into a letter", joined(l), "line " + std::to_string(k + 1) + ", columns 31-45"});
  }
  {
    std::vector<std::string> l = lines;
    // With PRPL2 gone, the fault is reported at the CNTLP card's line in the shortened deck, on
    // its name in columns 1-5.
    l.erase(l.begin() + static_cast<std::ptrdiff_t>(index_of(l, "PRPL2")));
    cases.push_back({"a card dropped", joined(l), "line " + std::to_string(index_of(l, "CNTLP") + 1) + ", columns 1-5"});
  }
  {
    std::vector<std::string> l = lines;
    // Drops the last line, END; the fault falls on the line after the end, where END is due.
    l.pop_back();
    cases.push_back({"END missing", joined(l), "line " + std::to_string(l.size() + 1) + ", columns 1-5"});
  }
  {
    std::string s = deck;
    const size_t at = s.find("\r\nCNTEL");
    // Removes the CR that ends the line before CNTEL. That line's 1-based number equals CNTEL's
    // 0-based index in the unchanged lines. The bare LF is reported at column 61, just past that
    // card's text.
    s.erase(at, 1);
    cases.push_back({"CR LF missing", s, "line " + std::to_string(index_of(lines, "CNTEL")) + ", column 61"});
  }
  {
    std::vector<std::string> l = lines;
    const size_t k = index_of(l, "FORCE");
    // One character past the card's end: column 106 is reported.
    l[k] += "0";
    cases.push_back({"a line too long", joined(l), "line " + std::to_string(k + 1) + ", column 106"});
  }
  {
    // Told on the count's own card, not as a card too many after it.
    std::vector<std::string> l = lines;
    l[1].replace(10, 10, "       -12");
    cases.push_back({"a negative count", joined(l),
                     "line 2, columns 11-20: CNTND card, field count: the count -12 is negative, so no NODE card is "
                     "due, yet one follows on line 3"});
  }
  {
    std::string s;
    // Every card is ended by a bare CR, so the first fault is on the TITLE card at column 41,
    // after its 40 columns.
    for (const std::string& card : lines) s += card + "\r";
    cases.push_back({"CR line ends", s,
                     "line 1, column 41: TITLE card: the record ends with a carriage return without line feed"});
  }
  TempDir dir;
  // Each damaged deck goes through three commands, with diff given the same file twice. Every one
  // must exit 2 and print the file name, then the line and columns. bad.inp is overwritten for
  // each case.
  for (const Case& c : cases) {
    write_file(dir.file("bad.inp"), c.bytes);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"deck", "info", dir.file("bad.inp")},
          std::vector<std::string>{"deck", "vtk", dir.file("bad.inp"), dir.file("bad.vtu")},
          std::vector<std::string>{"diff", dir.file("bad.inp"), dir.file("bad.inp")}}) {
      const BinpRun run = binp_program(args);
      EXPECT_EQ(run.status, 2) << c.name << " " << args[1] << "\n" << run.err;
      EXPECT_NE(run.err.find(dir.file("bad.inp") + ": " + c.where), std::string::npos)
          << c.name << " " << args[1] << ": " << run.err << "\nwanted " << c.where;
    }
    // A failed vtk run must leave no output file. Since no case may create bad.vtu, one check
    // after each case covers every case.
    EXPECT_FALSE(mkdeck::test::file_exists(dir.file("bad.vtu"))) << c.name;
  }
}

// The deck of a failed run: info shows what it holds and exits 2; vtk and
// diff take it with --incomplete.
TEST(DeckInfo, IncompleteDeck) {
  std::vector<std::string> l = lines_of(deck_of(mkdeck::test::sample_v1_model()));
  // Keeps the deck up to and including the NGLD card, so NGLD is on line l.size() and the first
  // NLOAD card is due on the line after it.
  l.resize(index_of(l, "NGLD ") + 1);
  TempDir dir;
  write_file(dir.file("part.inp"), joined(l));
  const BinpRun info = binp({"deck", "info", dir.file("part.inp")});
  EXPECT_EQ(info.status, 2);
  EXPECT_NE(info.out.find("complete  no: line " + std::to_string(l.size() + 1) + ", columns 1-5: NLOAD card: "
                          "the deck ends before its END card (an incomplete run): NLOAD card 1 of 5 (NGLD on line " +
                          std::to_string(l.size()) + " announces 5) is due"),
            std::string::npos)
      << info.out;
  // Even when incomplete, info reports the cards it read before the end.
  EXPECT_NE(info.out.find("  nodes           NODE                     8"), std::string::npos) << info.out;
  EXPECT_EQ(binp({"deck", "vtk", dir.file("part.inp"), dir.file("p.vtu")}).status, 2);
  // Without --incomplete vtk refuses the deck; with it vtk exits 0 and notes the missing part on
  // standard error.
  const BinpRun vtk = binp({"deck", "vtk", dir.file("part.inp"), dir.file("p.vtu"), "--incomplete"});
  EXPECT_EQ(vtk.status, 0) << vtk.err;
  EXPECT_NE(vtk.err.find("binp: note: "), std::string::npos);
  EXPECT_EQ(binp({"diff", dir.file("part.inp"), dir.file("part.inp"), "--incomplete"}).status, 0);
}

// A deck as a hand edits it: read as the solver reads it, and each field it
// reads otherwise than its text suggests named in a warning (exit 1).
TEST(DeckInfo, FieldsReadOtherwiseThanWrittenAreWarned) {
  std::vector<std::string> l = lines_of(deck_of(mkdeck::test::sample_v2_model()));
  const size_t node2 = index_of(l, "NODE ", 2);
  // Columns 16-30 (0-based 15, width 15) hold x. With no decimal point, 1PE15.8 takes the digits
  // as having 8 decimals: 1 × 10^-8 × 10^5 = 0.001.
  l[node2].replace(15, 15, "1E5            ");  // no point: 1PE15.8 implies 8 decimals
  const size_t node3 = index_of(l, "NODE ", 3);
  // A D exponent is read as written, 12.5, so it draws no warning and only one field is counted.
  l[node3].replace(15, 15, "   1.25D+01    ");  // a D exponent, as written
  TempDir dir;
  write_file(dir.file("hand.inp"), joined(l));
  const BinpRun run = binp({"deck", "info", dir.file("hand.inp")});
  // A field that is read otherwise than written gives exit 1, with the report on standard output
  // and exactly one warning line on standard error.
  EXPECT_EQ(run.status, 1);
  const std::string line = "line " + std::to_string(node2 + 1) + ", columns 16-30";
  EXPECT_NE(run.out.find("read otherwise than written  1 field (first: " + line + ", NODE card, field x)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "binp: warning: " + dir.file("hand.inp") + ": " + line +
                         ": NODE card, field x: the solver reads \"1E5            \" as 0.001: no decimal point, so "
                         "1PE15.8 implies 8 decimals\n");
}

TEST(DeckCommands, UsageErrors) {
  // Missing or extra operands, an unknown subcommand or option, --rtol with no value or a negative
  // one, and --max 1.5: each must exit 2 with a message.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"deck"}, {"deck", "info"}, {"deck", "frob", "x"}, {"deck", "vtk", "a"},
        {"deck", "info", "a", "b"}, {"diff", "a"}, {"diff", "a", "b", "c"}, {"diff", "a", "b", "--rtol"},
        {"diff", "a", "b", "--rtol", "-1"}, {"diff", "a", "b", "--max", "1.5"}, {"diff", "a", "b", "--frob"}}) {
    const BinpRun run = binp(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_FALSE(run.err.empty());
  }
  // An unreadable path also exits 2, and the message names the path.
  const BinpRun missing = binp({"deck", "info", "/nonexistent/deck.inp"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/deck.inp: cannot open"), std::string::npos) << missing.err;
}

// deck vtk writes what VTK's reader takes: the counts, the cell arrays, the
// point data and the field data of the sample's loads, named as binp vtk
// names them.
TEST(DeckVtk, ReadByVtk) {
  const std::string python = vtk_python();
  // The check needs the vtk Python module, so the test is skipped where no such Python is found.
  if (python.empty()) GTEST_SKIP() << "no Python with vtk";
  TempDir dir;
  const Model m = mkdeck::test::sample_v2_model();
  write_file(dir.file("v2.inp"), deck_of(m));
  // The fourth load step, DIRFC, appears as step 4 in the array names. Its dir values are taken
  // from the model, so the expected line follows the sample.
  const LoadStep dirfc = m.load_steps.at(3);
  const std::string dir_text = std::to_string(dirfc.dir[0]) + " " + std::to_string(dirfc.dir[1]);
  const BinpRun run = binp({"deck", "vtk", dir.file("v2.inp"), dir.file("v2.vtu")});
  ASSERT_EQ(run.status, 0) << run.err;
  // binp prints 18 elements, while VTK's reader below counts 38 cells, so the grid holds 20 cells
  // besides the elements.
  EXPECT_NE(run.out.find(": 12 points, 18 elements, "), std::string::npos) << run.out;
  // The script prints the point and cell counts and the sorted cell, point and field array names.
  // Then it prints the integer sum of the pressure array, the component count of force_step_1, two
  // single force values and the two dir components.
  write_file(dir.file("read.py"), R"(import sys, vtk
r = vtk.vtkXMLUnstructuredGridReader()
r.SetFileName(sys.argv[1])
r.Update()
g = r.GetOutput()
cd, pd, fd = g.GetCellData(), g.GetPointData(), g.GetFieldData()
names = sorted(cd.GetArrayName(i) for i in range(cd.GetNumberOfArrays()))
points = sorted(pd.GetArrayName(i) for i in range(pd.GetNumberOfArrays()))
fields = sorted(fd.GetArrayName(i) for i in range(fd.GetNumberOfArrays()))
press = cd.GetArray("pressure_step_3")
force = pd.GetArray("force_step_1")
force46 = pd.GetArray("force_step_1_values_4_6")
dir = fd.GetArray("directional_force_step_4_dir")
print(g.GetNumberOfPoints(), g.GetNumberOfCells(), " ".join(names), "|", " ".join(points), "|", " ".join(fields))
print(int(sum(press.GetValue(i) for i in range(press.GetNumberOfTuples()))),
      force.GetNumberOfComponents(), force.GetComponent(2, 0), force46.GetComponent(2, 2),
      int(dir.GetComponent(0, 0)), int(dir.GetComponent(0, 1)))
)");
  std::string out;
  ASSERT_EQ(run_command(python + " " + dir.file("read.py") + " " + dir.file("v2.vtu"), out), 0) << out;
  EXPECT_EQ(out,
            "12 38 boundary_triangle element_kind element_number group pressure_step_3 propt_code1 propt_code2 "
            "rubber | directional_force_step_4 displacement_step_2 force_step_1 force_step_1_values_4_6 node_number "
            "nodes_step_1 nodes_step_2 nodes_step_4 | directional_force_step_4_dir\n"
            "2 3 1.125 6.125 " + dir_text + "\n");
}

}  // namespace
}  // namespace mkdeck::binp::test

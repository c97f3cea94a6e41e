// binp's help, from one table of its commands: the overview (`binp --help`),
// one page per command (`binp CMD --help`, `binp help CMD`), the man page
// binp(1) (docs/man/binp.1 is its output), and the version. A command whose
// row names its runner is run from here too, so that such a command is one
// row of the table and nothing else.

#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "mkdeck_version.h"
#include "tools/binp/binp.h"
#include "tools/binp/box.h"

namespace mkdeck::binp {
namespace {

// One exit status and what it means for one command. exit_list skips an entry whose meaning is
// nullptr, so that status appears in neither the help page, the overview nor the man page.
struct ExitStatus {
  int status;
  const char* meaning;  // nullptr: the command never exits with `status`
};

using Runner = int (*)(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

// Everything the help and the man page say about one command. In
// `description`, paragraphs are separated by an empty line and `text` in
// backquotes is a literal (bold in the man page).
struct Command {
  // May hold a blank ("deck info"). names() lets a help request for the first word match every
  // such command, while run_listed compares args[0] with the whole name, so a runner is reached
  // only for a one-word name.
  const char* name;      // "info", "deck vtk"
  // Split at single blanks by roff_operands: brackets stay roman, a word starting with '-' is made
  // bold, and any other word is made italic.
  const char* operands;  // "FILE", "DECK OUT.vtu [--incomplete]"
  // Filled from kSummaryColumn by write_overview, wrapping back to the same column when it passes
  // kWidth.
  const char* summary;   // one line of `binp --help`
  // Each entry ends with a newline, so write_page's extra '\n' leaves a blank line. The man page
  // turns each line into one roff line and each empty line into .IP.
  const char* description;
  // Positional only for readability: exit_list prints each entry's own status number, in array
  // order.
  ExitStatus exits[3];  // 0, 1 and 2, in order
  // run_listed dispatches a command that has a runner, passing the operands after its name, so
  // this table is then its whole registration.
  Runner run;           // nullptr: the dispatcher (commands.cpp) runs it
};

// Order here is the order of the overview, the man page's SYNOPSIS and COMMANDS, the pages printed
// for a shared prefix ("deck" gives deck info, then deck vtk), and the search for a runner.
constexpr Command kCommands[] = {
    {"info", "FILE", "counts, block layout, load steps, links, groups",
     "Describes a model file: its dialect, every count, where each block of the\n"
     "file starts and how many bytes it takes, then the truss tables, load steps,\n"
     "links, element groups, bodies, node pairs and body pairs. Records are\n"
     "numbered from 1 in file order, as the deck numbers them; node indices are\n"
     "printed as the file holds them, from 0 (the deck prints them plus 1).\n",
     {{0, "done"}, {1, nullptr}, {2, "not a valid model file, or failed"}},
     nullptr},
    {"check", "FILE", "what mkdeck will do with FILE",
     "Tells what `mkdeck FILE DECK` will do with the model file. For a file that\n"
     "mkdeck rejects: one line naming the first problem exactly (the byte offset,\n"
     "the field, and why), then one `mkdeck:` line per message mkdeck logs,\n"
     "quoted like a C string. For a file it converts: one `warning:` line for\n"
     "everything it accepts but an exporter almost certainly did not mean, then\n"
     "one line saying the file is valid.\n"
     "\n"
     "The warnings: node indices outside the node range; nRubb outside 0..nSolid;\n"
     "group members outside their element range; coordinates that are NaN or\n"
     "infinite; negative element counts and nKukan; a deck that will have no\n"
     "KUKAN card (nKukan 0 or 1); control values that are all zero; load steps\n"
     "that select nothing (no item, every item node out of range, or a V2\n"
     "pressure step whose items hold the three nodes of no boundary triangle);\n"
     "inverted solids (a negative volume in the node order of the deck);\n"
     "degenerate solids (a zero volume or a repeated node); shells with a\n"
     "repeated node; nodes that no element uses; trailing bytes after the last\n"
     "field. Each mesh finding gives its count and the first few element or node\n"
     "numbers. Element numbers count from 1, as in the deck; node indices from 0,\n"
     "as in the file, unless a line says \"node N\" (1-based, as in the deck).\n",
     {{0, "mkdeck converts FILE"}, {1, "converts with warnings"}, {2, "mkdeck fails on it"}},
     nullptr},
    {"dump", "FILE", "the whole model as JSON on standard output",
     "Writes the whole model as JSON on standard output: one object per block of\n"
     "the file, the fields the file holds in file order, reals written so that\n"
     "they read back bit for bit. `binp build` is its inverse. Node and element\n"
     "indices are 0-based, as in the file.\n",
     {{0, "done"}, {1, nullptr}, {2, "not a valid model file, or failed"}},
     nullptr},
    {"build", "JSON OUT", "the model file that JSON describes",
     "Writes the model file that JSON describes (`-` reads standard input).\n"
     "Counts left out follow from the arrays they count, fields left out are\n"
     "zeros; an unknown or repeated field, or nesting deeper than 256 levels, is\n"
     "an error. A regular file OUT is written under a temporary name beside it\n"
     "and renamed into place when complete; a device or a pipe is written\n"
     "directly. When OUT is where standard output goes (such as /dev/stdout), the\n"
     "`wrote` line goes to standard error. Damaged files can be built on purpose:\n"
     "a note then says what is wrong with the file.\n",
     {{0, "done"}, {1, "the file written is not a valid model file"}, {2, "failed"}},
     nullptr},
    {"vtk", "FILE OUT.vtu", "mesh, boundary triangles and loads for ParaView",
     "Writes the mesh as a VTK XML UnstructuredGrid file for ParaView: the\n"
     "elements, the boundary triangles of the solid mesh as the V2 deck finds\n"
     "them, cell data (element kind and 1-based number, rubber, group, PROPT\n"
     "codes, the faces each pressure step selects) and point data (node_number,\n"
     "1-based; for each load step the nodes it names and its forces,\n"
     "displacements or directional-force magnitudes). OUT.vtu is written as\n"
     "`build` writes OUT.\n",
     {{0, "done"}, {1, "cells left out"}, {2, "not a valid model file, or failed"}},
     nullptr},
    {"layout", "[FILE]", "the file format; with FILE, where each field lies",
     "Without FILE: the model file format, block by block and record by record,\n"
     "from the one description of it that mkdeck's loader and writer follow:\n"
     "every field with its type, count, the condition under which the file holds\n"
     "it, its meaning and the deck cards and columns it lands in, as Markdown\n"
     "(docs/format.md is this text). With FILE: every block, record and field\n"
     "FILE holds, at its byte offset, with its size.\n",
     {{0, "done"}, {1, nullptr}, {2, "not a valid model file, or failed"}},
     nullptr},
    {"box", "N OUT [--v1]", "a model of N x N x N cubes, every card family",
     "Writes a model file to try the tools on, of any size: a box of N x N x N\n"
     "cubes, each cut into six 4-node solids: (N+1)^3 nodes, 6 N^3 solids, a\n"
     "model file of about 77 bytes and a deck of about 187 bytes per solid for a\n"
     "large N (N = 100: 6 000 000 solids, 460 MB and 1.1 GB). N is 1 to 700;\n"
     "the model is built whole in memory (about 1.3 times the file's size)\n"
     "before it is written. V2 unless --v1 is given.\n"
     "\n"
     "Every card family of the dialect gets cards: the last row of cubes (6 N\n"
     "solids) is rubber (RUBB cards in V2, SOLID in V1); two shells per cube\n"
     "face on the bottom; N gaps along a bottom edge (six-node in V2); in V2 N\n"
     "trusses along a top edge and two truss tables; every control card; four\n"
     "KUKAN values; four load steps: a force on two corners, the\n"
     "bottom held (DISP), a pressure on the top (PRESS) and a directional force\n"
     "along the top edge (DIRFC), the last two DISP cards in V1, as V1 writes\n"
     "any step of kind 2 or 3; one link of three nodes; in V2 two element\n"
     "groups with velocities (VEL); two bodies, the bottom shells and an empty\n"
     "one, with one body pair. Properties vary from element to element in a\n"
     "short cycle. OUT is written as `build` writes it. N = 2 gives the bundled\n"
     "examples (examples/EXEC.BINP; with --v1, examples/v1/EXEC.BINP).\n",
     {{0, "done"}, {1, nullptr}, {2, "failed"}},
     run_box},
    {"import", "MESH OUT.BINP [OPTION...]", "a gmsh or meshio mesh made into a model file",
     "Makes a model file of a mesh file: a .msh file read by gmsh itself\n"
     "(python3-gmsh), any other format meshio reads by meshio. The model file is\n"
     "byte for byte the one `binp.from_gmsh` or `binp.from_meshio` with the same\n"
     "options saves (docs/python.md); it is written as `build` writes, never over\n"
     "MESH. It runs Debian's /usr/bin/python3 with the binp module found beside\n"
     "this program.\n"
     "\n"
     "The mesh's tetrahedra become the solids. SET names a physical group by its\n"
     "name, its tag (digits) or DIM:TAG, or a point or cell set by its name.\n"
     "`--pressure SET=VALUE` makes a pressure step on the set's nodes;\n"
     "`--displacement SET=X,Y,Z[,RX,RY,RZ]` and `--fix SET` (0,0,0) a prescribed\n"
     "displacement step; each may be repeated, and the steps come in the order\n"
     "given, pressures first. `--split` cuts hexahedra, wedges and pyramids into\n"
     "tetrahedra and reduces second-order cells to their corners (without it such\n"
     "a mesh is refused). `--shells SET` makes the set's triangles shells\n"
     "(`--all-shells`: every triangle). `--solid FIELD=VALUE` and\n"
     "`--shell FIELD=VALUE` give every element the same value of a field\n"
     "(`--solid solid_prop01=2.1e5`); `--rubber N` makes the last N solids\n"
     "rubber; `--dialect V1|V2` (V2 unless given); `--reader gmsh|meshio`\n"
     "chooses the reader.\n"
     "\n"
     "A pressure set on which the V2 deck will not load exactly the set's faces\n"
     "(faces of a neighbouring surface whose corners all lie on the set, nodes\n"
     "inside the mesh as in a volume group) gets a warning with the counts.\n"
     "\n"
     "The status is the one the import itself reports: an interpreter that ends\n"
     "otherwise (a crash, a library that exits) fails, and binp says how it\n"
     "ended. An interrupt sent to binp reaches the interpreter, and binp ends as\n"
     "the interpreter ended.\n",
     {{0, "written"}, {1, "written, with warnings"}, {2, "refused, or the interpreter ended before the import did"}},
     run_import},
    {"deck info", "DECK", "a deck read back: dialect, END, cards, steps",
     "Reads a solver deck back, V1 or V2 (the dialect from its TITLE card), card\n"
     "by card and field by field by their columns, and prints the dialect,\n"
     "whether the deck is complete (its last card END), the count of every card\n"
     "family and the load steps with their kinds and items. A deck that is not\n"
     "whole fails with the line, columns, card and field; a deck that ends\n"
     "before its END card is described as far as it goes, then fails. Each\n"
     "field that the solver reads otherwise than its text suggests (a blank\n"
     "read as 0, an exponent without E, a value beyond the solver's reals) is\n"
     "a warning on standard error, with its line and columns.\n",
     {{0, "a complete deck"},
      {1, "fields the solver reads otherwise than their text"},
      {2, "a deck not read whole or without END, or failed"}},
     nullptr},
    {"deck vtk", "DECK OUT.vtu [--incomplete]", "a deck's mesh, cell arrays and loads for ParaView",
     "Writes the mesh of a solver deck read back (as `deck info` reads it) as\n"
     "`binp vtk` writes a model's, with the cell arrays the deck holds and point\n"
     "data for the loads of each step. A deck that is not whole fails with the\n"
     "line, columns, card and field; --incomplete reads a deck that ends before\n"
     "its END card as far as it goes.\n",
     {{0, "done"}, {1, "cells, items or PRESS faces left out"}, {2, "a deck not read, or failed"}},
     nullptr},
    {"diff", "A B [--rtol R] [--atol A] [--max N] [--incomplete]", "two decks compared entity by entity",
     "Compares two solver decks entity by entity (node 123's coordinates, solid\n"
     "77's nodes and PROPT values, the set of PRESS faces of step 2, each\n"
     "control field): first a summary per card family (entities added, removed,\n"
     "changed, the largest change), then the first differences of each family\n"
     "(--max N, default 10). Numbers are equal when they print alike, or within\n"
     "--rtol / --atol. --incomplete compares decks that end before their END\n"
     "card as far as they go.\n",
     {{0, "the decks agree"}, {1, "they differ"}, {2, "a deck not read, or failed"}},
     nullptr},
};

// Where the summaries of `binp --help` start, and its width.
constexpr size_t kSummaryColumn = 31;
// write_filled wraps before a word that would pass this column; a single word longer than the line
// is not broken and overruns it.
constexpr size_t kWidth = 80;

// The name and operands as typed, e.g. "binp deck vtk DECK OUT.vtu [--incomplete]". Used by the
// help page and the overview; the man page builds its own from roff and roff_operands.
std::string synopsis(const Command& c) {
  std::string s = "binp ";
  s += c.name;
  s += ' ';
  s += c.operands;
  return s;
}

// "0 done; 2 an error".
std::string exit_list(const Command& c) {
  // For info's row ({0, "done"}, {1, nullptr}, {2, "not a valid model file, or failed"}) this
  // gives "0 done; 2 not a valid model file, or failed". The nullptr entry is skipped, and the
  // separator goes only between kept entries.
  std::string s;
  for (const ExitStatus& e : c.exits) {
    if (e.meaning == nullptr) continue;
    if (!s.empty()) s += "; ";
    s += std::to_string(e.status);
    s += ' ';
    s += e.meaning;
  }
  return s;
}


// `name` is `prefix` or starts with it and a blank ("deck" names "deck info").
bool names(std::string_view name, std::string_view prefix) {
  // The blank check keeps a partial word from matching. "deck" matches "deck info" (the next
  // character is a blank), "dec" does not (the next character is 'k'), and "info" does not match
  // "deck info", since the prefix is compared from the start.
  return name == prefix || (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
                            name[prefix.size()] == ' ');
}

// `line` followed by `text`, filled to kWidth columns; further lines start
// after `hang` blanks.
void write_filled(std::string line, std::string_view text, size_t hang, std::ostream& out) {
  // The first word always goes onto `line` right after the given prefix, with no blank before it,
  // even if that passes kWidth, so a padded synopsis is never left alone on a line by the wrap.
  bool fresh = true;  // no word on `line` yet
  size_t at = 0;
  while (at < text.size()) {
    // Words are split at each single blank. When no blank is left the word runs to the end, and at
    // = end + 1 then passes text.size(), ending the loop; empty text prints `line` alone.
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // Wrap when a blank and the word would pass kWidth. With a 76-character line and a 4-character
    // word, 76 + 1 + 4 = 81 > 80, so the line is written and the word starts a new one after
    // `hang` blanks.
    if (!fresh && line.size() + 1 + word.size() > kWidth) {
      out << line << '\n';
      line.assign(hang, ' ');
    } else if (!fresh) {
      line += ' ';
    }
    line += word;
    fresh = false;
    at = end + 1;
  }
  out << line << '\n';
}

// Every description ends with a newline, so the extra '\n' leaves one blank line before the
// exit-status line, which is filled with no hang.
void write_page(const Command& c, std::ostream& out) {
  out << "usage: " << synopsis(c) << "\n\n" << c.description << '\n';
  write_filled("", "Exit status: " + exit_list(c) + ".", 0, out);
}

// Both spellings count wherever run_listed looks for a help request.
bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// --- roff ------------------------------------------------------------------

// Plain text as roff: backslashes and minus signs escaped, `literals` in
// bold, a control character at the start of a line made literal.
std::string roff(std::string_view text) {
  // Backquote pairs toggle between \fB and \fR, and the bold state is per call, so a literal must
  // close within the string passed in (one description line in write_roff_description). A '.' or
  // '\'' that starts a line gets \& in front so roff does not read the line as a request.
  // line_start is tested before it is updated, so it refers to the preceding character.
  std::string r;
  bool bold = false;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) r += "\\&";
    line_start = c == '\n';
    if (c == '`') {
      r += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '\\') {
      // \e prints a literal backslash; a bare backslash would start a roff escape.
      r += "\\e";
    } else if (c == '-') {
      // Each '-' becomes \-, roff's minus sign, so options such as --help print as typed rather
      // than as hyphens.
      r += "\\-";
    } else {
      r += c;
    }
  }
  return r;
}

// Operands as roff: options bold, metavariables italic, brackets roman.
std::string roff_operands(std::string_view operands) {
  // Traced on "A B [--rtol R]": "\fIA\fR \fIB\fR [\fB\-\-rtol\fR \fIR\fR]". Leading brackets are
  // emitted before the font change, and trailing ones are collected in `close` and emitted after
  // \fR, so brackets stay roman.
  std::string r;
  size_t at = 0;
  while (at < operands.size()) {
    size_t end = operands.find(' ', at);
    if (end == std::string_view::npos) end = operands.size();
    std::string_view word = operands.substr(at, end - at);
    if (!r.empty()) r += ' ';
    std::string close;
    while (!word.empty() && word.front() == '[') r += '[', word.remove_prefix(1);
    while (!word.empty() && word.back() == ']') close += ']', word.remove_suffix(1);
    // The font is chosen after the brackets are stripped, so "[--incomplete]" is judged by its
    // '-'.
    r += word.front() == '-' ? "\\fB" : "\\fI";
    r += roff(word);
    r += "\\fR";
    r += close;
    at = end + 1;
  }
  return r;
}

// A description: its paragraphs as indented paragraphs of the item.
void write_roff_description(std::string_view text, std::ostream& out) {
  // Each source line becomes one roff input line, and roff refills the text. An empty line, the
  // paragraph separator in the table, becomes .IP, a new paragraph at the indent of the enclosing
  // .TP item.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    out << (line.empty() ? std::string(".IP") : roff(line)) << '\n';
    at = end + 1;
  }
}

// .TH gives the page name, section 1, an empty date field, the source and the manual; .nh turns
// hyphenation off and .ad l sets left adjustment. The SYNOPSIS lines of the commands follow it.
constexpr const char* kManHead =
    ".TH BINP 1 \"\" \"mkdeck\" \"User Commands\"\n"
    ".nh\n"
    ".ad l\n"
    ".SH NAME\n"
    "binp \\- look into, check, dump, build, make and view mkdeck model files, and read solver decks back\n"
    ".SH SYNOPSIS\n";

constexpr const char* kManDescription =
    ".B binp\n"
    "\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n"
    ".br\n"
    ".B binp help\n"
    ".I COMMAND\n"
    ".br\n"
    ".BR binp \" [\" \\-\\-help \" | \" \\-\\-version ]\n"
    ".SH DESCRIPTION\n"
    ".B binp\n"
    "reads model files (\\fB.BINP\\fR) with the loader and surface extraction of\n"
    ".BR mkdeck (1)\n"
    "itself, so it sees a file exactly as the converter does, and reads the\n"
    "solver decks that mkdeck writes back, card by card and field by field.\n"
    "A model file may be a regular file or a stream (a pipe, a device); each is\n"
    "read once, its header first.\n"
    "Nothing that\n"
    ".B binp\n"
    "writes is ever read back, so an output may be a file, a device, a FIFO or a\n"
    "pipe.\n"
    ".PP\n"
    "Each command below ends with its exit statuses.\n"
    "Every command exits 2 on a usage error (the usage then goes to standard\n"
    "error) and when a write fails, a write to standard output included.\n"
    ".SH COMMANDS\n";

// The sections after COMMANDS, written last. EXIT STATUS states the statuses in general, while
// each command's entry gives the meaning for that command.
constexpr const char* kManTail =
    ".SH NUMBERING\n"
    "Node and element references in the model file, and in\n"
    ".B binp dump\n"
    "and\n"
    ".BR \"binp build\" ,\n"
    "count from 0.\n"
    "The deck prints them plus 1.\n"
    ".B binp info\n"
    "labels each column as 0\\-based (file) or 1\\-based (deck);\n"
    ".B binp check\n"
    "gives node indices as the file holds them (0\\-based, \"node index\") and element,\n"
    "record and node numbers counted from 1 (\"solid 3\", \"load step 2\", \"node 27\").\n"
    ".SH EXIT STATUS\n"
    ".TP\n"
    ".B 0\n"
    "Done.\n"
    ".TP\n"
    ".B 1\n"
    "Done, with warnings or differences.\n"
    ".TP\n"
    ".B 2\n"
    "Failed: a usage error, an input that is not valid, or any other failure,\n"
    "such as a write to standard output that fails.\n"
    ".PP\n"
    "The entry of each command under COMMANDS says what each status means for\n"
    "it.\n"
    ".SH EXAMPLES\n"
    ".nf\n"
    "binp check EXEC.BINP\n"
    "binp dump EXEC.BINP > model.json\n"
    "binp build model.json copy.binp\n"
    "binp build model.json /dev/stdout | binp check /dev/stdin\n"
    "binp vtk EXEC.BINP model.vtu\n"
    "binp layout EXEC.BINP\n"
    "binp box 100 box.binp && mkdeck box.binp box.inp\n"
    "binp deck info box.inp\n"
    "binp diff old.inp box.inp\n"
    ".fi\n"
    ".SH SEE ALSO\n"
    ".BR mkdeck (1)\n";

}  // namespace

// Each command takes a synopsis line padded to kSummaryColumn, then its summary filled from there,
// then an exit line at the same column whose wrapped lines hang five further, under the text after
// "exit ".
void write_overview(std::ostream& out) {
  bool first = true;
  for (const Command& c : kCommands) {
    std::string line = first ? "usage: " : "       ";
    first = false;
    line += synopsis(c);
    // Keeps at least two blanks before the summary. "usage: binp info FILE" (21 + 2 <= 31) shares
    // its line, while "       binp deck vtk DECK OUT.vtu [--incomplete]" is written alone and its
    // summary starts on the next line.
    if (line.size() + 2 > kSummaryColumn) {
      out << line << '\n';
      line.clear();
    }
    // Pads the synopsis to the column, or turns a cleared line into 31 blanks.
    line.resize(kSummaryColumn, ' ');
    write_filled(line, c.summary, kSummaryColumn, out);
    write_filled(std::string(kSummaryColumn, ' '), "exit " + exit_list(c), kSummaryColumn + 5, out);
  }
  // These lines are aligned by hand: 7 blanks plus "binp CMD --help" plus 9 blanks puts the text
  // at column 31, so a change to kSummaryColumn must be made here too.
  out << "       binp CMD --help         more about one command (also: binp help CMD)\n"
         "       binp --version\n"
         "\n"
         "Every command exits 2 on a usage error and when a write fails. See binp(1).\n";
}

// Prints the page of every command that names() matches, in table order, with a blank line between
// pages. Returns false when none matched, in which case nothing has been written.
bool write_command_help(const std::string& command, std::ostream& out) {
  bool found = false;
  for (const Command& c : kCommands) {
    if (!names(c.name, command)) continue;
    if (found) out << '\n';
    write_page(c, out);
    found = true;
  }
  return found;
}

// MKDECK_VERSION is spliced in by string-literal concatenation, so it has to expand to a string
// literal.
void write_version(std::ostream& out) { out << "binp " MKDECK_VERSION "\n"; }

// Makes two passes over the table. The first writes one synopsis line per command (bold name, roff
// operands), separated by .br. The second writes, under COMMANDS, a .TP item per command with its
// description paragraphs and an .IP paragraph for its exit statuses.
void write_man_page(std::ostream& out) {
  out << kManHead;
  for (const Command& c : kCommands) {
    out << "\\fBbinp " << roff(c.name) << "\\fR " << roff_operands(c.operands) << "\n.br\n";
  }
  out << kManDescription;
  for (const Command& c : kCommands) {
    out << ".TP\n\\fB" << roff(c.name) << "\\fR " << roff_operands(c.operands) << '\n';
    write_roff_description(c.description, out);
    out << ".IP\nExit status: " << roff(exit_list(c)) << ".\n";
  }
  out << kManTail;
}

// Handles the forms the table can answer: the overview and version, a command's help page, and a
// command with a runner; anything else returns kNotListed so the caller dispatches it. For
// example, "binp help deck" prints both deck pages and "binp deck info --help" prints one.
int run_listed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const size_t n = args.size();
  if (n == 1 && (args[0] == "help" || is_help(args[0]))) {
    write_overview(out);
    // finish_output flushes and turns a failed write into kExitFailure.
    return finish_output(kExitOk, out, err);
  }
  if (n == 1 && args[0] == "--version") {
    write_version(out);
    return finish_output(kExitOk, out, err);
  }
  // binp CMD --help, binp CMD SUB --help, binp help CMD, binp help CMD SUB.
  std::string asked;
  // Only two or three arguments can name a help page; with three, the two words name a sub-command
  // such as "deck vtk".
  if (n >= 2 && n <= 3 && args[0] == "help") {
    asked = n == 2 ? args[1] : args[1] + ' ' + args[2];
  } else if (n >= 2 && n <= 3 && is_help(args[n - 1])) {
    asked = n == 2 ? args[0] : args[0] + ' ' + args[1];
  }
  if (!asked.empty()) {
    // The page is built in memory first so that `out` is left untouched when no command matches
    // and the caller gets kNotListed.
    std::ostringstream page;
    if (write_command_help(asked, page)) {
      out << page.str();
      return finish_output(kExitOk, out, err);
    }
    return kNotListed;
  }
  for (const Command& c : kCommands) {
    // n == 0 is tested before args[0] is read; a command without a runner is left to the caller.
    if (c.run == nullptr || n == 0 || args[0] != c.name) continue;
    // The runner gets the operands after the name: "binp box 2 out.binp" calls run_box with {"2",
    // "out.binp"}, and its status is returned as is.
    return c.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  }
  return kNotListed;
}

}  // namespace mkdeck::binp

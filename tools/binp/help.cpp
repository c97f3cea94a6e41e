// binp's help: the usage of every command, one page per command
// (`binp CMD --help`, `binp help CMD`), and the version.

#include <ostream>
#include <string>

#include "mkdeck_version.h"
#include "tools/binp/binp.h"

namespace mkdeck::binp {
namespace {

struct CommandHelp {
  const char* command;
  const char* text;
};

constexpr CommandHelp kHelp[] = {
    {"info",
     "usage: binp info FILE\n"
     "\n"
     "Describes a model file: its dialect, every count, where each block of the\n"
     "file starts and how many bytes it takes, then the truss tables, load steps,\n"
     "links, element groups, bodies, node pairs and body pairs. Records are\n"
     "numbered from 1 in file order, as the deck numbers them; node indices are\n"
     "printed as the file holds them, from 0 (the deck prints them plus 1).\n"
     "\n"
     "Exit status: 0, or 2 when FILE is not a valid model file.\n"},
    {"check",
     "usage: binp check FILE\n"
     "\n"
     "Tells what `mkdeck FILE DECK` will do with the model file. For a file that\n"
     "mkdeck rejects: one line naming the first problem exactly (the byte offset,\n"
     "the field, and why), then one `mkdeck:` line per message mkdeck logs. For a\n"
     "file it converts: one `warning:` line for everything it accepts but an\n"
     "exporter almost certainly did not mean (node indices out of range, a deck\n"
     "without KUKAN card, control values all zero, load steps that select\n"
     "nothing, inverted or degenerate solids, shells with a repeated node, nodes\n"
     "no element uses, ...), then one line saying the file is valid.\n"
     "Element numbers count from 1, as in the deck; node indices from 0, as in\n"
     "the file, unless a line says \"node N\" (1-based, as in the deck).\n"
     "\n"
     "Exit status: 0 converts, 1 converts with warnings, 2 mkdeck fails.\n"},
    {"dump",
     "usage: binp dump FILE\n"
     "\n"
     "Writes the whole model as JSON on standard output: one object per block of\n"
     "the file, the fields the file holds in file order, reals written so that\n"
     "they read back bit for bit. `binp build` is its inverse. Node and element\n"
     "indices are 0-based, as in the file.\n"
     "\n"
     "Exit status: 0, or 2 when FILE is not a valid model file.\n"},
    {"build",
     "usage: binp build JSON OUT\n"
     "\n"
     "Writes the model file that JSON describes (`-` reads standard input). Counts\n"
     "left out follow from the arrays they count, fields left out are zeros; an\n"
     "unknown or repeated field is an error. OUT may be a file (written under a\n"
     "temporary name and put in place when complete), a device or a pipe\n"
     "(/dev/stdout: the `wrote` line then goes to standard error).\n"
     "\n"
     "Exit status: 0; 1 when the file written is not a valid model file (damaged\n"
     "files can be built on purpose; a note says what is wrong); 2 on failure.\n"},
    {"vtk",
     "usage: binp vtk FILE OUT.vtu\n"
     "\n"
     "Writes the mesh as a VTK XML UnstructuredGrid file for ParaView: the\n"
     "elements, the boundary triangles of the solid mesh as the V2 deck finds\n"
     "them, cell data (element kind and 1-based number, rubber, group, PROPT\n"
     "codes, the faces each pressure step selects) and point data (node_number,\n"
     "1-based; for each load step the nodes it names and its forces,\n"
     "displacements or directional-force magnitudes).\n"
     "\n"
     "Exit status: 0; 1 when cells were left out for node indices out of range;\n"
     "2 on failure.\n"},
    {"layout",
     "usage: binp layout [FILE]\n"
     "\n"
     "Without FILE: the model file format, block by block and record by record,\n"
     "from the one description of it that mkdeck's loader and writer follow:\n"
     "every field with its type, count, the condition under which the file holds\n"
     "it, its meaning and the deck cards and columns it lands in (docs/format.md\n"
     "is this text). With FILE: every block, record and field FILE holds, at its\n"
     "byte offset, with its size.\n"
     "\n"
     "Exit status: 0, or 2 when FILE is not a valid model file.\n"},
    {"deck",
     "usage: binp deck info DECK\n"
     "       binp deck vtk DECK OUT.vtu [--incomplete]\n"
     "\n"
     "Reads a solver deck back, V1 or V2 (the dialect from its TITLE card), card\n"
     "by card and field by field by their columns. `info` prints the dialect,\n"
     "whether the deck is complete (its last card END), the count of every card\n"
     "family and the load steps with their kinds and items. `vtk` writes the\n"
     "deck's mesh as `binp vtk` writes a model's, with the cell arrays the deck\n"
     "holds and point data for the loads of each step. A deck that is not\n"
     "whole fails with the line, columns, card and field; --incomplete reads a\n"
     "deck that ends before its END card as far as it goes.\n"
     "\n"
     "Exit status: 0; 2 on a deck that cannot be read (info: also one without\n"
     "END).\n"},
    {"diff",
     "usage: binp diff A B [--rtol R] [--atol A] [--max N] [--incomplete]\n"
     "\n"
     "Compares two solver decks entity by entity (node 123's coordinates, solid\n"
     "77's nodes and PROPT values, the set of PRESS faces of step 2, each\n"
     "control field): first a summary per card family (entities added, removed,\n"
     "changed, the largest change), then the first differences of each family\n"
     "(--max N, default 10). Numbers are equal when they print alike, or within\n"
     "--rtol / --atol.\n"
     "\n"
     "Exit status: 0 the decks agree, 1 they differ, 2 on an error.\n"},
};

}  // namespace

bool write_command_help(const std::string& command, std::ostream& out) {
  for (const CommandHelp& h : kHelp) {
    if (command == h.command) {
      out << h.text;
      return true;
    }
  }
  return false;
}

void write_version(std::ostream& out) { out << "binp " MKDECK_VERSION "\n"; }

}  // namespace mkdeck::binp

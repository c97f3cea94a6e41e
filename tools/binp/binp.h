// binp: a companion tool for model files. It reads them with the converter's
// own loader and surface extraction, so it sees a file exactly as mkdeck does.
//
//   binp info FILE           counts, block layout, load steps, links, groups, bodies
//   binp check FILE          first problem of an invalid file, warnings otherwise
//   binp dump FILE           the whole model as JSON on standard output
//   binp build JSON OUT      the model file that a JSON dump describes
//   binp vtk FILE OUT.vtu    the mesh, surface and pressure loads for ParaView
//   binp layout [FILE]       the format, from its description; each field's offset in FILE
//   binp box N OUT [--v1]    a box model of N x N x N cubes (box.h)
//   binp deck info|vtk ...   a solver deck read back (deck_commands.h)
//   binp diff A B            two decks compared entity by entity (diff.h)
//   binp --help, binp CMD --help, binp help CMD, binp --version
//
// help.cpp holds the table of the commands that the help, the man page and
// the commands it runs itself are made from.
//
// Exit status (exit_status.h): 0 done; 1 done with warnings (check: valid with
// warnings; vtk: cells left out); 2 usage error, invalid model file or
// failure.
//
// The commands are binp's own library (binp_lib, with the JSON of dump and
// build, which needs nlohmann-json); what they find and write comes from the
// inspection library beneath them (binp_inspect: check.h, mesh_quality.h,
// diff.h, output_file.h, written_file.h, vtk_writer.h, deck_commands.h's
// write_deck_vtu, layout.h), which the Python module shares and which needs
// no JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/model.h"
#include "tools/binp/check.h"
#include "tools/binp/exit_status.h"
#include "tools/binp/mesh_quality.h"

namespace mkdeck::binp {

// The whole command; `args` without the program name.
int run_binp(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

void write_usage(std::ostream& out);
// `binp --help`: every command with its operands, what it does and its exit
// statuses.
void write_overview(std::ostream& out);
// The help of one command (`binp CMD --help`; "deck" gives the page of each
// deck command); false for an unknown command.
bool write_command_help(const std::string& command, std::ostream& out);
// "binp VERSION".
void write_version(std::ostream& out);
// The man page binp(1), in roff (docs/man/binp.1).
void write_man_page(std::ostream& out);

// What run_listed answers for a command line it leaves to the dispatcher.
inline constexpr int kNotListed = -1;
// The command lines the table of commands answers: --help and --version, the
// help of a command, and the commands whose runner the table names. The exit
// status, or kNotListed.
int run_listed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int run_info(const std::string& path, std::ostream& out, std::ostream& err);
int run_check(const std::string& path, std::ostream& out, std::ostream& err);
int run_dump(const std::string& path, std::ostream& out, std::ostream& err);
// JSON "-" reads standard input.
int run_build(const std::string& json_path, const std::string& out_path, std::ostream& out, std::ostream& err);
int run_vtk(const std::string& path, const std::string& out_path, std::ostream& out, std::ostream& err);
// `path` nullptr: the format (write_layout); else where each field of the file lies.
int run_layout(const std::string* path, std::ostream& out, std::ostream& err);
// `binp import MESH OUT [options]`: runs the Python module's import command
// (import_command.cpp); returns only when it cannot be run.
int run_import(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err);
// The format of the model file from its description, as Markdown (docs/format.md).
void write_layout(std::ostream& out);

// The text of `binp info` for a loaded model.
void write_info(const Model& m, const LoadReport& report, const std::string& path, std::ostream& out);

}  // namespace mkdeck::binp

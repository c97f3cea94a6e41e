// binp's subcommands: each loads the model file with the converter's loader,
// reports what it found and returns the exit status.

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include "base/codes.h"
#include "model/model_file_writer.h"
#include "tools/binp/binp.h"
#include "tools/binp/deck_commands.h"
#include "tools/binp/diff.h"
#include "tools/binp/json_model.h"
#include "tools/binp/output_file.h"
#include "tools/binp/text.h"
#include "tools/binp/vtk_writer.h"
#include "tools/binp/written_file.h"

namespace mkdeck::binp {
namespace {

// Releases the model on every way out of a subcommand.
struct LoadedModel {
  Model model;
  LoadReport report;
  LoadedModel() { init_model(model); }
  ~LoadedModel() { release_model(model); }
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
};

// Loads for a subcommand that needs a valid model; says why not on `err`.
bool load_valid(const std::string& path, LoadedModel& lm, std::ostream& err) {
  if (load_for_tool(path, lm.model, lm.report) == 1) return true;
  err << "binp: " << path << ": " << (lm.report.result == 0 ? "" : "invalid: ") << lm.report.problem << '\n';
  return false;
}

}  // namespace

// A usage error's text: the overview of `binp --help`, from the table of
// commands (help.cpp).
void write_usage(std::ostream& out) { write_overview(out); }

int run_info(const std::string& path, std::ostream& out, std::ostream& err) {
  LoadedModel lm;
  if (!load_valid(path, lm, err)) return kExitFailure;
  write_info(lm.model, lm.report, path, out);
  return finish_output(kExitOk, out, err);
}

int run_check(const std::string& path, std::ostream& out, std::ostream& err) {
  LoadedModel lm;
  load_for_tool(path, lm.model, lm.report);
  return write_check(path, lm.model, lm.report, nullptr, out, err);
}

int run_dump(const std::string& path, std::ostream& out, std::ostream& err) {
  LoadedModel lm;
  if (!load_valid(path, lm, err)) return kExitFailure;
  write_model_json(lm.model, out);
  if (finish_output(kExitOk, out, err) != kExitOk) return kExitFailure;
  if (lm.report.trailing_bytes > 0) {
    err << "binp: note: the dump leaves out "
        << counted(lm.report.trailing_bytes, "trailing byte", "trailing bytes") << " after the last field (from byte "
        << lm.report.used_bytes << ")\n";
  }
  return kExitOk;
}

int run_build(const std::string& json_path, const std::string& out_path, std::ostream& out, std::ostream& err) {
  // The output may not be the JSON it is made from (refused before the read).
  const InputFile input = input_file(json_path);
  std::string error;
  if (check_not_an_input(out_path, {&input, 1}, error) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  LoadedModel lm;
  int read = -1;
  if (json_path == "-") {
    read = read_model_json_file(stdin, lm.model, error);
  } else {
    std::FILE* in = std::fopen(json_path.c_str(), "rb");
    if (in == nullptr) {
      err << "binp: cannot open " << json_path << '\n';
      return kExitFailure;
    }
    std::vector<char> buffer(size_t{1} << 20);
    std::setvbuf(in, buffer.data(), _IOFBF, buffer.size());
    read = read_model_json_file(in, lm.model, error);
    std::fclose(in);
  }
  if (read != 1) {
    err << "binp: " << json_path << ": " << error << '\n';
    return kExitFailure;
  }
  // Written as it goes (under a temporary name until it is complete), and
  // never read back: what the loader will say of it is decided from the model.
  std::vector<char> buffer(size_t{1} << 20);  // outlives the file's stream
  OutputFile file;
  if (file.open(out_path, error, {&input, 1}) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  std::setvbuf(file.file(), buffer.data(), _IOFBF, buffer.size());
  const WrittenFileCheck written_file = check_written_file(lm.model);
  errno = 0;
  const bool written = write_model_file(lm.model, file.file()) == 1;
  const int why = errno;  // of the write that failed
  release_model(lm.model);
  if ((!written ? file.fail(why, error) : file.commit(error)) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  // Say so when the file written is one the converter will not take (files
  // damaged on purpose are built this way too).
  if (!written_file.valid) {
    err << "binp: note: " << out_path << " is not a valid model file: " << written_file.problem << '\n';
    return finish_output(kExitWarnings, out, err);
  }
  std::ostream& report = file.to_standard_output() ? err : out;
  report << "wrote " << out_path << " (" << counted(written_file.size, "byte", "bytes") << ")\n";
  return finish_output(kExitOk, out, err);
}

int run_vtk(const std::string& path, const std::string& out_path, std::ostream& out, std::ostream& err) {
  // The output may not be the model file it is made from (refused before the
  // load, and again when the file is opened).
  const InputFile input = input_file(path);
  std::string error;
  if (check_not_an_input(out_path, {&input, 1}, error) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  LoadedModel lm;
  if (!load_valid(path, lm, err)) return kExitFailure;
  VtuSummary summary;
  if (write_model_vtu(lm.model, out_path, {&input, 1}, summary, error) != 1) {
    err << "binp: " << error << '\n';
    return kExitFailure;
  }
  std::ostream& report = summary.to_standard_output ? err : out;
  report << "wrote " << out_path << ": " << counted(summary.points, "point", "points") << ", "
      << counted(summary.cells - summary.faces, "element", "elements") << ", "
      << counted(summary.faces, "boundary triangle", "boundary triangles") << ", "
      << counted(summary.pressure_steps, "pressure step", "pressure steps") << '\n';
  if (summary.skipped_cells > 0) {
    err << "binp: warning: " << counted(summary.skipped_cells, "cell", "cells")
        << " left out for node indices outside the node range\n";
    return finish_output(kExitWarnings, out, err);
  }
  return finish_output(kExitOk, out, err);
}

int run_binp(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // --help, --version, every command's help and the commands the table runs.
  if (const int status = run_listed(args, out, err); status != kNotListed) return status;
  if (args.size() >= 2 && args[0] == "help") {  // the help of a command there is not
    err << "binp: unknown command \"" << args[1] << "\"\n";
    write_usage(err);
    return kExitFailure;
  }
  const std::string command = args.empty() ? "" : args[0];
  const size_t operands = args.empty() ? 0 : args.size() - 1;
  if (command == "info" && operands == 1) return run_info(args[1], out, err);
  if (command == "check" && operands == 1) return run_check(args[1], out, err);
  if (command == "dump" && operands == 1) return run_dump(args[1], out, err);
  if (command == "build" && operands == 2) return run_build(args[1], args[2], out, err);
  if (command == "vtk" && operands == 2) return run_vtk(args[1], args[2], out, err);
  if (command == "layout" && operands <= 1) return run_layout(operands == 1 ? &args[1] : nullptr, out, err);
  if (command == "deck") return run_deck(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  if (command == "diff") return run_diff(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  if (!command.empty() && command != "info" && command != "check" && command != "dump" && command != "build" &&
      command != "vtk" && command != "layout") {
    err << "binp: unknown command \"" << command << "\"\n";
  }
  write_usage(err);
  return kExitFailure;
}

}  // namespace mkdeck::binp

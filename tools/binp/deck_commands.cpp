// The command lines of binp's deck commands: `binp deck info|vtk` and
// `binp diff`. What they run is in deck_info.cpp (deck info) and, in the
// inspection library, deck_vtk.cpp (deck vtk) and diff.cpp (the comparison);
// a command line they do not take is answered with binp's usage (help.cpp).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/binp/binp.h"
#include "tools/binp/deck_commands.h"
#include "tools/binp/deck_text.h"
#include "tools/binp/diff.h"

namespace mkdeck::binp {

int run_deck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string sub = args.empty() ? "" : args[0];
  std::vector<std::string> operands;
  bool incomplete = false;
  for (size_t k = 1; k < args.size(); ++k) {
    if (args[k] == "--incomplete") {
      incomplete = true;
    } else {
      operands.push_back(args[k]);
    }
  }
  if (sub == "info" && operands.size() == 1 && !incomplete) return run_deck_info(operands[0], out, err);
  if (sub == "vtk" && operands.size() == 2) return run_deck_vtk(operands[0], operands[1], incomplete, out, err);
  if (!sub.empty() && sub != "info" && sub != "vtk") err << "binp: unknown deck command \"" << sub << "\"\n";
  write_usage(err);
  return kExitFailure;
}

int run_diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DiffOptions options;
  std::vector<std::string> paths;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    auto number = [&](double& value) {
      if (k + 1 >= args.size()) return false;
      std::istringstream in(args[++k]);
      in >> value;
      return !in.fail() && in.eof() && value >= 0 && std::isfinite(value);
    };
    if (arg == "--rtol" || arg == "--atol") {
      double v = 0;
      if (!number(v)) {
        err << "binp: " << arg << " takes a number of 0 or more\n";
        return kExitFailure;
      }
      (arg == "--rtol" ? options.rtol : options.atol) = v;
    } else if (arg == "--max") {
      double v = 0;
      if (!number(v) || v != std::floor(v)) {
        err << "binp: --max takes a whole number of 0 or more\n";
        return kExitFailure;
      }
      options.max_listed = static_cast<int64_t>(std::min(v, 1e15));
    } else if (arg == "--incomplete") {
      options.allow_incomplete = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      err << "binp: diff: unknown option " << arg << '\n';
      write_usage(err);
      return kExitFailure;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) {
    write_usage(err);
    return kExitFailure;
  }
  // The differences listed go to their lines as they are found, whatever
  // --max asks for.
  DifferenceLines lines;
  options.lines = &lines;
  DeckDiff diff;
  DiffFailure error;
  if (diff_decks(paths[0], paths[1], options, diff, error) != 1) {
    err << "binp: " << error.text << '\n';
    return kExitFailure;
  }
  write_read_notes(paths[0], diff.a.notes, err);
  write_read_notes(paths[1], diff.b.notes, err);
  write_diff(diff, paths[0], paths[1], out, &lines);
  if (!lines.error().empty()) {
    err << "binp: " << lines.error() << '\n';
    return kExitFailure;
  }
  return finish_output(diff.differ() ? kExitWarnings : kExitOk, out, err);
}

}  // namespace mkdeck::binp

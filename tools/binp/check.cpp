#include "tools/binp/check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <string>

#include "convert/conversion_check.h"
#include "convert/pipeline_common.h"
#include "driver/run_log.h"
#include "model/load_diagnostic.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// The int32 stored at `offset` in the file, to name the value that a count
// check rejected; false when it cannot be read.
bool stored_int32(const std::string& path, int64_t offset, int32_t& value) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char b[4];
  const bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4;
  std::fclose(f);
  if (!ok) return false;
  const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  value = static_cast<int32_t>(u);
  return true;
}

// The first bytes of the file as quoted text, for a bad magic.
std::string stored_magic(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  char b[6];
  const size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  return quoted_bytes(b, n);
}

std::string describe_failure(const std::string& path, const LoadDiagnostic& d) {
  std::string text = "byte " + std::to_string(d.offset) + ", " + d.field + ": " + d.reason;
  if (d.reason == "cut short") {
    text += ": needs " + std::to_string(d.bytes_needed) + " bytes, " + std::to_string(d.bytes_left) +
            " left";
  } else if (d.reason == "negative count") {
    int32_t value = 0;
    if (stored_int32(path, d.offset, value) && value < 0) {
      text += ' ';
      text += std::to_string(value);
    }
  } else if (d.reason == "bad magic") {
    text += ": starts with " + stored_magic(path) + ", not \"EXE100\"";
  }
  return text;
}

// "outside 0..7", or "but there are no nodes" for an empty range.
std::string index_range(int32_t count, const char* things) {
  if (count > 0) return "outside 0.." + std::to_string(count - 1);
  return std::string("but there are no ") + things;
}

// One line for an array of indices that must lie in 0..limit-1: how many do
// not, and the first of them with the element (unit, `per` indices each) it
// belongs to. Nothing when all are in range.
void scan_indices(std::vector<std::string>& out, const std::string& array, const Array<int32_t>& v,
                  int32_t limit, size_t per, const char* unit, const char* what, const char* what_plural,
                  const std::string& range) {
  int64_t bad = 0;
  size_t first = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] < 0 || v[i] >= limit) {
      if (bad++ == 0) first = i;
    }
  }
  if (bad == 0) return;
  out.push_back(array + ": " + counted(bad, what, what_plural) + " " + range + " (first: " +
                std::to_string(v[first]) + ", " + unit + " " + std::to_string(first / per + 1) + ")");
}

void scan_nodes(std::vector<std::string>& out, const std::string& array, const Array<int32_t>& v,
                int32_t nodes, size_t per, const char* unit) {
  scan_indices(out, array, v, nodes, per, unit, "node index", "node indices", index_range(nodes, "nodes"));
}

void negative_count(std::vector<std::string>& out, const char* name, int32_t count, const char* means) {
  if (count < 0) out.push_back(std::string(name) + " " + std::to_string(count) + " is negative: " + means);
}

// The driver's messages (driver/driver.cpp): its check of the header and its
// word after a failed pipeline.
constexpr const char* kDriverNotExist = "\n### ERROR!! ###\nIN-NAME(%s) is not exist !\n";
constexpr const char* kDriverNotBinp = "\n### ERROR!! ###\nIN-NAME(%s) is not [.BINP] format !\n";
constexpr const char* kDriverNoSolverType = "\n### ERROR!! ###\nIN-NAME(%s) is Read-Error(solver_type) !\n";
constexpr const char* kDriverUnknownType = "\n### ERROR!! ###\n SOLVER-TYPE = UNKNOWN\n";
constexpr const char* kDriverSolv1Failed = "\n### ERROR!! ###\n FUNC [write_solv1] failed\n";
constexpr const char* kDriverSolv2Failed = "\n### ERROR!! ###\n FUNC [write_solv2] failed\n";

// The driver's check of the first 12 bytes, read as the driver reads them.
struct HeaderRead {
  bool opened = false;
  bool magic = false;        // 8 bytes read, the first 6 "EXE100"
  bool solver_type = false;  // 4 more bytes read
  int32_t type = 0;
};

HeaderRead read_header(const std::string& path) {
  HeaderRead h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return h;
  h.opened = true;
  unsigned char magic[8];
  if (std::fread(magic, 1, 8, f) == 8 && std::memcmp(magic, "EXE100", 6) == 0) {
    h.magic = true;
    unsigned char word[4];
    if (std::fread(word, 1, 4, f) == 4) {
      h.solver_type = true;
      const uint32_t bits = uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 |
                            uint32_t{word[3]} << 24;
      h.type = static_cast<int32_t>(bits);
    }
  }
  std::fclose(f);
  return h;
}

std::string model_fault_reason(const ModelFault& fault, const Model& m) {
  switch (fault.kind) {
    case ModelFaultKind::kRubberOutsideSolids:
      return "nRubb " + std::to_string(fault.value) + " is outside 0.." + std::to_string(m.nSolid) +
             " (nSolid): " + fault.rule;
    case ModelFaultKind::kLoadStepKind:
      return "load step " + std::to_string(fault.load_step) + " has kind " + std::to_string(fault.value) +
             ": " + fault.rule;
    case ModelFaultKind::kNone:
      break;
  }
  return "";
}

}  // namespace

ConversionForecast forecast_conversion(const std::string& path, const Model& model, const LoadReport& report) {
  ConversionForecast f;
  const HeaderRead header = read_header(path);
  auto failed = [&](ConversionForecast::Stage stage, std::string reason, const char* message) {
    f.stage = stage;
    f.reason = std::move(reason);
    f.messages.push_back(compose(message, path));
  };
  if (!header.opened) {
    failed(ConversionForecast::kCannotOpen, "cannot open", kDriverNotExist);
    return f;
  }
  // The loader's account names the same first problem for a short file or a
  // bad magic; a file it could not read at all is named as such.
  const std::string problem = report.result == 1 ? "" : report.problem;
  if (!header.magic) {
    failed(ConversionForecast::kHeader, problem.empty() ? "not a model file" : problem, kDriverNotBinp);
    return f;
  }
  if (!header.solver_type) {
    failed(ConversionForecast::kHeader, problem.empty() ? "solver_type cut short" : problem, kDriverNoSolverType);
    return f;
  }
  if (header.type != 0 && header.type != 1) {
    failed(ConversionForecast::kDialect,
           "byte 8, solver_type: " + std::to_string(header.type) + " is neither 0 (V1) nor 1 (V2)",
           kDriverUnknownType);
    return f;
  }
  const char* pipeline_failed = header.type == 0 ? kDriverSolv1Failed : kDriverSolv2Failed;
  if (report.result != 1) {
    failed(ConversionForecast::kLoad, problem, kNotBinpFormat);
    f.messages.push_back(pipeline_failed);
    return f;
  }
  const ModelFault fault = first_model_fault(model, header.type);
  if (fault.kind != ModelFaultKind::kNone) {
    failed(ConversionForecast::kModel, model_fault_reason(fault, model), fault.message);
    f.messages.push_back(pipeline_failed);
  }
  return f;
}

int load_for_tool(const std::string& path, Model& model, LoadReport& report) {
  report = LoadReport{};
  init_model(model);
  LoadDiagnostic& diag = report.diag;
  report.result = load_model_diagnosed(path.c_str(), model, &diag);
  if (report.result == 1) {
    report.used_bytes = diag.offset;
    report.trailing_bytes = diag.bytes_left;
  } else if (report.result == 0) {
    report.problem = "cannot open";
  } else if (diag.field.empty()) {
    report.problem = diag.reason.empty() ? "no storage" : diag.reason;
  } else {
    report.problem = describe_failure(path, diag);
  }
  return report.result;
}

std::string dialect_problem(const Model& m) {
  if (m.solver_type == 0 || m.solver_type == 1) return "";
  return "byte 8, solver_type: " + std::to_string(m.solver_type) + " is neither 0 (V1) nor 1 (V2)";
}

std::vector<std::string> model_warnings(const Model& m, const LoadReport& report) {
  std::vector<std::string> out;
  negative_count(out, "nShell", m.nShell, "read as no shells");
  negative_count(out, "nGap", m.nGap, "read as no two-node gaps");
  negative_count(out, "nGap6", m.nGap6, "read as no six-node gaps");
  negative_count(out, "nTruss", m.nTruss, "read as no trusses");
  if (m.nRubb < 0 || m.nRubb > m.nSolid) {
    out.push_back("nRubb " + std::to_string(m.nRubb) + " is outside 0.." + std::to_string(m.nSolid) +
                  " (nSolid)");
  }
  negative_count(out, "nKukan", m.nKukan, "read as no KUKAN pairs");

  int64_t bad_nodes = 0;
  size_t first_bad = 0, first_axis = 0;
  for (size_t i = 0; i < m.node_xyz.size(); i += 3) {
    for (size_t k = 0; k < 3 && i + k < m.node_xyz.size(); ++k) {
      if (!std::isfinite(m.node_xyz[i + k])) {
        if (bad_nodes++ == 0) first_bad = i, first_axis = k;
        break;
      }
    }
  }
  if (bad_nodes > 0) {
    out.push_back("node_xyz: " + counted(bad_nodes, "node", "nodes") + " with a NaN or infinite coordinate (first: node " +
                  std::to_string(first_bad / 3 + 1) + ", " + "xyz"[first_axis] + " = " +
                  plain_real(m.node_xyz[first_bad + first_axis]) + ")");
  }

  const int32_t n = m.nNodes;
  scan_nodes(out, "solid_nodes", m.solid_nodes, n, 4, "solid");
  scan_nodes(out, "shell_nodes", m.shell_nodes, n, 3, "shell");
  scan_nodes(out, "gap_nodes", m.gap_nodes, n, 2, "gap");
  scan_nodes(out, "gap6_nodes", m.gap6_nodes, n, 6, "six-node gap");
  scan_nodes(out, "truss_nodes", m.truss_nodes, n, 2, "truss");
  size_t i = 0;
  for (const LoadStep& step : m.load_steps) {
    scan_nodes(out, "load step " + std::to_string(++i) + ": item_node", step.item_node, n, 1, "item");
  }
  i = 0;
  for (const Link& link : m.links) {
    scan_nodes(out, "link " + std::to_string(++i) + ": link_nodes", link.link_nodes, n, 1, "entry");
  }
  i = 0;
  for (const ElementGroup& g : m.groups) {
    const std::string group = "group " + std::to_string(++i) + ": ";
    const int32_t solids = m.nSolid, shells = m.nShell > 0 ? m.nShell : 0;
    scan_indices(out, group + "group_solids", g.group_solids, solids, 1, "entry", "solid index",
                 "solid indices", index_range(solids, "solids"));
    scan_indices(out, group + "group_shells", g.group_shells, shells, 1, "entry", "shell index",
                 "shell indices", index_range(shells, "shells"));
  }
  scan_nodes(out, "node_pairs", m.node_pairs, n, 2, "pair");
  i = 0;
  for (const Body& body : m.bodies) {
    scan_nodes(out, "body " + std::to_string(++i) + ": body_faces", body.body_faces, n, 3, "face");
  }

  if (report.trailing_bytes > 0) {
    out.push_back(counted(report.trailing_bytes, "trailing byte", "trailing bytes") + " after the last field (from byte " +
                  std::to_string(report.used_bytes) + ")");
  }
  return out;
}

}  // namespace mkdeck::binp

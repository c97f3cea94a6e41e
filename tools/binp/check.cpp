#include "tools/binp/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/codes.h"
#include "base/file_io.h"
#include "base/messages.h"
#include "base/packed.h"
#include "base/run_log.h"
#include "base/storage.h"
#include "convert/conversion_check.h"
#include "convert/face_index.h"
#include "convert/pipeline_common.h"
#include "convert/surface.h"
#include "model/header_check.h"
#include "model/layout.h"
#include "model/loader.h"
#include "tools/binp/exit_status.h"
#include "tools/binp/mesh_quality.h"
#include "tools/binp/text.h"

namespace mkdeck::binp {
namespace {

// The loader's account of a file it could not read (LoadDiagnostic::reason).
constexpr const char* kCannotBeRead = "cannot be read";

// The bytes of the model file being loaded, for naming what the loader
// rejected: read again through the descriptor of a regular file, or kept from
// a stream.
class StoredBytes {
 public:
  StoredBytes(int fd, const std::vector<std::byte>* stream) : fd_(fd), stream_(stream) {}

  // The int32 stored at `offset`; false when it cannot be read.
  bool int32_at(int64_t offset, int32_t& value) const {
    unsigned char b[4];
    if (offset < 0) return false;
    if (stream_ != nullptr) {
      if (static_cast<uint64_t>(offset) + 4 > stream_->size()) return false;
      std::memcpy(b, stream_->data() + offset, 4);
    } else if (fd_ < 0 || pread(fd_, b, 4, static_cast<off_t>(offset)) != 4) {
      return false;
    }
    value = little_endian<int32_t>(b);
    return true;
  }

 private:
  int fd_;
  const std::vector<std::byte>* stream_;
};

std::string describe_failure(const LoadDiagnostic& d, const HeaderBytes& header, const StoredBytes& stored) {
  int32_t value = 0;
  const bool negative = d.reason == "negative count" && stored.int32_at(d.offset, value) && value < 0;
  const std::string_view first(reinterpret_cast<const char*>(header.bytes),
                               std::min<size_t>(header.size, layout::kMagicPrefixLength));
  return problem_line(d, first, negative ? &value : nullptr);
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

// Whether any value of the control block is not zero.
class ControlValues {
 public:
  bool any() const { return any_; }

  template <class F>
  void block(const layout::BlockInfo& b, const layout::Condition& c, F&& body) {
    in_control_ = std::string_view(b.name) == "control_block";
    if (in_control_ && c.holds()) body();
    in_control_ = false;
  }
  template <class F>
  void when(const layout::Condition& c, F&& body) {
    if (c.holds()) body();
  }
  void magic(const layout::Info&, const char (&)[8]) {}
  template <class T>
  void scalar(const layout::Info&, const T& value) {
    if (in_control_ && value != T{}) any_ = true;
  }
  void scalar(const layout::Info& f, const int32_t& value, layout::Limit) { scalar(f, value); }
  void count(const layout::Info&, const int32_t&) {}
  template <class T, size_t N>
  void fixed(const layout::Info& f, const T (&values)[N]) {
    for (const T& v : values) scalar(f, v);
  }
  template <class T, size_t N>
  void slots(const layout::Info&, const T (&)[N], layout::Count) {}
  template <class T>
  void array(const layout::Info&, const Array<T>&, layout::Count) {}
  template <class R>
  void records(layout::ConstRecords<R>) {}

 private:
  bool in_control_ = false;
  bool any_ = false;
};

// Whether a V2 pressure step with these items selects at least one boundary
// triangle of the solids. Only solids with a node among the items can hold a
// selected face, and a face of such a solid is shared only with solids that
// hold its three nodes, so the boundary among those solids is the boundary of
// the whole mesh where it matters: the surface extraction and the face
// selection are the conversion's own, over that part of the mesh alone.
// -1 when storage cannot be obtained.
int pressure_selects_a_face(const Model& m, const LoadStep& step) {
  const int32_t solids = std::min<int32_t>(m.nSolid, static_cast<int32_t>(m.solid_nodes.size() / 4));
  if (solids <= 0 || step.item_node.empty()) return 0;
  const auto node_count = static_cast<uint32_t>(std::max(m.nNodes, 0));
  std::vector<uint8_t> listed(node_count, 0);
  std::vector<int32_t> others;  // item values outside the node range
  for (int32_t n : step.item_node) {
    if (static_cast<uint32_t>(n) < node_count) {
      listed[static_cast<size_t>(n)] = 1;
    } else {
      others.push_back(n);
    }
  }
  std::sort(others.begin(), others.end());
  auto is_listed = [&](int32_t n) {
    if (static_cast<uint32_t>(n) < node_count) return listed[static_cast<size_t>(n)] != 0;
    return !others.empty() && std::binary_search(others.begin(), others.end(), n);
  };
  std::vector<uint8_t> mask(static_cast<size_t>(solids), 0);
  bool any = false;
  const int32_t* nodes = m.solid_nodes.data();
  for (size_t e = 0; e < mask.size(); ++e) {
    const int32_t* t = nodes + 4 * e;
    if (is_listed(t[0]) || is_listed(t[1]) || is_listed(t[2]) || is_listed(t[3])) mask[e] = 1, any = true;
  }
  if (!any) return 0;
  int32_t faces = 0;
  std::vector<int32_t> owners, face_nodes, selection;
  if (extract_surface(m.nNodes, solids, nodes, mask.data(), faces, owners, face_nodes) != 1) return -1;
  if (faces == 0) return 0;
  if (select_pressure_faces(step.nItem, step.item_node.data(), faces, face_nodes.data(), selection) != 1) return -1;
  return selection.empty() ? 0 : 1;
}

// Whether V2 pressure steps select a face: for a few steps each over the
// solids that touch its nodes (pressure_selects_a_face), for more through the
// whole surface and the conversion's face index, built once at the first step.
class PressureSelections {
 public:
  PressureSelections(const Model& m, int64_t steps) : m_(m), few_(steps <= 3) {}

  // 1 or 0; -1 when storage cannot be obtained.
  int selects_a_face(const LoadStep& step) {
    if (few_) return pressure_selects_a_face(m_, step);
    const int32_t solids = std::min<int32_t>(m_.nSolid, static_cast<int32_t>(m_.solid_nodes.size() / 4));
    if (!built_) {
      built_ = true;
      std::vector<int32_t> owners;
      ready_ = extract_surface(m_.nNodes, solids, m_.solid_nodes.data(), nullptr, faces_, owners, face_nodes_) == 1 &&
               build_pressure_face_index(faces_, face_nodes_.data(), index_) == 1;
    }
    if (!ready_) return -1;
    if (faces_ == 0) return 0;
    if (select_pressure_faces(index_, step.nItem, step.item_node.data(), selection_) != 1) return -1;
    return selection_.empty() ? 0 : 1;
  }

 private:
  const Model& m_;
  bool few_;
  bool built_ = false;
  bool ready_ = false;
  int32_t faces_ = 0;
  std::vector<int32_t> face_nodes_;
  PressureFaceIndex index_;
  std::vector<int32_t> selection_;
};

// What makes a deck that converts but cannot be what was meant: no KUKAN
// card, control values all zero, load steps that select nothing.
void deck_warnings(const Model& m, std::vector<std::string>& out) {
  if (m.nKukan == 0 || m.nKukan == 1) {
    out.push_back("nKukan " + std::to_string(m.nKukan) +
                  ": the deck will have no KUKAN card (its first pair is the start point; the cards hold the "
                  "pairs after it)");
  }
  ControlValues controls;
  layout::describe_model(controls, m);
  if (!controls.any()) out.push_back("control_block: every control value is 0");

  const auto node_count = static_cast<uint32_t>(std::max(m.nNodes, 0));
  int64_t pressure_steps = 0;
  for (const LoadStep& step : m.load_steps) pressure_steps += step.kind == code(LoadStepKind::kPressure) ? 1 : 0;
  PressureSelections pressures(m, pressure_steps);
  int64_t number = 0;
  for (const LoadStep& step : m.load_steps) {
    const std::string name = "load step " + std::to_string(++number);
    if (step.item_node.empty()) {
      out.push_back(name + ": selects nothing: nItem is 0");
      continue;
    }
    bool in_range = false;
    for (int32_t n : step.item_node) in_range = in_range || static_cast<uint32_t>(n) < node_count;
    if (!in_range) {
      out.push_back(name + ": selects nothing: " +
                    (m.nNodes > 0 ? "every item node is outside 0.." + std::to_string(m.nNodes - 1)
                                  : std::string("there are no nodes")));
      continue;
    }
    if (m.solver_type == code(SolverType::kV2) && step.kind == code(LoadStepKind::kPressure) &&
        pressures.selects_a_face(step) == 0) {
      out.push_back(name + ": selects nothing: no boundary triangle of the solids has its three nodes among the "
                           "step's items");
    }
  }
}

// Reads up to n bytes from the stream, or at `offset` of a regular file; the
// count read (short at the end), or -1 on a read error.
int64_t read_bytes(int fd, void* to, size_t n, bool at_offset, uint64_t offset) {
  bool failed = false;
  const size_t got = at_offset ? read_all_at(fd, to, n, static_cast<int64_t>(offset), &failed)
                               : read_all(fd, to, n, &failed);
  return failed ? -1 : static_cast<int64_t>(got);
}

// The most a stream is read into memory: half the machine's memory, as the
// loader holds it.
uint64_t stream_limit() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 32;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2;
}

// One model file, opened once (see load_for_tool).
class ModelInput {
 public:
  ModelInput() = default;
  ~ModelInput() {
    if (fd_ >= 0) ::close(fd_);
  }
  ModelInput(const ModelInput&) = delete;
  ModelInput& operator=(const ModelInput&) = delete;

  // Results as load_model_diagnosed.
  int load(const std::string& path, Model& model, HeaderBytes& header, LoadDiagnostic& diag) {
    diag = LoadDiagnostic{};
    error_number_ = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error_number_ = errno;
      diag.reason = "cannot open";
      return 0;
    }
    header.opened = true;
    struct stat st {};
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    const int64_t got = read_bytes(fd_, header.bytes, sizeof header.bytes, regular_, 0);
    if (got < 0) {
      error_number_ = errno;
      return cannot_read(diag);
    }
    header.size = static_cast<size_t>(got);
    if (!regular_) stream_.assign(reinterpret_cast<const std::byte*>(header.bytes),
                                  reinterpret_cast<const std::byte*>(header.bytes) + header.size);
    if (!header.magic() || !header.solver_type()) {
      // Not a model file by its first bytes (or all of it): the loader's
      // account of these bytes is that of the whole file, which is not read
      // any further.
      const int result = load_image(header.bytes, header.size, model, diag);
      if (regular_ && result != 1) diag.bytes_left = static_cast<int64_t>(st.st_size) - diag.offset;
      return result;
    }
    if (regular_) {
      // Mapped through the descriptor held, so that it is the file whose
      // header was read (the name is only the way back when /proc is missing).
      const std::string held = "/proc/self/fd/" + std::to_string(fd_);
      int result = load_model_diagnosed(held.c_str(), model, &diag);
      if (result == 0) result = load_model_diagnosed(path.c_str(), model, &diag);
      // The loader could not open or read the file: errno as its failed call
      // left it.
      if (result == 0 || (result == -1 && diag.field.empty() && diag.reason == kCannotBeRead)) error_number_ = errno;
      return result;
    }
    if (!read_rest()) return cannot_read(diag);
    const int result = load_image(stream_.data(), stream_.size(), model, diag);
    if (result == 1) std::vector<std::byte>().swap(stream_);  // only a failure is described from it
    return result;
  }

  StoredBytes stored() const { return StoredBytes(fd_, regular_ ? nullptr : &stream_); }
  // The errno of a failed open or read of the file, else 0.
  int error_number() const { return error_number_; }

 private:
  static int cannot_read(LoadDiagnostic& diag) {
    diag = LoadDiagnostic{};
    diag.reason = kCannotBeRead;
    return -1;
  }

  static int load_image(const void* bytes, size_t size, Model& model, LoadDiagnostic& diag) {
    std::unique_ptr<ModelFileImage> image;
    if (ModelFileImage::from_bytes(bytes, size, image) != 1) return cannot_read(diag);
    return load_model_image(std::move(image), model, &diag);
  }

  // The rest of a stream, after its header; false when it cannot be read
  // (error_number_ set), is longer than stream_limit() or the storage for it
  // cannot be obtained.
  bool read_rest() {
    const uint64_t limit = stream_limit();
    size_t used = stream_.size();
    bool whole = false;
    const bool stored = obtained([&] {
      for (;;) {
        if (stream_.size() - used < (size_t{1} << 16)) {
          if (stream_.size() >= limit) return;
          stream_.resize(std::max<size_t>(2 * stream_.size(), size_t{1} << 16));
        }
        const int64_t got = read_bytes(fd_, stream_.data() + used, stream_.size() - used, false, 0);
        if (got < 0) {
          error_number_ = errno;
          return;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
      }
      stream_.resize(used);
      whole = true;
    });
    return stored && whole;
  }

  int fd_ = -1;
  int error_number_ = 0;
  bool regular_ = false;
  std::vector<std::byte> stream_;  // a stream's bytes
};

// The problem line of a dialect word that is neither 0 nor 1.
std::string solver_type_problem(int32_t type) {
  return "byte " + std::to_string(layout::kSolverTypeOffset) + ", solver_type: " + std::to_string(type) +
         " is neither 0 (V1) nor 1 (V2)";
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

std::string problem_line(const LoadDiagnostic& d, std::string_view first_bytes, const int32_t* negative_value) {
  std::string text = "byte " + std::to_string(d.offset) + ", " + d.field + ": " + d.reason;
  if (d.reason == "cut short") {
    text += ": needs " + std::to_string(d.bytes_needed) + " bytes, " + std::to_string(d.bytes_left) + " left";
  } else if (d.reason == "negative count" && negative_value != nullptr) {
    text += ' ';
    text += std::to_string(*negative_value);
  } else if (d.reason == "bad magic") {
    text += ": starts with " +
            quoted_bytes(first_bytes.data(), std::min<size_t>(first_bytes.size(), layout::kMagicPrefixLength)) +
            ", not \"" + layout::kMagicPrefix + "\"";
  }
  return text;
}

bool HeaderBytes::magic() const { return check_header(bytes, size).result != HeaderCheck::kNotModelFile; }

bool HeaderBytes::solver_type() const { return check_header(bytes, size).result == HeaderCheck::kReadable; }

int32_t HeaderBytes::type() const { return check_header(bytes, size).solver_type; }

ConversionForecast forecast_conversion(const std::string& path, const Model& model, const LoadReport& report) {
  ConversionForecast f;
  const HeaderBytes& header = report.header;
  auto failed = [&](ConversionForecast::Stage stage, std::string reason, const char* message) {
    f.stage = stage;
    f.reason = std::move(reason);
    f.messages.push_back(compose(message, path));
  };
  if (!header.opened) {
    failed(ConversionForecast::kCannotOpen, "cannot open", message::kNotExist);
    return f;
  }
  // The loader's account names the same first problem for a short file or a
  // bad magic; a file it could not read at all is named as such.
  const std::string problem = report.result == 1 ? "" : report.problem;
  if (!header.magic()) {
    failed(ConversionForecast::kHeader, problem.empty() ? "not a model file" : problem, message::kNotBinp);
    return f;
  }
  if (!header.solver_type()) {
    failed(ConversionForecast::kHeader, problem.empty() ? "solver_type cut short" : problem, message::kNoSolverType);
    return f;
  }
  const int32_t type = header.type();
  if (kSolverTypes.find(type) == nullptr) {
    failed(ConversionForecast::kDialect,
           solver_type_problem(type), message::kSolverTypeUnknown);
    return f;
  }
  const char* pipeline_failed = type == code(SolverType::kV1) ? message::kSolv1Failed : message::kSolv2Failed;
  if (report.result != 1) {
    failed(ConversionForecast::kLoad, problem, message::kNotBinpFormat);
    f.messages.push_back(pipeline_failed);
    return f;
  }
  const ModelFault fault = first_model_fault(model, type);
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
  ModelInput input;
  report.result = input.load(path, model, report.header, diag);
  report.os_error = input.error_number();
  if (report.result == 1) {
    report.used_bytes = diag.offset;
    report.trailing_bytes = diag.bytes_left;
  } else if (report.result == 0) {
    report.problem = "cannot open";
  } else if (diag.field.empty()) {
    report.problem = diag.reason.empty() ? "no storage" : diag.reason;
  } else {
    report.problem = describe_failure(diag, report.header, input.stored());
  }
  return report.result;
}

std::string dialect_problem(const Model& m) {
  if (kSolverTypes.find(m.solver_type) != nullptr) return "";
  return solver_type_problem(m.solver_type);
}

std::vector<std::string> model_warnings(const Model& m, const LoadReport& report) {
  return model_warnings(m, report, mesh_quality(m));
}

std::vector<std::string> model_warnings(const Model& m, const LoadReport& report, const MeshQuality& mesh) {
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

  deck_warnings(m, out);
  mesh_quality_warnings(mesh, out);

  if (report.trailing_bytes > 0) {
    out.push_back(counted(report.trailing_bytes, "trailing byte", "trailing bytes") + " after the last field (from byte " +
                  std::to_string(report.used_bytes) + ")");
  }
  return out;
}


namespace {

std::string dialect_name(int32_t solver_type) {
  const CodeName* d = kSolverTypes.find(solver_type);
  return d != nullptr ? d->name : "unknown";
}

}  // namespace

int write_check(const std::string& path, const Model& model, const LoadReport& report, MeshQuality* mesh,
                std::ostream& out, std::ostream& err) {
  const ConversionForecast forecast = forecast_conversion(path, model, report);
  if (forecast.stage != ConversionForecast::kConverts) {
    out << path << ": ";
    if (forecast.stage == ConversionForecast::kModel) {
      out << "mkdeck fails: ";
    } else if (forecast.stage != ConversionForecast::kCannotOpen) {
      out << "invalid: ";
    }
    out << forecast.reason << '\n';
    for (const std::string& message : forecast.messages) out << "mkdeck: " << quoted_message(message) << '\n';
    return finish_output(kExitFailure, out, err);
  }
  const MeshQuality quality = mesh_quality(model);
  if (mesh != nullptr) *mesh = quality;
  const std::vector<std::string> warnings = model_warnings(model, report, quality);
  for (const std::string& w : warnings) out << "warning: " << w << '\n';
  out << path << ": valid " << dialect_name(model.solver_type) << " model file ("
      << counted(report.used_bytes + report.trailing_bytes, "byte", "bytes") << ")";
  if (!warnings.empty()) out << ", " << counted(static_cast<int64_t>(warnings.size()), "warning", "warnings");
  out << '\n';
  return finish_output(warnings.empty() ? kExitOk : kExitWarnings, out, err);
}

}  // namespace mkdeck::binp

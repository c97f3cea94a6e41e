// Times mkdeck as a whole process on one model file, on one thread and on
// THREADS threads (MKDECK_THREADS), and `cp` of the deck it wrote, in the same
// run: four table rows.
//
//   bench_convert MKDECK MODEL DECK COPY REPEATS LABEL SOLIDS THREADS
//   bench_convert --header
//   bench_convert --devnull MKDECK BASELINE MODEL REPEATS LABEL SOLIDS THREADS
//
// Row "new": each repetition syncs, removes DECK and runs `MKDECK MODEL DECK`
// (two arguments: the messages go to the child's standard error, kept in
// DECK.log); then syncs, removes COPY and runs `cp DECK COPY`. Both write a
// file that does not exist yet.
//
// Row "rewrite": the same, except that DECK and COPY are left in place, so
// mkdeck rewrites its deck of the run before and cp rewrites its copy, as a
// conversion that keeps its output name (EXEC.INP) does every time.
//
// The scenarios and thread counts take turns, repetition by repetition.
//
// In both, the input is in the page cache (the model was just written, the deck
// was just written), and the sync keeps write-back of one step out of the next.
// Removing the old output just before a run, rather than earlier, matters on a
// virtual machine: memory freed a moment ago is cheap to use again, memory that
// has been free for a few seconds has usually been handed back to the host and
// costs several times more to touch. So the first repetition of each tends to
// be the slowest, and the best of two or more is the fair figure for both.
// Each child is waited for with wait4, which gives its own CPU times and peak
// resident set.
//
// Columns: label, solids, model bytes, deck bytes, conversion seconds (best of
// the repetitions: wall clock, and the user + system CPU of that run), deck MB/s,
// ns per solid, peak RSS of the child (largest of the repetitions), the part of
// it besides the mapped model file (peak RSS less the model file's size: the
// model is mapped whole, its pages read in ahead) and that part's ratio to the
// model size, cp seconds (best), conversion / cp.
//
// --devnull: the conversion into /dev/null, MKDECK on one thread, MKDECK on
// THREADS threads and BASELINE (another build of mkdeck, "-" for none) taking
// turns, REPEATS runs each: best and median wall clock of each, the median on
// THREADS threads over the one on one thread, and MKDECK's median (on THREADS
// threads) over BASELINE's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ChildRun {
  bool ok = false;
  double wall = 0;
  double user = 0;
  double sys = 0;
  long max_rss_kb = 0;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

// Runs args[0] (looked up in PATH when it has no slash) with its standard error
// sent to `err_path` (or left alone when empty), MKDECK_THREADS set to
// `threads` when it is not empty, and waits for it.
ChildRun run_child(const std::vector<std::string>& args, const std::string& err_path,
                   const std::string& threads = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildRun r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    if (!threads.empty()) setenv("MKDECK_THREADS", threads.c_str(), 1);
    if (!err_path.empty()) {
      const int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2), close(fd);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.user = seconds(usage.ru_utime);
  r.sys = seconds(usage.ru_stime);
  r.max_rss_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

long long file_size(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

struct Args {
  std::string mkdeck, model, deck, copy, label;
  int repeats = 1;
  double solids = 0;
  std::string threads;  // the thread count of the rows that use more than one
};

// The best runs of one scenario.
struct Best {
  ChildRun conv;
  double cp = 1e300;
  long peak_kb = 0;
  Best() { conv.wall = 1e300; }
};

// One repetition of one scenario on `threads` threads; false when a run failed.
bool repetition(const Args& a, bool rewrite, const std::string& threads, Best& best) {
  sync();
  if (!rewrite) unlink(a.deck.c_str());
  const ChildRun conv = run_child({a.mkdeck, a.model, a.deck}, a.deck + ".log", threads);
  if (!conv.ok) {
    std::fprintf(stderr, "bench_convert: %s %s %s failed (messages in %s.log)\n", a.mkdeck.c_str(),
                 a.model.c_str(), a.deck.c_str(), a.deck.c_str());
    return false;
  }
  if (conv.wall < best.conv.wall) best.conv = conv;
  best.peak_kb = std::max(best.peak_kb, conv.max_rss_kb);

  sync();
  if (!rewrite) unlink(a.copy.c_str());
  const ChildRun cp = run_child({"cp", a.deck, a.copy}, "");
  if (!cp.ok || file_size(a.copy) != file_size(a.deck)) {
    std::fprintf(stderr, "bench_convert: cp %s %s failed\n", a.deck.c_str(), a.copy.c_str());
    return false;
  }
  best.cp = std::min(best.cp, cp.wall);
  return true;
}

void print_row(const Args& a, bool rewrite, const std::string& threads, const Best& best) {
  const long long model_bytes = file_size(a.model), deck_bytes = file_size(a.deck);
  const double peak_mb = static_cast<double>(best.peak_kb) / 1024.0;
  const ChildRun& c = best.conv;
  char cpu[64];
  std::snprintf(cpu, sizeof cpu, "(%.2f+%.2f)", c.user, c.sys);
  const std::string label = a.label + (rewrite ? " rewrite" : " new") + " t=" + threads;
  const double besides_mb = peak_mb - static_cast<double>(model_bytes) / 1048576.0;
  std::printf("%-24s %10.0f %11lld %12lld %7.3f %12s %9.0f %8.1f %8.1f %8.1f %6.2f %6.3f %5.2f\n", label.c_str(),
              a.solids, model_bytes, deck_bytes, c.wall, cpu, static_cast<double>(deck_bytes) / 1e6 / c.wall,
              c.wall / a.solids * 1e9, peak_mb, besides_mb, besides_mb * 1048576.0 / static_cast<double>(model_bytes),
              best.cp, c.wall / best.cp);
  std::fflush(stdout);
}

}  // namespace

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The conversion into /dev/null, this build on one thread and on `threads`,
// and a baseline build, taking turns.
int devnull(const std::string& mkdeck, const std::string& baseline, const std::string& model, int repeats,
            const std::string& label, double solids, const std::string& threads) {
  std::vector<double> one, all, theirs;
  long peak_kb = 0;
  for (int rep = 0; rep < repeats; ++rep) {
    const ChildRun single = run_child({mkdeck, model, "/dev/null"}, "/dev/null", "1");
    const ChildRun many = run_child({mkdeck, model, "/dev/null"}, "/dev/null", threads);
    if (!single.ok || !many.ok) return 1;
    one.push_back(single.wall);
    all.push_back(many.wall);
    peak_kb = std::max(peak_kb, many.max_rss_kb);
    if (baseline != "-") {
      const ChildRun base = run_child({baseline, model, "/dev/null"}, "/dev/null");
      if (!base.ok) return 1;
      theirs.push_back(base.wall);
    }
  }
  const double besides_mb = static_cast<double>(peak_kb) / 1024.0 - static_cast<double>(file_size(model)) / 1048576.0;
  std::printf("%-17s %10.0f  into /dev/null: t=1 best %.3f median %.3f s; t=%s best %.3f median %.3f s "
              "(%.1f ns/solid, %.1f MB besides the model file); t=%s / t=1 %.2f",
              label.c_str(), solids, *std::min_element(one.begin(), one.end()), median(one), threads.c_str(),
              *std::min_element(all.begin(), all.end()), median(all), median(all) / solids * 1e9, besides_mb,
              threads.c_str(), median(all) / median(one));
  if (!theirs.empty()) {
    std::printf("; baseline best %.3f median %.3f s, t=%s / baseline %.2f", *std::min_element(theirs.begin(), theirs.end()),
                median(theirs), threads.c_str(), median(all) / median(theirs));
  }
  std::printf("\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--header") {
    std::printf("%-24s %10s %11s %12s %7s %12s %9s %8s %8s %8s %6s %6s %5s\n", "model, output, threads", "solids",
                "model B", "deck B", "conv s", "(user+sys)", "deck MB/s", "ns/solid", "peak MB",
                "-file MB", "/model", "cp s", "ratio");
    return 0;
  }
  if (argc == 9 && std::string(argv[1]) == "--devnull") {
    return devnull(argv[2], argv[3], argv[4], std::max(1, std::atoi(argv[5])), argv[6], std::atof(argv[7]), argv[8]);
  }
  if (argc != 9) {
    std::fprintf(stderr, "usage: bench_convert MKDECK MODEL DECK COPY REPEATS LABEL SOLIDS THREADS\n");
    return 2;
  }
  Args a;
  a.mkdeck = argv[1], a.model = argv[2], a.deck = argv[3], a.copy = argv[4];
  a.repeats = std::max(1, std::atoi(argv[5]));
  a.label = argv[6];
  a.solids = std::atof(argv[7]);
  a.threads = argv[8];
  // The scenarios and thread counts take turns, so that a slow spell of the
  // machine does not fall on one of them only.
  Best fresh_one, fresh_all, rewritten_one, rewritten_all;
  bool ok = true;
  for (int rep = 0; rep < a.repeats && ok; ++rep) {
    ok = repetition(a, false, "1", fresh_one) && repetition(a, false, a.threads, fresh_all) &&
         repetition(a, true, "1", rewritten_one) && repetition(a, true, a.threads, rewritten_all);
  }
  unlink(a.copy.c_str());
  if (!ok) return 1;
  print_row(a, false, "1", fresh_one);
  print_row(a, false, a.threads, fresh_all);
  print_row(a, true, "1", rewritten_one);
  print_row(a, true, a.threads, rewritten_all);
  return 0;
}

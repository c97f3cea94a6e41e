// Write failures at every point of a conversion. For models with every card
// family, in both dialects, the k-th card and the k-th block write (the deck's
// test seams) are made to fail, for every k of the small
// models and for sampled k of a multi-block deck. Every such run must end with
// -1, log the Write-Error message once (in V2 after exactly the WRITE n
// COMPLETE messages of the stages before the failing batch), leave a deck that
// is the complete deck cut at a card boundary with no END card, and hold no
// storage afterwards. Then the same with real devices: /dev/full, and a
// file-size limit that cuts the deck of the real program at several sizes.
// Every case runs twice: with the deck a new file, and with the deck written
// over an old, longer one, of which nothing may be left; and each on one
// thread and on several, whose cards are rendered in chunks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deck/deck_unit.h"
#include "reliability_support.h"
#include "support/model_fixtures.h"
#include "support/test_support.h"

namespace mkdeck::reliability {
namespace {

struct Subject {
  std::string name;
  int dialect;
  Model model;
  bool every_record;  // every k, or a sample
};

std::vector<Subject> small_subjects() {
  return {{"sample V1", 0, test::sample_v1_model(), true},
          {"sample V2", 1, test::sample_v2_model(), true},
          {"box 2 V1", 0, box_model(2, 0), true},
          {"box 2 V2", 1, box_model(2, 1), true}};
}

// The complete run of a subject, and where its batches begin.
struct Reference {
  std::vector<std::string> cards;  // END included
  std::string log;
  size_t batch2 = 0;  // index of the KUKAN card
  size_t batch3 = 0;  // index of the first card after the last VEL/PLNK: SPLNK, NBODY or END
};

Reference reference_run(int dialect, const std::string& in, const ScratchDir& dir, const RunOptions& options) {
  Reference r;
  Outcome full = convert(dialect, in, dir.file("full.inp"), dir.file("full.log"), options);
  EXPECT_EQ(full.result, 1);
  EXPECT_TRUE(sound_outcome(full));
  EXPECT_EQ(census_of(in, dialect, full.deck), "");
  r.cards = split_cards(full.deck);
  r.log = full.log;
  r.batch2 = r.cards.size();
  r.batch3 = r.cards.size();
  for (size_t i = 0; i < r.cards.size(); ++i) {
    const std::string key = r.cards[i].substr(0, 5);
    if (key == "KUKAN" && r.batch2 == r.cards.size()) r.batch2 = i;
    if ((key == "SPLNK" || key == "NBODY" || key == "END  ") && i > r.batch2 && r.batch3 == r.cards.size()) {
      r.batch3 = i;
    }
  }
  EXPECT_LT(r.batch2, r.batch3);
  unlink(dir.file("full.inp").c_str());
  unlink(dir.file("full.log").c_str());
  return r;
}

// The log of a run whose first lost card is card `first_lost`.
std::string expected_log(int dialect, const Reference& r, size_t first_lost) {
  if (dialect == 0) return r.log.substr(0, r.log.find(kCompleteLine)) + kWriteErrorLine;
  std::string head = r.log.substr(0, r.log.find("WRITE 1 COMPLETE"));
  head += "WRITE 1 COMPLETE\n\nWRITE 2 COMPLETE\n\n";
  if (first_lost >= r.batch2) head += "WRITE 3 COMPLETE\n\nWRITE 4 COMPLETE\n\n";
  return head + kWriteErrorLine;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Checks one failed run; returns the number of complete cards the deck holds.
size_t check_failed_run(const Subject& s, const Reference& r, const Outcome& o, const AllocationCount& count,
                        const std::string& what) {
  EXPECT_EQ(o.result, -1) << s.name << ", " << what;
  EXPECT_TRUE(o.escaped.empty()) << s.name << ", " << what;
  EXPECT_EQ(count.still_held, 0) << s.name << ", " << what << ": storage not given back";
  EXPECT_EQ(end_cards(o.deck), 0u) << s.name << ", " << what;
  const std::vector<std::string> got = split_cards(o.deck);
  const size_t kept = got.size();
  EXPECT_LT(kept, r.cards.size()) << s.name << ", " << what;
  EXPECT_TRUE(o.deck == join_cards(r.cards, kept)) << s.name << ", " << what << ": not the deck cut at a card";
  EXPECT_EQ(count_of(o.log, "Write-Error"), 1u) << s.name << ", " << what;
  EXPECT_EQ(o.log, expected_log(s.dialect, r, kept)) << s.name << ", " << what;
  return kept;
}

// Every k from 1 to the card count (the END card included), or a sample of
// them: the first and last cards, the cards around each batch boundary, and
// about `spread` others evenly spaced.
std::vector<size_t> record_points(const Reference& r, bool every, size_t spread) {
  std::vector<size_t> ks;
  const size_t n = r.cards.size();
  if (every) {
    for (size_t k = 1; k <= n; ++k) ks.push_back(k);
    return ks;
  }
  for (size_t k : {size_t{1}, size_t{2}, r.batch2, r.batch2 + 1, r.batch2 + 2, r.batch3, r.batch3 + 1,
                   n - 1, n}) {
    if (k >= 1 && k <= n) ks.push_back(k);
  }
  for (size_t i = 1; i <= spread; ++i) ks.push_back(1 + i * (n - 1) / (spread + 1));
  std::sort(ks.begin(), ks.end());
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  return ks;
}

struct Tally {
  size_t records = 0;
  size_t blocks = 0;
};

void fail_every_point(const Subject& s, const ThreadSetting& setting, size_t spread, Tally& tally) {
  ScratchDir dir;
  const std::string in = dir.file("m.binp"), out = dir.file("out.inp"), log = dir.file("run.log");
  put_file(in, image_of(s.model));
  const Reference r = reference_run(s.dialect, in, dir, setting.options);
  ASSERT_GT(r.cards.size(), 10u) << s.name;

  // Each point twice: the deck a new file, and the deck written over an old,
  // longer deck of several blocks, none of which may be left behind.
  const std::string stale = stale_deck(join_cards(r.cards, r.cards.size()).size() + kDeckBlockSize + 1);
  for (const std::string* existing : {static_cast<const std::string*>(nullptr), &stale}) {
    const std::string over = (existing != nullptr ? " over an old deck, " : ", ") + setting.name;
    for (size_t k : record_points(r, s.every_record, spread)) {
      AllocationCount count;
      RunOptions failing = setting.options;
      failing.deck.fail_record = static_cast<long>(k);
      const Outcome o = convert_armed(s.dialect, in, out, log, 0, count, existing, failing);
      const size_t kept = check_failed_run(s, r, o, count, "card " + std::to_string(k) + over);
      EXPECT_EQ(kept, k - 1) << s.name << ", card " << k << over;
      ++tally.records;
    }

    // Block writes: every one of them, until a run goes through.
    bool completed = false;
    for (long k = 1; k <= 64 && !completed; ++k) {
      AllocationCount count;
      RunOptions failing = setting.options;
      failing.deck.fail_block_write = k;
      const Outcome o = convert_armed(s.dialect, in, out, log, 0, count, existing, failing);
      if (o.result == 1) {
        completed = true;
        EXPECT_GE(k, 2) << s.name << ": a run with no block write";
        EXPECT_TRUE(o.deck == join_cards(r.cards, r.cards.size())) << s.name << over;
        EXPECT_EQ(o.log, r.log) << s.name;
        break;
      }
      check_failed_run(s, r, o, count, "block write " + std::to_string(k) + over);
      ++tally.blocks;
    }
    EXPECT_TRUE(completed) << s.name << over;
  }
}

TEST(WriteFailures, EveryCardAndEveryBlockOfSmallModels) {
  Tally tally;
  for (const ThreadSetting& setting : thread_settings()) {
    for (const Subject& s : small_subjects()) fail_every_point(s, setting, 0, tally);
  }
  std::printf("  injected: %zu card failures, %zu block-write failures\n", tally.records, tally.blocks);
}

TEST(WriteFailures, SampledCardsAndEveryBlockOfMultiBlockDecks) {
  Tally tally;
  for (int dialect : {0, 1}) {
    Subject s{dialect == 0 ? "box 12 V1" : "box 12 V2", dialect, box_model(12, dialect), false};
    for (const ThreadSetting& setting : thread_settings()) fail_every_point(s, setting, 12, tally);
  }
  EXPECT_GE(tally.blocks, 4u) << "the decks should take several blocks";
  std::printf("  injected: %zu card failures, %zu block-write failures\n", tally.records, tally.blocks);
}

// The real program on real devices.

TEST(WriteFailures, FullDeviceFailsTheRunInBothDialects) {
  for (int dialect : {0, 1}) {
    test::TempDir dir;
    put_file(dir.file("m.binp"), image_of(dialect == 0 ? test::sample_v1_model() : test::sample_v2_model()));
    const test::ProcessResult p = test::run_mkdeck_program({"m.binp", "/dev/full", "run.log"}, dir.path());
    EXPECT_EQ(p.exit_status, 255) << dialect;
    const std::string log = file_bytes(dir.file("run.log"));
    EXPECT_EQ(count_of(log, "Write-Error"), 1u) << log;
    const std::string func = dialect == 0 ? "write_solv1" : "write_solv2";
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), func.size() + 10)), func + "] failed\n\n") << log;
  }
}

// Runs the real program with the size of every file it writes limited to
// `limit` bytes (SIGXFSZ ignored, so writes beyond it fail with EFBIG), on
// `threads` threads.
int run_with_file_limit(const std::string& cwd, rlim_t limit, const char* threads) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("MKDECK_THREADS", threads, 1);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
    signal(SIGXFSZ, SIG_IGN);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execl(MKDECK_BINARY, MKDECK_BINARY, "m.binp", "out.inp", "run.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
}

TEST(WriteFailures, FileSizeLimitCutsTheDeckAtAnySize) {
  for (const char* threads : {"1", "3"}) {
  for (int dialect : {0, 1}) {
    test::TempDir dir;
    put_file(dir.file("m.binp"), image_of(box_model(12, dialect)));
    ASSERT_EQ(run_with_file_limit(dir.path(), RLIM_INFINITY, threads), 0);
    const std::string full = file_bytes(dir.file("out.inp"));
    const rlim_t size = full.size();
    ASSERT_GT(size, kDeckBlockSize + 4096) << "a deck of several blocks";
    const rlim_t limits[] = {1, 4096, size / 2, kDeckBlockSize - 1, kDeckBlockSize, kDeckBlockSize + 1,
                             size - 7, size - 6, size - 1};
    // The deck a new file, and written over an old deck longer than the limit.
    const std::string stale = stale_deck(size + kDeckBlockSize);
    for (const bool over_old : {false, true}) {
      for (rlim_t limit : limits) {
        const std::string at = std::string(threads) + " threads, dialect " + std::to_string(dialect) +
                               ", limit " + std::to_string(limit) + (over_old ? " over an old deck" : "");
        unlink(dir.file("out.inp").c_str());
        unlink(dir.file("run.log").c_str());
        if (over_old) put_file(dir.file("out.inp"), std::vector<uint8_t>(stale.begin(), stale.end()));
        EXPECT_EQ(run_with_file_limit(dir.path(), limit, threads), 255) << at;
        const std::string deck = file_bytes(dir.file("out.inp"));
        EXPECT_LE(deck.size(), limit) << at;
        EXPECT_EQ(full.compare(0, deck.size(), deck), 0) << at << ": not a prefix of the deck";
        EXPECT_EQ(end_cards(deck), 0u) << at;
        if (limit >= 4096) {
          EXPECT_EQ(count_of(file_bytes(dir.file("run.log")), "Write-Error"), 1u) << at;
        }
      }
    }
    // Room for exactly the deck: the run goes through and the deck is whole,
    // also over an old deck longer than the limit.
    EXPECT_EQ(run_with_file_limit(dir.path(), size, threads), 0);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == full);
    put_file(dir.file("out.inp"), std::vector<uint8_t>(stale.begin(), stale.end()));
    EXPECT_EQ(run_with_file_limit(dir.path(), size, threads), 0);
    EXPECT_TRUE(file_bytes(dir.file("out.inp")) == full);
  }
  }
}

}  // namespace
}  // namespace mkdeck::reliability

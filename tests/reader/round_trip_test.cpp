// Every deck mkdeck writes reads back to the values of its model as the fields
// print them: integers exactly (or "does not fit" where they do not), reals
// rounded to the field's digits, the PRESS faces of each pressure step those
// of the model's surface whose nodes the step lists.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <bit>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "reader/deck.h"
#include "reader/expected_deck.h"
#include "support/model_fixtures.h"
#include "support/random_model.h"
#include "support/test_support.h"
#include "tools/box_model.h"

namespace mkdeck::test {
namespace {

using reader::Deck;
using reader::ReadError;

// The deck's fields of asterisks, counted in its arrays.
int64_t unfit_values(const Deck& deck) {
  int64_t n = 0;
  for (const reader::Rows& rows : deck.families) {
    for (const reader::Column& c : rows.columns) {
      for (int32_t v : c.ints) n += reader::is_unfit(v);
      for (double v : c.reals) n += reader::is_unfit(v);
    }
  }
  return n;
}

// Converts `model` with the mkdeck program and reads the deck back.
::testing::AssertionResult reads_back(const Model& model, const reader::ReadOptions& options = {}) {
  const Conversion run = convert_model(model);
  if (run.process.exit_status != 0) {
    return ::testing::AssertionFailure() << "mkdeck exits " << run.process.exit_status << ":\n" << run.log;
  }
  Deck deck;
  ReadError error;
  if (reader::read_deck_bytes(run.deck, deck, error, options) != 1) {
    return ::testing::AssertionFailure() << error.text();
  }
  if (deck.summary.bytes != static_cast<int64_t>(run.deck.size())) {
    return ::testing::AssertionFailure() << "read " << deck.summary.bytes << " of " << run.deck.size() << " bytes";
  }
  if (deck.summary.unfit.count != unfit_values(deck)) {
    return ::testing::AssertionFailure() << deck.summary.unfit.count << " fields of asterisks logged, "
                                         << unfit_values(deck) << " in the arrays";
  }
  return same_deck(expected_deck(model), deck);
}

Model box(int32_t n, int32_t solver_type) {
  Model m;
  EXPECT_EQ(make_box_model(n, solver_type, m), 1);
  return m;
}

TEST(RoundTrip, FixtureModels) {
  const struct {
    const char* name;
    Model model;
  } cases[] = {
      {"minimal V1", minimal_model(0)}, {"minimal V2", minimal_model(1)}, {"sample V1", sample_v1_model()},
      {"sample V2", sample_v2_model()}, {"box 1 V1", box(1, 0)},           {"box 3 V2", box(3, 1)},
  };
  for (const auto& c : cases) EXPECT_TRUE(reads_back(c.model)) << c.name;
}

// Decks large enough for the runs of cards read many at a time, in parallel:
// the same deck whatever the number of threads.
TEST(RoundTrip, LongRunsOfCardsInParallel) {
  for (int32_t solver_type : {0, 1}) {
    const Model model = box(6, solver_type);  // 1296 solids
    for (int threads : {1, 2, 5}) {
      reader::ReadOptions options;
      options.threads = threads;
      options.cards_per_thread = 50;
      EXPECT_TRUE(reads_back(model, options)) << "dialect " << solver_type << ", " << threads << " threads";
    }
  }
}

// A thread the system will not start is one the reading goes without: in a
// child whose threads cannot have their stacks, a read on 5 threads (and
// the file read ahead on a thread of its own) is the one thread's.
TEST(RoundTrip, ThreadsTheSystemWillNotStart) {
  const Model model = box(6, 1);
  const Conversion run = convert_model(model);
  ASSERT_EQ(run.process.exit_status, 0);
  TempDir dir;
  write_file(dir.file("deck.inp"), run.deck);
  const ChildRun child = in_child([&] {
    // Every new thread's stack the size of the address space: none starts.
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0 || pthread_attr_setstacksize(&attr, size_t{1} << 46) != 0 ||
        pthread_setattr_default_np(&attr) != 0) {
      return 3;
    }
    try {
      std::thread([] {}).join();
      return 4;  // threads start all the same: nothing to see
    } catch (const std::system_error&) {
    }
    reader::ReadOptions options;
    options.threads = 5;
    options.cards_per_thread = 50;
    Deck deck;
    ReadError error;
    if (reader::read_deck(dir.file("deck.inp"), deck, error, options) != 1) return 1;
    return same_deck(expected_deck(model), deck) ? 0 : 2;
  });
  if (child.status == 4) GTEST_SKIP() << "threads of any stack size start here";
  EXPECT_EQ(child.status, 0);
}

// A run of cards whose real fields hold many texts that differ only at their
// end (x = 1 + k 2^-20 on every NODE card, y a few values over and over): the
// reader's memo of texts read lately must tell them apart, whatever slot of
// its table they share.
TEST(RoundTrip, RealFieldsThatDifferOnlyAtTheirEnd) {
  Model model = box(6, 1);  // 343 nodes: a run long enough for the memo
  std::vector<float>& xyz = model.node_xyz.edit();
  for (size_t k = 0; k < xyz.size() / 3; ++k) {
    xyz[3 * k] = 1.0f + static_cast<float>(k) * 0x1p-20f;
    xyz[3 * k + 1] = static_cast<float>(k % 7) * 0.25f;
  }
  reader::ReadOptions one_thread;
  one_thread.threads = 1;
  EXPECT_TRUE(reads_back(model, one_thread));
}

// The same deck read from memory, from a file and from a pipe, the last two
// in blocks of 8 MiB (the next read while the last is parsed) with records
// across the blocks' ends. Its runs of cards are long enough for the memo of
// the texts of real fields read lately, and the box's properties repeat.
TEST(RoundTrip, FileAndPipeAndMemoryAgree) {
  const Model model = box(25, 1);
  const Conversion run = convert_model(model);
  ASSERT_EQ(run.process.exit_status, 0);
  ASSERT_GT(run.deck.size(), size_t{2} * (8 << 20));
  TempDir dir;
  write_file(dir.file("deck.inp"), run.deck);
  Deck from_memory;
  ReadError error;
  ASSERT_EQ(reader::read_deck_bytes(run.deck, from_memory, error), 1) << error.text();
  EXPECT_TRUE(same_deck(expected_deck(model), from_memory));
  Deck from_file;
  ASSERT_EQ(reader::read_deck(dir.file("deck.inp"), from_file, error), 1) << error.text();
  EXPECT_TRUE(same_deck(from_memory, from_file));

  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* pipe = std::fopen(dir.file("pipe").c_str(), "wb");
    if (pipe == nullptr) return;
    std::fwrite(run.deck.data(), 1, run.deck.size(), pipe);
    std::fclose(pipe);
  });
  Deck from_pipe;
  const int read = reader::read_deck(dir.file("pipe"), from_pipe, error);
  writer.join();
  ASSERT_EQ(read, 1) << error.text();
  EXPECT_TRUE(same_deck(from_memory, from_pipe));
}

class GeneratedModels : public ::testing::TestWithParam<int32_t> {};

TEST_P(GeneratedModels, ReadBackAsPrinted) {
  const int32_t solver_type = GetParam();
  int unfit_decks = 0;
  for (uint32_t seed = 1; seed <= 250; ++seed) {
    std::mt19937 rng(seed * 2 + static_cast<uint32_t>(solver_type));
    const Model model = random_model(rng, solver_type);
    const Conversion run = convert_model(model);
    ASSERT_EQ(run.process.exit_status, 0) << "seed " << seed << ":\n" << run.log;
    Deck deck;
    ReadError error;
    ASSERT_EQ(reader::read_deck_bytes(run.deck, deck, error), 1) << "seed " << seed << ": " << error.text();
    ASSERT_TRUE(same_deck(expected_deck(model), deck)) << "seed " << seed;
    ASSERT_EQ(deck.summary.unfit.count, unfit_values(deck)) << "seed " << seed;
    unfit_decks += deck.summary.unfit.count > 0;
  }
  // The generator reaches the fields that overflow.
  EXPECT_GT(unfit_decks, 50);
}

INSTANTIATE_TEST_SUITE_P(BothDialects, GeneratedModels, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "V1" : "V2"; });

}  // namespace
}  // namespace mkdeck::test

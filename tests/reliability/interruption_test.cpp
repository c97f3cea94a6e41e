// A caller's request to stop a run (a Python caller's Ctrl-C), at every point
// where a run asks for it: the run ends at once with -1, writes no message
// after it, closes its files, and leaves its deck as a kill at that moment
// would: whole cards of its deck, then what is left of the old file, and no
// END card anywhere. The command line never asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/interruption.h"
#include "driver/driver.h"
#include "reliability_support.h"
#include "support/model_fixtures.h"

namespace mkdeck::reliability {
namespace {

// Says stop at the `stop_at`-th question (0: never), counting them.
struct Asked {
  long stop_at = 0;
  long count = 0;
};

bool stop_when_asked(void* context) {
  Asked& asked = *static_cast<Asked*>(context);
  return ++asked.count == asked.stop_at;
}

struct Stopped {
  int result = 0;
  long asked = 0;
  int descriptors_left = 0;
  std::string deck;
  std::string log;
};

Stopped run_stopped(const ScratchDir& dir, const RunOptions& setting, long stop_at, const std::string* old_deck) {
  const std::string in = dir.file("m.binp"), out = dir.file("out.inp"), log = dir.file("run.log");
  unlink(out.c_str());
  unlink(log.c_str());
  if (old_deck != nullptr) put_file(out, std::vector<uint8_t>(old_deck->begin(), old_deck->end()));
  Asked asked{stop_at, 0};
  Interruption interruption(&stop_when_asked, &asked, 0);  // every question reaches the check
  RunOptions options = setting;
  options.interruption = &interruption;
  const char* argv[] = {"mkdeck", in.c_str(), out.c_str(), log.c_str()};
  Stopped s;
  const int before = open_descriptors();
  s.result = run_mkdeck(4, argv, options, nullptr);
  s.descriptors_left = open_descriptors() - before;
  s.asked = asked.count;
  s.deck = file_bytes(out);
  s.log = file_bytes(log);
  return s;
}

// A deck as a kill leaves it: the old file as it was (the run had not cut it
// yet), or a prefix of the complete deck ending after a card (the cards
// written), then the old file's bytes from there on (what the cards did not
// cover of it), and no END card.
::testing::AssertionResult as_a_kill_leaves_it(const std::string& deck, const std::string& complete,
                                               const std::string& old) {
  if (deck == old) return ::testing::AssertionSuccess();
  if (end_cards(deck) != 0) return ::testing::AssertionFailure() << "an END card is left";
  size_t same = 0;
  while (same < deck.size() && same < complete.size() && deck[same] == complete[same]) ++same;
  const size_t cards = same < 2 ? 0 : complete.rfind("\r\n", same - 2);
  const size_t written = cards == std::string::npos || same < 2 ? 0 : cards + 2;
  const std::string rest = deck.substr(written);
  if (rest != old.substr(std::min(written, old.size()), rest.size())) {
    return ::testing::AssertionFailure() << "after the " << written << " bytes of whole cards, " << rest.size()
                                         << " bytes that are not the old file's";
  }
  return ::testing::AssertionSuccess();
}

TEST(Interruption, ARunStoppedWhereverItAsks) {
  struct Subject {
    std::string name;
    Model model;
  };
  const Subject subjects[] = {{"sample V1", test::sample_v1_model()},
                              {"sample V2", test::sample_v2_model()},
                              {"box 12 V1", box_model(12, 0)},
                              {"box 12 V2", box_model(12, 1)}};
  long stops = 0;
  for (const ThreadSetting& setting : thread_settings()) {
    for (const Subject& s : subjects) {
      ScratchDir dir;
      put_file(dir.file("m.binp"), image_of(s.model));
      const Stopped complete = run_stopped(dir, setting.options, 0, nullptr);
      ASSERT_EQ(complete.result, 0) << s.name;
      ASSERT_GT(complete.asked, 1) << s.name;
      const std::string old = stale_deck(complete.deck.size() + 4096);
      for (const std::string* old_deck : {static_cast<const std::string*>(nullptr), &old}) {
        const Stopped over_old = run_stopped(dir, setting.options, 0, old_deck);
        const long questions = over_old.asked;
        for (long k = 1; k <= questions; ++k) {
          const std::string at = setting.name + ", " + s.name + ", stopped at question " + std::to_string(k) + " of " +
                                 std::to_string(questions) + (old_deck != nullptr ? ", over an old deck" : "");
          const Stopped r = run_stopped(dir, setting.options, k, old_deck);
          ++stops;
          EXPECT_EQ(r.result, -1) << at;
          EXPECT_EQ(r.asked, k) << at << ": asked again after it was told to stop";
          EXPECT_EQ(r.descriptors_left, 0) << at;
          EXPECT_EQ(complete.log.compare(0, r.log.size(), r.log), 0) << at << ": a message after the stop:\n" << r.log;
          EXPECT_LT(r.log.size(), complete.log.size()) << at;
          EXPECT_TRUE(as_a_kill_leaves_it(r.deck, complete.deck, old_deck != nullptr ? old : std::string()))
              << at;
        }
      }
    }
  }
  std::printf("  %ld runs stopped\n", stops);
}

// The request is asked at most once per interval however often the run
// reaches a point, and once it has said stop, the answer stays.
TEST(Interruption, TheCheckIsAskedAtMostOncePerInterval) {
  Asked asked{0, 0};
  Interruption hourly(&stop_when_asked, &asked, int64_t{3600} * 1'000'000'000);
  for (int k = 0; k < 1000; ++k) EXPECT_FALSE(hourly.requested());
  EXPECT_EQ(asked.count, 1);
  Asked stop{2, 0};
  Interruption every(&stop_when_asked, &stop, 0);
  EXPECT_FALSE(every.requested());
  EXPECT_TRUE(every.requested());
  EXPECT_TRUE(every.requested());
  EXPECT_TRUE(every.happened());
  EXPECT_EQ(stop.count, 2);
}

}  // namespace
}  // namespace mkdeck::reliability

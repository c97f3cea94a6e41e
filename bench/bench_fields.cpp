// Time per rendered field, for every field kind of the deck, on values like
// those of a model: node coordinates and material properties. std::to_chars and
// snprintf with the same precision are timed alongside for comparison, and a
// whole NODE card and the DeckUnit's throughput for scale.
//
//   cmake -S . -B build-bench -G Ninja -DMKDECK_BENCH=ON && ninja -C build-bench bench_fields
//   build-bench/bench/bench_fields
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "deck/card.h"
#include "deck/deck_unit.h"
#include "deck/fields.h"

namespace {

using namespace mkdeck;

constexpr size_t kCount = 1 << 14;  // values cycled through (fits the cache)

// Node coordinates: a few hundred units, read as short decimals into real32.
std::vector<float> coordinates() {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-500.0, 500.0);
  std::vector<float> v(kCount);
  for (float& x : v) x = static_cast<float>(std::round(u(rng) * 1000.0) / 1000.0);
  return v;
}

// Material properties and loads: 1 to 6 significant digits, 10^-9 to 10^6.
std::vector<float> properties() {
  std::mt19937_64 rng(2);
  std::vector<float> v(kCount);
  for (float& x : v) {
    const int digits = 1 + static_cast<int>(rng() % 6);
    const double mantissa = static_cast<double>(rng() % static_cast<uint64_t>(std::pow(10, digits)));
    const int exponent = static_cast<int>(rng() % 16) - 9 - digits + 1;
    x = static_cast<float>(mantissa * std::pow(10.0, exponent) * (rng() % 4 == 0 ? -1 : 1));
  }
  return v;
}

std::vector<float> mixed() {
  std::vector<float> a = coordinates();
  std::vector<float> b = properties();
  for (size_t i = 0; i < kCount; i += 2) a[i] = b[i];
  return a;
}

// Every finite real32 bit pattern equally likely: the whole exponent range.
std::vector<float> bit_patterns() {
  std::mt19937_64 rng(3);
  std::vector<float> v;
  while (v.size() < kCount) {
    const auto x = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(x)) v.push_back(x);
  }
  return v;
}

// Fixed-form values: control values such as times, factors, counts.
std::vector<float> fixed_values() {
  std::mt19937_64 rng(4);
  std::vector<float> v(kCount);
  for (float& x : v) x = static_cast<float>(static_cast<double>(rng() % 2000000) / 1000.0);
  return v;
}

const std::vector<float>& values_for(int set) {
  static const std::vector<float> sets[] = {mixed(), coordinates(), properties(), bit_patterns(),
                                            fixed_values()};
  return sets[set];
}
const char* const kSetNames[] = {"mixed", "coordinates", "properties", "bits", "fixed"};

enum Kind { kExponent, kScaled, kFixed, kExponent64, kScaled64, kToChars, kSnprintf };

template <Kind kind, int w, int d>
void BM_Field(benchmark::State& state) {
  const std::vector<float>& v = values_for(static_cast<int>(state.range(0)));
  std::vector<double> v64(v.begin(), v.end());
  char out[64];
  size_t i = 0;
  for (auto _ : state) {
    const float x = v[i];
    const double x64 = v64[i];
    i = (i + 1) & (kCount - 1);
    if constexpr (kind == kExponent) render_exponent(out, w, d, x);
    if constexpr (kind == kScaled) render_scaled(out, w, d, x);
    if constexpr (kind == kFixed) render_fixed(out, w, d, x);
    if constexpr (kind == kExponent64) render_exponent(out, w, d, x64);
    if constexpr (kind == kScaled64) render_scaled(out, w, d, x64);
    if constexpr (kind == kToChars) {
      std::to_chars(out, out + sizeof out, x64, std::chars_format::scientific, d);
    }
    if constexpr (kind == kSnprintf) std::snprintf(out, sizeof out, "%*.*E", w, d, x64);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kSetNames[state.range(0)]);
}

// The deck's real32 fields on mixed values, and each on the other sets.
#define REAL_SETS DenseRange(0, 3)
BENCHMARK_TEMPLATE(BM_Field, kExponent, 10, 3)->REAL_SETS;
BENCHMARK_TEMPLATE(BM_Field, kExponent, 15, 7)->REAL_SETS;
BENCHMARK_TEMPLATE(BM_Field, kExponent, 15, 8)->REAL_SETS;
BENCHMARK_TEMPLATE(BM_Field, kScaled, 10, 3)->REAL_SETS;
BENCHMARK_TEMPLATE(BM_Field, kScaled, 15, 8)->REAL_SETS;
BENCHMARK_TEMPLATE(BM_Field, kFixed, 10, 3)->Arg(4);
BENCHMARK_TEMPLATE(BM_Field, kFixed, 9, 0)->Arg(4);
BENCHMARK_TEMPLATE(BM_Field, kFixed, 10, 0)->Arg(4);
BENCHMARK_TEMPLATE(BM_Field, kExponent64, 15, 8)->Arg(0);
BENCHMARK_TEMPLATE(BM_Field, kScaled64, 15, 8)->Arg(0);
// Baselines: the digits and exponent alone, no field layout.
BENCHMARK_TEMPLATE(BM_Field, kToChars, 15, 8)->Arg(0);
BENCHMARK_TEMPLATE(BM_Field, kToChars, 10, 3)->Arg(0);
BENCHMARK_TEMPLATE(BM_Field, kSnprintf, 15, 8)->Arg(0);

void BM_Integer(benchmark::State& state) {
  std::mt19937_64 rng(5);
  std::vector<int32_t> v(kCount);
  for (int32_t& x : v) x = static_cast<int32_t>(rng() % 200000);  // node and element numbers
  char out[16];
  size_t i = 0;
  for (auto _ : state) {
    render_integer(out, 10, v[i]);
    i = (i + 1) & (kCount - 1);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Integer);

void BM_ZeroFilled(benchmark::State& state) {
  char out[16];
  int32_t k = 0;
  for (auto _ : state) {
    render_zero_filled(out, 6, 6, k);
    k = (k + 7919) % 1000000;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZeroFilled);

// A NODE card: keyword, I10 and three 1PE15.8 fields.
void node_card(Card& c, int32_t n, const float* xyz) {
  c.keyword("NODE ").integer(10, n).scaled(15, 8, xyz[0]).scaled(15, 8, xyz[1]).scaled(15, 8, xyz[2]);
}

void BM_NodeCard(benchmark::State& state) {
  const std::vector<float>& v = values_for(1);
  size_t i = 0;
  int32_t n = 1;
  for (auto _ : state) {
    Card c;
    node_card(c, n, &v[i]);
    i = (i + 3) & (kCount - 4);
    ++n;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_NodeCard);

// NODE cards through the DeckUnit into /dev/null: buffering and block writes.
void BM_NodeCardsToDeck(benchmark::State& state) {
  const std::vector<float>& v = values_for(1);
  int32_t status = 0;
  const std::string name = "/dev/null";
  DeckUnit deck;
  open_deck(deck, name.data(), static_cast<int32_t>(name.size()), status);
  size_t i = 0;
  int32_t n = 1;
  for (auto _ : state) {
    Card c;
    node_card(c, n, &v[i]);
    i = (i + 3) & (kCount - 4);
    ++n;
    if (!put_card(deck, c, status)) {
      state.SkipWithError("deck write failed");
      break;
    }
  }
  finish_deck(deck, status);
  if (status != 0) state.SkipWithError("deck finish failed");
}
BENCHMARK(BM_NodeCardsToDeck);

}  // namespace

BENCHMARK_MAIN();

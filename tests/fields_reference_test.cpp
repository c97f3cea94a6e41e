// The field renderers against the exact decimal model (tests/support/exact_decimal)
// over random bit patterns, constructed rounding ties and range boundaries, for
// every real field kind of the deck. The model's digits are in turn checked
// against the C library's printf, which rounds the exact binary value too.
//
// MKDECK_FIELD_SAMPLES sets the number of random values per field kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "deck/fields.h"
#include "deck/parallel_cards.h"
#include "support/exact_decimal.h"

namespace mkdeck {
namespace {

using test::reference_exponent;
using test::reference_fixed;
using test::reference_scaled;

enum class Form { kExponent, kScaled, kFixed };

struct FieldKind {
  const char* name;
  Form form;
  int w;
  int d;
  bool real64;
  // Significant digits shown (exponent forms).
  int digits() const { return form == Form::kExponent ? d : d + 1; }
};

// The real fields of the deck.
const FieldKind kReal32Kinds[] = {
    {"E10.3", Form::kExponent, 10, 3, false},  {"E15.7", Form::kExponent, 15, 7, false},
    {"E15.8", Form::kExponent, 15, 8, false},  {"1PE10.3", Form::kScaled, 10, 3, false},
    {"1PE15.8", Form::kScaled, 15, 8, false},  {"F10.3", Form::kFixed, 10, 3, false},
    {"F9.0", Form::kFixed, 9, 0, false},       {"F10.0", Form::kFixed, 10, 0, false},
};
const FieldKind kReal64Kinds[] = {
    {"1PE15.8", Form::kScaled, 15, 8, true},
    {"E15.8", Form::kExponent, 15, 8, true},
};

#if defined(__SANITIZE_ADDRESS__)
constexpr long kDefaultSamples = 10000;
constexpr int kTiesPerStep = 8;  // the constructed ties are thinned out too
#else
constexpr long kDefaultSamples = 200000;
constexpr int kTiesPerStep = 60;
#endif

long samples() {
  const char* s = std::getenv("MKDECK_FIELD_SAMPLES");
  if (s != nullptr && *s != '\0') return std::strtol(s, nullptr, 10);
  return kDefaultSamples;
}

std::string render(const FieldKind& k, double x) {
  std::string out(static_cast<size_t>(k.w), '?');
  const auto f = static_cast<float>(x);
  switch (k.form) {
    case Form::kExponent:
      k.real64 ? render_exponent(out.data(), k.w, k.d, x) : render_exponent(out.data(), k.w, k.d, f);
      break;
    case Form::kScaled:
      k.real64 ? render_scaled(out.data(), k.w, k.d, x) : render_scaled(out.data(), k.w, k.d, f);
      break;
    case Form::kFixed:
      render_fixed(out.data(), k.w, k.d, f);
      break;
  }
  return out;
}

std::string reference(const FieldKind& k, double x) {
  switch (k.form) {
    case Form::kExponent:
      return reference_exponent(k.w, k.d, x);
    case Form::kScaled:
      return reference_scaled(k.w, k.d, x);
    case Form::kFixed:
      return reference_fixed(k.w, k.d, x);
  }
  return {};
}

// The digits printf gives for |x|, in the model's terms.
std::string printf_digits(const FieldKind& k, double x, int& exponent) {
  char buf[512];
  if (k.form == Form::kFixed) {
    std::snprintf(buf, sizeof buf, "%.*f", k.d, std::fabs(x));
    std::string s;
    for (const char* p = buf; *p != '\0'; ++p) {
      if (*p != '.') s += *p;
    }
    size_t first = s.find_first_not_of('0');
    exponent = 0;
    return first == std::string::npos ? "0" : s.substr(first);
  }
  std::snprintf(buf, sizeof buf, "%.*e", k.digits() - 1, std::fabs(x));
  std::string s;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') s += *p;
  }
  exponent = std::atoi(p + 1);
  return s;
}

std::string model_digits(const FieldKind& k, double x, int& exponent) {
  if (k.form == Form::kFixed) {
    exponent = 0;
    return test::round_fixed(x, k.d);
  }
  test::Rounded r = test::round_significant(x, k.digits());
  exponent = r.exponent;
  return r.digits;
}

// Checks one value in one kind; returns false (after reporting) on a mismatch.
bool agrees(const FieldKind& k, double x) {
  if (!k.real64) x = static_cast<float>(x);
  const std::string got = render(k, x);
  const std::string want = reference(k, x);
  if (got != want) {
    ADD_FAILURE() << k.name << (k.real64 ? " real64 " : " real32 ") << std::hexfloat << x
                  << std::defaultfloat << " (" << x << "): rendered [" << got << "], exact ["
                  << want << "]";
    return false;
  }
  if (std::isfinite(x) && x != 0) {
    int e_model = 0;
    int e_printf = 0;
    const std::string m = model_digits(k, x, e_model);
    const std::string p = printf_digits(k, x, e_printf);
    if (m != p || e_model != e_printf) {
      ADD_FAILURE() << k.name << " " << std::hexfloat << x << ": exact model " << m << "e"
                    << e_model << ", printf " << p << "e" << e_printf;
      return false;
    }
  }
  return true;
}

// Runs `values` through every kind in `kinds`, stopping a kind after a few
// mismatches so that one fault does not flood the output.
template <class Kinds>
void check_all(const Kinds& kinds, const std::vector<double>& values) {
  for (const FieldKind& k : kinds) {
    int failures = 0;
    for (double x : values) {
      if (!agrees(k, x) && ++failures == 5) break;
    }
  }
}

float next_up(float x) { return std::nextafter(x, std::numeric_limits<float>::infinity()); }
float next_down(float x) { return std::nextafter(x, -std::numeric_limits<float>::infinity()); }

void add_with_neighbours(std::vector<double>& out, float x, int count) {
  float up = x;
  float down = x;
  out.push_back(x);
  out.push_back(-x);
  for (int i = 0; i < count; ++i) {
    up = next_up(up);
    down = next_down(down);
    out.push_back(up);
    out.push_back(down);
  }
}

int decimal_length(uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

TEST(FieldsReference, RandomReal32BitPatterns) {
  std::mt19937_64 rng(20240611);
  std::vector<double> values;
  const long n = samples();
  for (long i = 0; i < n; ++i) {
    values.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
  }
  check_all(kReal32Kinds, values);
}

// Values as a model holds them: short decimals of every magnitude read into a
// real32, which lie near the rounding boundaries of the fields.
TEST(FieldsReference, RandomShortDecimalsAsReal32) {
  std::mt19937_64 rng(7);
  std::vector<double> values;
  const long n = samples() / 2;
  for (long i = 0; i < n; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 10);
    const auto mantissa = static_cast<double>(rng() % static_cast<uint64_t>(std::pow(10, digits)));
    const int exponent = static_cast<int>(rng() % 60) - 35;
    double x = mantissa * std::pow(10.0, exponent);
    if (rng() % 2 != 0) x = -x;
    values.push_back(static_cast<float>(x));
  }
  check_all(kReal32Kinds, values);
}

TEST(FieldsReference, RandomReal64BitPatterns) {
  std::mt19937_64 rng(99);
  std::vector<double> values;
  const long n = samples() / 4;
  for (long i = 0; i < n; ++i) values.push_back(std::bit_cast<double>(rng()));
  for (long i = 0; i < n; ++i) {  // ordinary magnitudes as well
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 113));
  }
  check_all(kReal64Kinds, values);
}

// Exact halfway cases for n significant digits: j * 2^-t (j odd) has the t
// decimal places of j * 5^t / 10^t, the last one a 5, so with n + 1 significant
// digits it lies halfway between two n-digit values. Integers j * 10^a with j
// ending in 5 and n + 1 digits are halfway cases too. Each comes with its
// nearest neighbours, just above and below.
TEST(FieldsReference, Real32RoundingTies) {
  std::mt19937_64 rng(3);
  std::vector<double> values;
  for (int n : {3, 4, 7, 8, 9}) {
    const double low = std::pow(10.0, n);
    const double high = std::pow(10.0, n + 1);
    for (int t = 1; t <= 40; ++t) {
      const double five_t = std::pow(5.0, t);
      // odd j with j * 5^t in [10^n, 10^(n+1)) and j < 2^24
      auto j_min = static_cast<uint64_t>(std::ceil(low / five_t));
      auto j_max = static_cast<uint64_t>(std::ceil(high / five_t)) - 1;
      if (j_max >= (uint64_t{1} << 24)) j_max = (uint64_t{1} << 24) - 1;
      if (j_min > j_max) continue;
      for (int i = 0; i < kTiesPerStep; ++i) {
        uint64_t j = i == 0 ? j_min : i == 1 ? j_max : j_min + rng() % (j_max - j_min + 1);
        j |= 1;
        if (j > j_max) j -= 2;
        if (j < j_min) continue;
        const float x = std::ldexp(static_cast<float>(j), -t);
        if (static_cast<double>(x) * std::ldexp(1.0, t) != static_cast<double>(j)) continue;
        add_with_neighbours(values, x, 2);
      }
    }
    // Integers: j ends in 5 and has n + 1 digits, times 10^a while exact.
    for (int i = 0; i < 3 * kTiesPerStep && n + 1 <= 8; ++i) {
      uint64_t j = static_cast<uint64_t>(low) + rng() % static_cast<uint64_t>(high - low);
      j = j / 10 * 10 + 5;
      if (decimal_length(j) != n + 1) continue;
      uint64_t odd = j;  // j * 5^a must stay below 2^24 for j * 10^a to be a real32
      for (int a = 0; odd < (uint64_t{1} << 24); ++a, odd *= 5) {
        const float x = static_cast<float>(static_cast<double>(j) * std::pow(10.0, a));
        add_with_neighbours(values, x, 1);
      }
    }
  }
  // Fixed-form ties: j * 2^-(d+1) has d + 1 decimal places ending in 5.
  for (int d : {0, 3}) {
    for (int i = 0; i < 50 * kTiesPerStep; ++i) {
      const uint32_t j = (static_cast<uint32_t>(rng() % (uint64_t{1} << (i % 24 + 1))) | 1u);
      add_with_neighbours(values, std::ldexp(static_cast<float>(j), -(d + 1)), 1);
    }
  }
  values.push_back(2.0625);
  values.push_back(2.5);
  values.push_back(3.5);
  check_all(kReal32Kinds, values);
}

TEST(FieldsReference, Real64RoundingTies) {
  std::mt19937_64 rng(5);
  std::vector<double> values;
  for (int n : {8, 9}) {
    for (int t = 1; t <= 60; ++t) {
      const double five_t = std::pow(5.0, t);
      const double lo = std::ceil(std::pow(10.0, n) / five_t);
      const double hi = std::ceil(std::pow(10.0, n + 1) / five_t) - 1;
      if (lo > hi || hi < 1) continue;
      for (int i = 0; i < kTiesPerStep / 3; ++i) {
        auto j = static_cast<uint64_t>(lo + std::floor(static_cast<double>(rng() % 1000000) / 1e6 * (hi - lo)));
        j |= 1;
        if (static_cast<double>(j) > hi || static_cast<double>(j) < lo) continue;
        const double x = std::ldexp(static_cast<double>(j), -t);
        for (int s : {0, 50, -50, 300, -300}) {  // the same digits at other exponents are not ties
          values.push_back(std::ldexp(x, s));
        }
        values.push_back(std::nextafter(x, 0.0));
        values.push_back(std::nextafter(x, 1e300));
      }
    }
  }
  check_all(kReal64Kinds, values);
}

// The ends of the real32 range, the subnormals, and every power of ten and
// every carry boundary (10^n - 1/2) * 10^(e-n+1) with their neighbours.
TEST(FieldsReference, Real32Boundaries) {
  std::vector<double> values;
  const float max = std::numeric_limits<float>::max();
  const float min_normal = std::numeric_limits<float>::min();
  const float min_sub = std::numeric_limits<float>::denorm_min();
  add_with_neighbours(values, max, 3);
  add_with_neighbours(values, min_normal, 3);
  add_with_neighbours(values, min_sub, 3);
  add_with_neighbours(values, next_down(min_normal), 3);
  for (uint32_t bits = 1; bits < 5000; bits += 7) values.push_back(std::bit_cast<float>(bits));
  for (int e = -46; e <= 39; ++e) {
    const double p = std::pow(10.0, e);
    if (p < 3.4e38) add_with_neighbours(values, static_cast<float>(p), 3);
    for (int n : {1, 3, 4, 7, 8, 9}) {
      const double boundary = (std::pow(10.0, n) - 0.5) * std::pow(10.0, e - n + 1);
      if (boundary < 3.4e38 && boundary > 1e-46) add_with_neighbours(values, static_cast<float>(boundary), 3);
    }
  }
  for (int e = -149; e <= 127; ++e) add_with_neighbours(values, std::ldexp(1.0f, e), 1);
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  values.push_back(0.0);
  values.push_back(-0.0);
  check_all(kReal32Kinds, values);
}

TEST(FieldsReference, Real64Boundaries) {
  std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), 0.0, -0.0,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int e = -324; e <= 308; ++e) {
    for (int n : {8, 9}) {
      const double p = std::pow(10.0, e);
      const double boundary = (std::pow(10.0, n) - 0.5) * std::pow(10.0, e - n + 1);
      for (double v : {p, boundary}) {
        if (!std::isfinite(v) || v == 0) continue;
        values.push_back(v);
        values.push_back(-std::nextafter(v, 0.0));
        values.push_back(std::nextafter(v, 1e308));
      }
    }
  }
  check_all(kReal64Kinds, values);
}

// Iw against printf's %*d (asterisks when the text is longer than w), over
// random values of every digit count, both signs and the extremes, in widths 1
// to 20.
TEST(FieldsReference, IntegersAgainstPrintf) {
  std::mt19937_64 rng(11);
  std::vector<int32_t> values = {0, 1, -1, 9, 10, -10, 99, 100, 999999999, 1000000000,
                                 -999999999, -1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 10);
    int64_t v = static_cast<int64_t>(rng() % static_cast<uint64_t>(std::pow(10, digits)));
    if (rng() % 2 != 0) v = -v;
    values.push_back(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  }
  for (const int32_t v : values) {
    for (int w = 1; w <= 20; ++w) {
      char expected[32];
      const int len = std::snprintf(expected, sizeof expected, "%*d", w, v);
      if (len > w) std::memset(expected, '*', static_cast<size_t>(w));
      char out[24];
      std::memset(out, '#', sizeof out);
      render_integer(out + 1, w, v);
      ASSERT_EQ(std::string(out + 1, static_cast<size_t>(w)), std::string(expected, static_cast<size_t>(w)))
          << "I" << w << " of " << v;
      ASSERT_EQ(out[0], '#');
      ASSERT_EQ(out[w + 1], '#');
    }
  }
}

// A ScaledFieldMemo gives render_scaled's text whatever it remembers: values
// from small pools (hits, and pools larger than the memory, so slots are
// replaced), random bit patterns, both zeros and NaNs with other payloads, in
// the widths it remembers and in widths it does not.
TEST(FieldsReference, ScaledFieldMemoGivesTheRenderersText) {
  std::mt19937_64 rng(5);
  const struct {
    int w;
    int d;
  } formats[] = {{10, 3}, {15, 8}, {8, 1}, {16, 9}, {7, 0}, {20, 8}};
  for (const auto& f : formats) {
    for (const size_t pool_size : {size_t{1}, size_t{7}, size_t{300}, size_t{0}}) {
      std::vector<float> pool = {0.0f, -0.0f, std::bit_cast<float>(0x7FC00001u),
                                 std::bit_cast<float>(0xFFC00000u), 2.1e5f};
      while (pool.size() < pool_size) pool.push_back(std::bit_cast<float>(static_cast<uint32_t>(rng())));
      ScaledFieldMemo memo(f.w, f.d);
      for (int i = 0; i < 20000; ++i) {
        const float x = pool_size == 0 ? std::bit_cast<float>(static_cast<uint32_t>(rng()))
                                       : pool[rng() % pool.size()];
        char expected[24];
        char out[24];
        render_scaled(expected, f.w, f.d, x);
        memo.render(out, x);
        ASSERT_EQ(std::string(out, static_cast<size_t>(f.w)), std::string(expected, static_cast<size_t>(f.w)))
            << "1PE" << f.w << "." << f.d << " " << std::hexfloat << x;
      }
    }
  }
}

TEST(FieldsReference, IntegerFieldTableGivesTheRenderersText) {
  const int32_t int_max = std::numeric_limits<int32_t>::max();
  const int32_t int_min = std::numeric_limits<int32_t>::min();
  for (const int32_t limit : {0, -3, 1, 1000, IntegerFieldTable::kMaxLimit / 1000}) {
    const IntegerFieldTable table(limit);
    std::vector<int32_t> values = {int_min, -99999999, -1, 0, 1, 9, 10, 99999999, 100000000, int_max};
    for (int32_t d = -2; d <= 2; ++d) values.push_back(limit + d);
    for (int32_t v = 0; v < 3000; v += 7) values.push_back(v);
    for (int w = 1; w <= 12; ++w) {
      for (const int32_t v : values) {
        char expected[16];
        char out[16];
        render_integer(expected, w, v);
        table.render(out, w, v);
        ASSERT_EQ(std::string(out, static_cast<size_t>(w)), std::string(expected, static_cast<size_t>(w)))
            << "I" << w << " " << v << " table of " << limit;
      }
    }
  }
  // A table made on three workers (ranges of 65536 numbers) holds the same
  // texts as one made on the calling thread, at every number.
  Workers workers(3);
  const int32_t limit = 200000;
  const IntegerFieldTable serial(limit);
  const IntegerFieldTable shared(limit, &workers);
  for (int32_t v = 0; v < limit + 2; ++v) {
    char expected[8];
    char out[8];
    serial.render(expected, 8, v);
    shared.render(out, 8, v);
    ASSERT_EQ(std::string(out, 8), std::string(expected, 8)) << v;
  }
}

// Every positive real32 through the fast digit path against the exact path
// (the same value as a real64, rendered by std::to_chars). About a quarter of an
// hour; run by hand with --gtest_also_run_disabled_tests after changing the
// fast path.
TEST(FieldsReference, DISABLED_EveryReal32AgainstTheExactPath) {
  struct Shape {
    bool scaled;
    int w;
    int d;
  };
  const Shape shapes[] = {{false, 10, 3}, {false, 15, 7}, {false, 15, 8}, {true, 10, 3}, {true, 15, 8}};
  for (const Shape& s : shapes) {
    long failures = 0;
    for (uint32_t bits = 1; bits < 0x7F800000u; ++bits) {
      const float x = std::bit_cast<float>(bits);
      char fast[16];
      char exact[16];
      if (s.scaled) {
        render_scaled(fast, s.w, s.d, x);
        render_scaled(exact, s.w, s.d, static_cast<double>(x));
      } else {
        render_exponent(fast, s.w, s.d, x);
        render_exponent(exact, s.w, s.d, static_cast<double>(x));
      }
      if (std::memcmp(fast, exact, static_cast<size_t>(s.w)) != 0 && ++failures <= 5) {
        ADD_FAILURE() << (s.scaled ? "1PE" : "E") << s.w << "." << s.d << " " << std::hexfloat << x
                      << ": [" << std::string(fast, static_cast<size_t>(s.w)) << "] vs ["
                      << std::string(exact, static_cast<size_t>(s.w)) << "]";
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
}  // namespace mkdeck
